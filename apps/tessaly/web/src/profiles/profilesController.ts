import type { Core } from "../core/core";
import type { Slice } from "../core/store";
import type { Sessions } from "../gatt/sessions";

/** The twins listed beside the devices, by identifier: those given at start and those opened since. */
export interface TwinsState {
  twins: ReadonlySet<string>;
}

export const kNoTwins: TwinsState = { twins: new Set() };

/** Device profiles: the shown device saved as one, and a profile's twin listed beside the devices. */
export class ProfilesController {
  constructor(
    private readonly core: Core,
    private readonly sessions: Sessions,
    private readonly slice: Slice<TwinsState>,
  ) {}

  /** Asks which devices are twins; without an answer none is marked. */
  start(): void {
    void this.readTwins();
  }

  /** Saves the shown device as a profile in the download folder. */
  async save(): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    return this.core.run("Save device profile", async () => {
      const path = await this.core.bridge.invoke("save_device_profile", { id: session.id });
      this.core.log("info", `Device profile saved to ${path}`);
    });
  }

  /** Lists the twin of a profile's text beside the devices; a file that cannot be read fails like a bad profile. */
  async open(text: Promise<string>): Promise<void> {
    return this.core.run("Open device profile", async () => {
      const id = await this.core.bridge.invoke("open_device_profile", { profile: await text });
      this.core.log("info", `Device profile opened: ${id}`);
      this.slice.set({ twins: new Set([...this.slice.get().twins, id]) });
    });
  }

  private async readTwins(): Promise<void> {
    const ids = await this.core.bridge.invoke("get_twins").catch(() => undefined);
    if (ids !== undefined) this.slice.set({ twins: new Set([...this.slice.get().twins, ...ids]) });
  }
}

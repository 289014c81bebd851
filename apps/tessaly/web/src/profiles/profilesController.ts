import type { Core } from "../core/core";
import type { Sessions } from "../gatt/sessions";

/** Device profiles: the shown device saved as one, and a profile's twin listed beside the devices. */
export class ProfilesController {
  constructor(
    private readonly core: Core,
    private readonly sessions: Sessions,
  ) {}

  /** Saves the shown device as a profile in the download folder. */
  async save(): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    return this.core.run("Save device profile", async () => {
      const path = await this.core.bridge.invoke("save_device_profile", { id: session.id });
      this.core.log("info", `Device profile saved to ${path}`);
    });
  }

  /** Lists the twin of a profile's text beside the devices. */
  async open(text: string): Promise<void> {
    return this.core.run("Open device profile", async () => {
      const id = await this.core.bridge.invoke("open_device_profile", { profile: text });
      this.core.log("info", `Device profile opened: ${id}`);
    });
  }
}

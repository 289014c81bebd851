import type { Core } from "../core/core";
import type { Slice } from "../core/store";
import type { Sessions } from "../gatt/sessions";
import { type ServingInfo, activityDetail, refusalText, servedName } from "./serving";

/** What serves on the air, and the device whose "Serve on the air…" is being asked about. */
export interface PeripheralState {
  servings: readonly ServingInfo[];
  /** The device the serve dialog is open for. */
  serveOffer: { device: string; name: string } | null;
}

export const kNoServings: PeripheralState = { servings: [], serveOffer: null };

/**
 * The peripheral role: the shown device served on the air from an adapter, what the remote central does with it in
 * the log, and stopping it.
 */
export class ServingController {
  constructor(
    private readonly core: Core,
    private readonly sessions: Sessions,
    private readonly slice: Slice<PeripheralState>,
  ) {
    core.listenTo("serving-event", (event) => {
      if ("stopped" in event) {
        const stopped = this.slice.get().servings.find((info) => info.serving === event.serving);
        this.slice.set({ servings: this.slice.get().servings.filter((info) => info.serving !== event.serving) });
        if (stopped) this.core.log("info", `Stopped serving ${servedName(stopped)}`, { device: stopped.device });
        return;
      }
      // The back end records it itself.
      this.core.logReceived(event.direction, event.activity.message, activityDetail(event.device, event.activity));
    });
  }

  /** What already serves (profiles served from the start); a back end that cannot say leaves the list empty. */
  start(): void {
    this.core.bridge.invoke("get_servings").then(
      (servings) => this.slice.set({ servings }),
      () => undefined,
    );
  }

  /** "Serve on the air…": asks where to serve the shown device from. */
  offer(): void {
    const session = this.sessions.shown();
    if (!session) return;
    const name = session.device.name === "" ? session.id : session.device.name;
    this.slice.set({ serveOffer: { device: session.id, name } });
  }

  dismiss(): void {
    this.slice.set({ serveOffer: null });
  }

  /** Serves the offered device from `adapter` (null: the default one). */
  async serve(adapter: string | null): Promise<void> {
    const offer = this.slice.get().serveOffer;
    if (!offer) return;
    this.slice.set({ serveOffer: null });
    await this.core.run("Serve on the air", { device: offer.device }, async () => {
      const info = await this.core.bridge.invoke("serve_device", { id: offer.device, adapter });
      this.slice.set({ servings: [...this.slice.get().servings, info] });
      const { report } = info;
      this.core.log("info", `Serving ${servedName(info)} on the air from ${report.adapter}`, { device: info.device });
      for (const refusal of report.refusals) this.core.log("error", refusalText(refusal), { device: info.device });
    });
  }

  async stop(serving: number): Promise<void> {
    const info = this.slice.get().servings.find((each) => each.serving === serving);
    await this.core.run("Stop serving", info ? { device: info.device } : {}, async () => {
      await this.core.bridge.invoke("stop_serving", { serving });
    });
  }
}

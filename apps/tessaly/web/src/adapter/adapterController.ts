import type { Core } from "../core/core";
import type { Slice } from "../core/store";
import type { AdapterState } from "./adapterState";

/** Whether Bluetooth can be used, and the adapters; null until the back end has said. */
export interface BluetoothState {
  adapter: AdapterState | null;
}

/** The adapter's state as the back end reports it, turning it on, and choosing among several. */
export class AdapterController {
  constructor(
    private readonly core: Core,
    private readonly slice: Slice<BluetoothState>,
    /** No scan runs any more: the adapter is not on, or another was chosen. */
    private readonly scanEnded: () => void,
  ) {
    core.on("adapter_state", (event) => {
      slice.set({ adapter: event.adapter });
      if (event.adapter.state !== "on") scanEnded();
    });
  }

  start(): void {
    this.core.bridge.invoke("get_adapter_state").then(
      (adapter) => this.slice.set({ adapter }),
      () => undefined,
    );
  }

  /** The selected adapter is powered off. */
  isOff(): boolean {
    return this.slice.get().adapter?.state === "off";
  }

  /** "Turn on" beside the adapter notice or an error: powers the selected adapter; a refusal is logged. */
  turnOn(): Promise<void> {
    return this.core.run("Turn on", async () => {
      await this.core.bridge.invoke("set_adapter_powered", { powered: true });
    });
  }

  /** The adapter picker: uses that adapter from now on (the back end remembers it). */
  select(id: string): Promise<void> {
    return this.core.run("Adapter choice", async () => {
      await this.core.bridge.invoke("select_adapter", { id });
      const adapter = await this.core.bridge.invoke("get_adapter_state");
      this.slice.set({ adapter });
      this.scanEnded();
    });
  }
}

import type { Core } from "../core/core";
import type { BleDevice } from "../core/records";
import type { Slice } from "../core/store";
import type { BleDeviceDetails } from "./advertising";
import { DeviceBook } from "./deviceBook";
import { RssiTrails } from "./rssiTrails";

export const kPollIntervalMs = 500;

/** What the scanner section and the device table show. */
export interface DevicesState {
  scanning: boolean;
  devices: readonly BleDevice[];
  /** The devices' recent RSSI values as the polls delivered them; changes in place, with `polledAt`. */
  trails: RssiTrails;
  /** When the last device list arrived (ms since the epoch); 0 before the first. */
  polledAt: number;
}

export function devicesAtStart(): DevicesState {
  return { scanning: false, devices: [], trails: new RssiTrails(), polledAt: 0 };
}

/** What another capability does in every poll. */
export interface PollStep {
  /** Runs first, whether or not the back end answers. */
  beforeAsking?(now: number): void;
  /** Runs once the scanner state and the device list have arrived; a failure ends the poll silently. */
  afterListing?(): Promise<void>;
}

/** The scanner and the device list: the 500 ms polls, Start Scan and Stop Scan, a device's advertisement. */
export class DevicesController {
  private readonly book = new DeviceBook();
  private readonly steps: PollStep[] = [];
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(
    private readonly core: Core,
    private readonly slice: Slice<DevicesState>,
  ) {}

  /** Adds what another capability does in every poll, in the order added. */
  alsoEachPoll(step: PollStep): void {
    this.steps.push(step);
  }

  /** Polls every 500 ms, the first time 500 ms from now. */
  start(): void {
    this.timer = setInterval(() => void this.poll(), kPollIntervalMs);
  }

  stop(): void {
    clearInterval(this.timer);
  }

  async poll(): Promise<void> {
    const now = this.core.now();
    for (const step of this.steps) step.beforeAsking?.(now);
    try {
      const scanning = await this.core.bridge.invoke("is_scanning");
      if (!this.core.running) return;
      this.slice.set({ scanning });
      await this.listDevices();
      for (const step of this.steps) await step.afterListing?.();
    } catch {
      // A failed poll leaves the last answer on screen; the next tick asks again.
    }
  }

  startScan(): Promise<void> {
    return this.core.run("Scan start", async () => {
      await this.core.bridge.invoke("start_scan");
      this.slice.set({ scanning: true });
      this.core.log("tx", "BLE scan started");
    });
  }

  stopScan(): Promise<void> {
    return this.core.run("Scan stop", async () => {
      await this.core.bridge.invoke("stop_scan");
      this.slice.set({ scanning: false });
      this.core.log("rx", "BLE scan stopped");
    });
  }

  /** No scan runs: the adapter went away, was turned off, or another one was chosen. */
  scanEnded(): void {
    this.slice.set({ scanning: false });
  }

  /** A device's advertisement, for its details under the row; asking connects nothing. */
  readonly deviceDetails = (id: string): Promise<BleDeviceDetails> =>
    this.core.bridge.invoke("get_device_details", { id });

  /**
   * The incremental listing carries only what changed, with what the filter needs; a back end without it answers
   * the plain device list. Either way `devices` is every listed device.
   */
  private async listDevices(): Promise<void> {
    const { bridge } = this.core;
    const { trails } = this.slice.get();
    const listing = await bridge.invoke("get_device_listing", { since: this.book.since() }).catch(() => undefined);
    if (!this.core.running) return;
    if (listing === undefined) {
      const devices = await bridge.invoke("get_devices");
      if (!this.core.running) return;
      const now = this.core.now();
      for (const device of devices) trails.record(device.id, now, device.rssi);
      trails.keepOnly(devices);
      this.slice.set({ devices, polledAt: now });
      return;
    }
    const { changed, signalled } = this.book.apply(listing);
    const now = this.core.now();
    for (const id of listing.removed) trails.forget(id);
    for (const summary of changed) if (summary.last_seen !== null) trails.record(summary.id, now, summary.rssi);
    for (const summary of signalled) if (summary.last_seen !== null) trails.record(summary.id, now, summary.rssi);
    const devices = this.book.devices();
    if (listing.complete) trails.keepOnly(devices);
    this.slice.set({ devices, polledAt: now });
  }
}

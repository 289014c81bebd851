import { type Bridge, type Unlisten, errorText } from "./bridge";
import type { Direction, LogEntry } from "./lib/logEntry";
import { LogBook } from "./logBook";
import type { BleCharacteristic, BleDevice, BleEvent, BleService } from "./records";
import { DownloadMeter, downloadAndInstall, kDownloading } from "./update";

export const kPollIntervalMs = 500;

/** Runs a callback before the next frame is drawn. */
export type FrameScheduler = (callback: () => void) => void;

export const animationFrame: FrameScheduler = (callback) => {
  requestAnimationFrame(() => callback());
};

/** A release the update check found; `rid` is the host's handle for downloading it. */
export interface OfferedUpdate {
  version: string;
  rid: number;
}

/** What the view draws: one immutable picture of the inspector's state. */
export interface InspectorState {
  log: readonly LogEntry[];
  scanning: boolean;
  devices: readonly BleDevice[];
  selected: BleDevice | null;
  services: readonly BleService[];
  writeTarget: BleCharacteristic | null;
  pendingText: string;
  offeredUpdate: OfferedUpdate | null;
  /** "Downloading...", "Downloading... {n}%" or "Installing..." while an update runs. */
  updateProgress: string | null;
  /** The last download, verification or installation failed; the banner offers a retry. */
  updateFailed: boolean;
  /** Installed by a package manager, which updates it: no check is made and the about dialog says so. */
  updatesFromPackageManager: boolean;
}

type Listener = (state: InspectorState) => void;

function displayName(device: BleDevice): string {
  return device.name === "" ? device.id : device.name;
}

/**
 * The inspector's state and actions, apart from how they are drawn.
 *
 * Changes are published at most once per frame: notifications can arrive thousands of times a second, and each one
 * only appends to the log book; the next frame publishes one snapshot holding every entry so far, in order.
 */
export class InspectorStore {
  private readonly book = new LogBook();
  private state: Omit<InspectorState, "log">;
  private published: InspectorState;
  private framePending = false;
  private readonly listeners = new Set<Listener>();
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private unlistenEvents: Unlisten | undefined;
  private running = false;

  constructor(
    private readonly bridge: Bridge,
    private readonly scheduleFrame: FrameScheduler = animationFrame,
    private readonly now: () => number = Date.now,
  ) {
    this.state = {
      scanning: false,
      devices: [],
      selected: null,
      services: [],
      writeTarget: null,
      pendingText: "",
      offeredUpdate: null,
      updateProgress: null,
      updateFailed: false,
      updatesFromPackageManager: false,
    };
    this.published = { ...this.state, log: [] };
  }

  snapshot(): InspectorState {
    return this.published;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Starts polling, the event subscription and the update check. */
  start(): void {
    if (this.running) return;
    this.running = true;
    this.pollTimer = setInterval(() => void this.poll(), kPollIntervalMs);
    this.bridge
      .listen("ble-event", (event) => this.onBleEvent(event))
      .then(
        (unlisten) => {
          if (this.running) this.unlistenEvents = unlisten;
          else unlisten().catch(() => undefined);
        },
        () => undefined,
      );
    void this.checkForUpdate();
  }

  stop(): void {
    this.running = false;
    clearInterval(this.pollTimer);
    this.unlistenEvents?.().catch(() => undefined);
    this.unlistenEvents = undefined;
  }

  addLog(direction: Direction, message: string): void {
    this.book.add(direction, message, this.now());
    this.changed();
  }

  clearLog(): void {
    this.book.clear();
    this.changed();
  }

  logExported(fileName: string): void {
    this.addLog("info", `Log exported to ${fileName}`);
  }

  async poll(): Promise<void> {
    try {
      const scanning = await this.bridge.invoke("is_scanning");
      if (!this.running) return;
      this.set({ scanning });
      const devices = await this.bridge.invoke("get_devices");
      if (!this.running) return;
      this.set({ devices });
    } catch {
      // A failed poll leaves the last answer on screen; the next tick asks again.
    }
  }

  startScan(): Promise<void> {
    return this.run("Scan start", async () => {
      await this.bridge.invoke("start_scan");
      this.set({ scanning: true });
      this.addLog("tx", "BLE scan started");
    });
  }

  stopScan(): Promise<void> {
    return this.run("Scan stop", async () => {
      await this.bridge.invoke("stop_scan");
      this.set({ scanning: false });
      this.addLog("rx", "BLE scan stopped");
    });
  }

  /** A failed discovery after a successful connect leaves the device selected, with the previous services. */
  connect(device: BleDevice): Promise<void> {
    return this.run("Connect", async () => {
      await this.bridge.invoke("connect_device", { id: device.id });
      this.set({ selected: { ...device, connected: true } });
      this.addLog("info", `Connected to ${displayName(device)}`);
      const services = await this.bridge.invoke("discover_services", { id: device.id });
      this.set({ services });
    });
  }

  async disconnect(): Promise<void> {
    const device = this.state.selected;
    if (!device) return;
    return this.run("Disconnect", async () => {
      await this.bridge.invoke("disconnect_device", { id: device.id });
      this.set({ selected: null, services: [], writeTarget: null });
      this.addLog("info", `Disconnected from ${displayName(device)}`);
    });
  }

  async read(characteristic: BleCharacteristic): Promise<void> {
    const device = this.state.selected;
    if (!device) return;
    return this.run("Read", async () => {
      const value = await this.bridge.invoke("read_characteristic", {
        deviceId: device.id,
        charUuid: characteristic.uuid,
      });
      this.set({ writeTarget: characteristic });
      this.addLog("rx", `Read ${characteristic.uuid}: ${value}`);
    });
  }

  async subscribeTo(characteristic: BleCharacteristic): Promise<void> {
    const device = this.state.selected;
    if (!device) return;
    return this.run("Subscribe", async () => {
      await this.bridge.invoke("subscribe_characteristic", { deviceId: device.id, charUuid: characteristic.uuid });
      this.addLog("info", `Subscribed to notifications on ${characteristic.uuid}`);
    });
  }

  /** Typing in a write field: its characteristic becomes the write target with the field's text. */
  editWrite(characteristic: BleCharacteristic, text: string): void {
    this.set({ writeTarget: characteristic, pendingText: text });
  }

  /** Enter in a write field: writes the pending text to the write target. */
  writePending(): Promise<void> {
    return this.write(this.state.writeTarget, this.state.pendingText);
  }

  /**
   * A row's "Write" button. The button's row becomes the write target, but the write itself, on the next turn of the
   * event loop, sends the pending text to the target it was typed for: a field's text only ever goes to its own
   * characteristic.
   */
  writeFromButton(characteristic: BleCharacteristic): Promise<void> {
    const target = this.state.writeTarget;
    const text = this.state.pendingText;
    this.set({ writeTarget: characteristic });
    return new Promise((resolve) => setTimeout(resolve, 0)).then(() => this.write(target, text));
  }

  private async write(target: BleCharacteristic | null, text: string): Promise<void> {
    const device = this.state.selected;
    if (!device || !target || text === "") return;
    return this.run("Write", async () => {
      await this.bridge.invoke("write_characteristic", { deviceId: device.id, charUuid: target.uuid, value: text });
      this.addLog("tx", `Write to ${target.uuid}: ${text}`);
      this.set({ pendingText: "" });
    });
  }

  async checkForUpdate(): Promise<void> {
    // A host that cannot say how it was installed still guards its own update commands.
    const kind = await this.bridge.invoke("plugin:updater|install_kind").catch(() => "release-folder" as const);
    if (kind === "package") {
      this.set({ updatesFromPackageManager: true });
      return;
    }
    try {
      const found = await this.bridge.invoke("plugin:updater|check");
      if (found) this.set({ offeredUpdate: { version: found.version, rid: found.rid } });
    } catch {
      // No update service, no network: the check stays silent.
    }
  }

  /** "Later": hides the banner for the rest of the run; a running download goes on. */
  dismissUpdate(): void {
    this.set({ offeredUpdate: null });
  }

  /** The banner's button: download, verify and install the offered release, then restart into it. */
  async installUpdate(): Promise<void> {
    const offer = this.state.offeredUpdate;
    if (!offer || this.state.updateProgress !== null) return;
    this.set({ updateProgress: kDownloading, updateFailed: false });
    const meter = new DownloadMeter();
    try {
      await downloadAndInstall(this.bridge, offer.rid, (progress) => {
        const text = meter.apply(progress);
        if (text !== undefined) this.set({ updateProgress: text });
      });
    } catch (reason) {
      // The banner must not go on claiming progress: it says so and offers the same release again.
      this.set({ updateProgress: null, updateFailed: true });
      this.addLog("error", `Update failed: ${errorText(reason)}`);
      return;
    }
    this.set({ updateProgress: null, offeredUpdate: null });
    this.bridge.invoke("plugin:process|restart").catch(() => undefined);
  }

  /**
   * Runs one action of the user's: the calls to the host and what their answers change. A failure of any of them is
   * logged as one "error" entry, "{label} failed: {error}", and the rest of the action does not happen.
   */
  private async run(label: string, call: () => Promise<void>): Promise<void> {
    try {
      await call();
    } catch (reason) {
      this.addLog("error", `${label} failed: ${errorText(reason)}`);
    }
  }

  /**
   * Only notifications are logged. The device list and the scanner state come from the 500 ms polls, so every other
   * event kind would only repeat what the next poll shows.
   */
  private onBleEvent(event: BleEvent): void {
    if (event.type === "characteristic_notify") this.addLog("rx", `Notify ${event.char_uuid}: ${event.value}`);
  }

  private set(change: Partial<Omit<InspectorState, "log">>): void {
    this.state = { ...this.state, ...change };
    this.changed();
  }

  private changed(): void {
    if (this.framePending) return;
    this.framePending = true;
    this.scheduleFrame(() => this.publish());
  }

  private publish(): void {
    this.framePending = false;
    this.published = { ...this.state, log: this.book.snapshot() };
    for (const listener of [...this.listeners]) listener(this.published);
  }
}

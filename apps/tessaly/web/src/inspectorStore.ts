import type { AdapterState } from "./adapterState";
import { type BleDescriptor, type Bridge, type CommandError, type Unlisten, type WriteType, errorText } from "./bridge";
import { descriptorMeaning } from "./descriptorMeaning";
import { hexToBytes } from "./lib/bytes";
import type { Direction, LogEntry } from "./lib/logEntry";
import type { PlotSeries } from "./lib/plotSeries";
import { kPresentationFormat, kUserDescription } from "./lib/descriptorUuids";
import { decodeValue } from "./lib/valueDecoders";
import { type WriteFormat, toHex } from "./lib/writeFormats";
import { type CharacteristicLive, LiveValues } from "./liveValues";
import { LogBook } from "./logBook";
import { type NextStep, nextStepFor } from "./nextSteps";
import type { BleCharacteristic, BleDevice, BleEvent, BleService } from "./records";
import { type EntryDetail, EntryShipper, type RecordingStatus, kNotRecording } from "./recording";
import { type UuidNames, noUuidNames, withUserName } from "./uuidNames";
import { DownloadMeter, downloadAndInstall, kDownloading } from "./update";
import type { BleDeviceDetails } from "./advertising";
import { DeviceBook } from "./deviceBook";
import { RssiTrails } from "./rssiTrails";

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
  names: UuidNames;
  /** The connected device's descriptors by characteristic UUID, in the central's order. */
  descriptors: Readonly<Record<string, readonly BleDescriptor[]>>;
  /**
   * Descriptor values read so far, by characteristic UUID and then descriptor UUID; a characteristic's values are a
   * new object whenever one arrives (`descriptorMeaning` keeps what they mean by object).
   */
  descriptorValues: Readonly<Record<string, Readonly<Record<string, string>>>>;
  /** Last values, subscriptions and notification counts by characteristic UUID. */
  live: Readonly<Record<string, CharacteristicLive>>;
  plots: ReadonlyMap<string, PlotSeries>;
  /** The connection's ATT MTU, when the central knows it. */
  mtu: number | null;
  writeFormats: Readonly<Record<string, WriteFormat>>;
  /** The kind of write the user chose for a characteristic that offers both. */
  writeTypes: Readonly<Record<string, WriteType>>;
  /** Why the field's text was not written: it does not fit the field's format. */
  writeError: { uuid: string; text: string } | null;
  /** The devices' recent RSSI values as the polls delivered them; changes in place, with `polledAt`. */
  trails: RssiTrails;
  /** When the last device list arrived (ms since the epoch); 0 before the first. */
  polledAt: number;
  /** The session recording: running or not, its size so far, its file. */
  recording: RecordingStatus;
  /** Whether Bluetooth can be used, and the adapters; null until the back end has said. */
  adapter: AdapterState | null;
  /** The selected device's link dropped by itself: its services stay, greyed, until Reconnect or Disconnect. */
  linkLost: boolean;
  /** The sidebar width the back end kept from an earlier run; null until it answers, or when it kept none. */
  sidebarWidth: number | null;
}

/** How a characteristic is written: the chosen kind, else with response where offered. */
export function writeTypeOf(characteristic: BleCharacteristic, chosen: WriteType | undefined): WriteType {
  const { write, write_without_response } = characteristic.properties;
  if (write && write_without_response) return chosen ?? "request";
  return write ? "request" : "command";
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
  private readonly liveValues = new LiveValues();
  private readonly deviceBook = new DeviceBook();
  private state: Omit<InspectorState, "log">;
  private published: InspectorState;
  private framePending = false;
  private readonly listeners = new Set<Listener>();
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private unlistenEvents: Unlisten | undefined;
  private unlistenErrors: Unlisten | undefined;
  private running = false;
  private recordingToggle: Promise<void> | null = null;
  /** The page's own entries on their way to the recorder while a recording runs. */
  private readonly shipper = new EntryShipper((entries) => this.bridge.invoke("record_entries", { entries }));
  /** What was subscribed when the link dropped: Reconnect subscribes to it again. */
  private lostSubscriptions: string[] = [];
  /** Pairing's hook: once set, an authentication failure offers "Pair" beside its log entry. */
  pair: ((device: BleDevice) => Promise<void>) | undefined = undefined;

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
      names: noUuidNames,
      descriptors: {},
      descriptorValues: {},
      live: {},
      plots: new Map(),
      mtu: null,
      writeFormats: {},
      writeTypes: {},
      writeError: null,
      trails: new RssiTrails(),
      polledAt: 0,
      recording: kNotRecording,
      adapter: null,
      linkLost: false,
      sidebarWidth: null,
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
    this.bridge
      .listen("command-error", (error) => this.onCommandError(error))
      .then(
        (unlisten) => {
          if (this.running) this.unlistenErrors = unlisten;
          else unlisten().catch(() => undefined);
        },
        () => undefined,
      );
    void this.checkForUpdate();
    this.bridge.invoke("get_adapter_state").then(
      (adapter) => this.set({ adapter }),
      () => undefined,
    );
    this.bridge.invoke("get_uuid_names").then(
      (names) => this.set({ names }),
      () => undefined,
    );
    this.bridge.invoke("get_preferences").then(
      (preferences) => this.set({ sidebarWidth: preferences.sidebar_width ?? null }),
      () => undefined,
    );
  }

  /** Keeps the sidebar's width for the next start; a back end that cannot keep it leaves it to this run. */
  rememberSidebarWidth(width: number): void {
    this.bridge.invoke("set_preference", { key: "sidebar_width", value: width }).catch(() => undefined);
  }

  stop(): void {
    this.running = false;
    clearInterval(this.pollTimer);
    this.unlistenEvents?.().catch(() => undefined);
    this.unlistenEvents = undefined;
    this.unlistenErrors?.().catch(() => undefined);
    this.unlistenErrors = undefined;
  }

  /** Logs an entry of the page's own; while recording, the recorder gets it too. */
  addLog(direction: Direction, message: string, detail?: EntryDetail): void {
    const timestamp = this.now();
    this.book.add(direction, message, timestamp);
    if (this.state.recording.recording) this.shipper.add({ timestamp, direction, message, ...detail });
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
    if (this.liveValues.tick(this.now())) this.changed();
    try {
      const scanning = await this.bridge.invoke("is_scanning");
      if (!this.running) return;
      this.set({ scanning });
      await this.listDevices();
      if (this.state.recording.recording) this.recordingPolled(await this.bridge.invoke("get_recording_status"));
    } catch {
      // A failed poll leaves the last answer on screen; the next tick asks again.
    }
  }

  /**
   * The incremental listing carries only what changed, with what the filter needs; a back end without it answers
   * the plain device list. Either way `devices` is every listed device.
   */
  private async listDevices(): Promise<void> {
    const { trails } = this.state;
    const listing = await this.bridge
      .invoke("get_device_listing", { since: this.deviceBook.since() })
      .catch(() => undefined);
    if (!this.running) return;
    if (listing === undefined) {
      const devices = await this.bridge.invoke("get_devices");
      if (!this.running) return;
      const now = this.now();
      for (const device of devices) trails.record(device.id, now, device.rssi);
      trails.keepOnly(devices);
      this.set({ devices, polledAt: now });
      return;
    }
    const { changed, signalled } = this.deviceBook.apply(listing);
    const now = this.now();
    for (const id of listing.removed) trails.forget(id);
    for (const summary of changed) if (summary.last_seen !== null) trails.record(summary.id, now, summary.rssi);
    for (const summary of signalled) if (summary.last_seen !== null) trails.record(summary.id, now, summary.rssi);
    const devices = this.deviceBook.devices();
    if (listing.complete) trails.keepOnly(devices);
    this.set({ devices, polledAt: now });
  }

  /** A device's advertisement, for its details under the row; asking connects nothing. */
  readonly deviceDetails = (id: string): Promise<BleDeviceDetails> => this.bridge.invoke("get_device_details", { id });

  /** A poll's recording status; a recording that stopped by itself (a full disk) is logged once, with why. */
  private recordingPolled(status: RecordingStatus): void {
    // The user stopped it while the answer was on its way.
    if (!this.running || !this.state.recording.recording) return;
    this.set({ recording: status });
    if (!status.recording && status.error !== null) this.addLog("error", `Recording stopped: ${status.error}`);
  }

  /** The log panel's "Record" toggle; a press while the last one is still on its way does nothing more. */
  toggleRecording(): Promise<void> {
    this.recordingToggle ??= (this.state.recording.recording ? this.stopRecording() : this.startRecording()).finally(
      () => (this.recordingToggle = null),
    );
    return this.recordingToggle;
  }

  private startRecording(): Promise<void> {
    return this.run("Start recording", async () => {
      this.set({ recording: await this.bridge.invoke("start_recording") });
    });
  }

  /** Entries logged before the stop reach the file first; the stop's own entry stays out of it. */
  private stopRecording(): Promise<void> {
    this.set({ recording: { ...this.state.recording, recording: false } });
    return this.run("Stop recording", async () => {
      await this.shipper.drained();
      const status = await this.bridge.invoke("stop_recording");
      this.set({ recording: status });
      if (status.file !== null) this.addLog("info", `Recording saved to ${status.file}`);
    });
  }

  /** "Export Recording to CSV": the recording's file as the log's CSV export, beside it. Its path, once written. */
  async exportRecording(): Promise<string | undefined> {
    let file: string | undefined;
    await this.run("Export recording", async () => {
      await this.shipper.drained();
      ({ file } = await this.bridge.invoke("export_recording_csv"));
      this.addLog("info", `Recording exported to ${file}`);
    });
    return file;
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
      if (this.state.selected?.id !== device.id) this.forgetDevice();
      this.set({ selected: { ...device, connected: true }, linkLost: false });
      this.addLog("info", `Connected to ${displayName(device)}`, { device: device.id });
      const services = await this.bridge.invoke("discover_services", { id: device.id });
      this.set({ services });
      void this.learnAbout(device, services);
    });
  }

  /**
   * What discovery does not say: the link's MTU, each characteristic's descriptors, and the User Description and
   * Presentation Format values that name and decode it. Quiet: whatever fails here only leaves that detail out.
   */
  private async learnAbout(device: BleDevice, services: readonly BleService[]): Promise<void> {
    void this.refreshLinkInfo(device);
    const stillConnected = () => this.state.selected?.id === device.id;
    for (const characteristic of services.flatMap((service) => service.characteristics)) {
      const charUuid = characteristic.uuid;
      const descriptors = await this.bridge
        .invoke("get_descriptors", { deviceId: device.id, charUuid })
        .catch(() => []);
      if (!stillConnected()) return;
      if (descriptors.length === 0) continue;
      this.set({ descriptors: { ...this.state.descriptors, [charUuid]: descriptors } });
      for (const { uuid } of descriptors) {
        if (uuid !== kUserDescription && uuid !== kPresentationFormat) continue;
        const hex = await this.bridge
          .invoke("read_descriptor", { deviceId: device.id, charUuid, descriptorUuid: uuid })
          .catch(() => undefined);
        if (!stillConnected()) return;
        if (hex !== undefined) this.descriptorRead(charUuid, uuid, hex);
      }
    }
  }

  private async refreshLinkInfo(device: BleDevice): Promise<void> {
    const info = await this.bridge.invoke("get_link_info", { id: device.id }).catch(() => undefined);
    if (info && this.state.selected?.id === device.id) this.set({ mtu: info.mtu });
  }

  private descriptorRead(charUuid: string, descriptorUuid: string, hex: string): void {
    const { descriptorValues } = this.state;
    this.set({
      descriptorValues: { ...descriptorValues, [charUuid]: { ...descriptorValues[charUuid], [descriptorUuid]: hex } },
    });
  }

  /** A descriptor's "Read" button. */
  async readDescriptor(characteristic: BleCharacteristic, descriptor: BleDescriptor): Promise<void> {
    const device = this.state.selected;
    if (!device) return;
    return this.run("Read descriptor", async () => {
      const value = await this.bridge.invoke("read_descriptor", {
        deviceId: device.id,
        charUuid: characteristic.uuid,
        descriptorUuid: descriptor.uuid,
      });
      this.descriptorRead(characteristic.uuid, descriptor.uuid, value);
      this.addLog("rx", `Read descriptor ${descriptor.uuid} of ${characteristic.uuid}: ${value}`, {
        device: device.id,
        uuid: descriptor.uuid,
        value,
      });
    });
  }

  /** Gives a UUID the user's own name; a blank name removes it. */
  async nameUuid(uuid: string, name: string): Promise<void> {
    return this.run("Naming", async () => {
      await this.bridge.invoke("set_uuid_name", { uuid, name });
      this.set({ names: withUserName(this.state.names, uuid, name) });
    });
  }

  /** Saves the selected device as a profile in the download folder. */
  async saveProfile(): Promise<void> {
    const device = this.state.selected;
    if (!device) return;
    return this.run("Save device profile", async () => {
      const path = await this.bridge.invoke("save_device_profile", { id: device.id });
      this.addLog("info", `Device profile saved to ${path}`);
    });
  }

  /** Lists the twin of a profile's text beside the devices. */
  async openProfile(text: string): Promise<void> {
    return this.run("Open device profile", async () => {
      const id = await this.bridge.invoke("open_device_profile", { profile: text });
      this.addLog("info", `Device profile opened: ${id}`);
    });
  }

  async disconnect(): Promise<void> {
    const device = this.state.selected;
    if (!device) return;
    if (this.state.linkLost) {
      // The link is already gone: only the page still holds the device.
      this.forgetDevice();
      this.set({ selected: null, services: [], writeTarget: null, linkLost: false });
      this.addLog("info", `Disconnected from ${displayName(device)}`, { device: device.id });
      return;
    }
    return this.run("Disconnect", async () => {
      await this.bridge.invoke("disconnect_device", { id: device.id });
      this.forgetDevice();
      this.set({ selected: null, services: [], writeTarget: null });
      this.addLog("info", `Disconnected from ${displayName(device)}`, { device: device.id });
    });
  }

  /** After a lost link: connects again, discovers the services again and subscribes to what was subscribed. */
  async reconnect(): Promise<void> {
    const device = this.state.selected;
    if (!device) return;
    return this.run("Reconnect", async () => {
      await this.bridge.invoke("connect_device", { id: device.id });
      this.set({ linkLost: false });
      this.addLog("info", `Connected to ${displayName(device)}`, { device: device.id });
      const services = await this.bridge.invoke("discover_services", { id: device.id });
      this.set({ services });
      const resubscribe = this.lostSubscriptions;
      this.lostSubscriptions = [];
      for (const charUuid of resubscribe) await this.subscribeOn(device, charUuid);
      void this.refreshLinkInfo(device);
    });
  }

  /** "Turn on" beside the adapter notice or an error: powers the selected adapter; a refusal is logged. */
  turnOnBluetooth(): Promise<void> {
    return this.run("Turn on", async () => {
      await this.bridge.invoke("set_adapter_powered", { powered: true });
    });
  }

  /** The adapter picker: uses that adapter from now on (the back end remembers it). */
  selectAdapter(id: string): Promise<void> {
    return this.run("Adapter choice", async () => {
      await this.bridge.invoke("select_adapter", { id });
      const adapter = await this.bridge.invoke("get_adapter_state");
      this.set({ adapter, scanning: false });
    });
  }

  /** A next step's button beside a log entry. */
  takeNextStep(step: NextStep): void {
    const device = this.state.selected;
    const pair = this.pair;
    if (step === "turn-on") void this.turnOnBluetooth();
    else if (step === "reconnect" && device) void (this.state.linkLost ? this.reconnect() : this.connect(device));
    else if (step === "pair" && device && pair) void this.run("Pair", () => pair(device));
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
      this.valueArrived(characteristic.uuid, value, false);
      this.addLog("rx", `Read ${characteristic.uuid}: ${value}`, {
        device: device.id,
        uuid: characteristic.uuid,
        value,
      });
    });
  }

  async subscribeTo(characteristic: BleCharacteristic): Promise<void> {
    const device = this.state.selected;
    if (!device) return;
    return this.run("Subscribe", async () => {
      await this.subscribeOn(device, characteristic.uuid);
      void this.refreshLinkInfo(device);
    });
  }

  /** Subscribes and logs it; the characteristic's notification count starts again from here. */
  private async subscribeOn(device: BleDevice, charUuid: string): Promise<void> {
    await this.bridge.invoke("subscribe_characteristic", { deviceId: device.id, charUuid });
    this.liveValues.setSubscribed(charUuid, true, this.now());
    this.addLog("info", `Subscribed to notifications on ${charUuid}`, { device: device.id, uuid: charUuid });
  }

  /** "Stop": ends that characteristic's notifications; the device's other subscriptions go on. */
  async unsubscribeFrom(characteristic: BleCharacteristic): Promise<void> {
    const device = this.state.selected;
    if (!device) return;
    return this.run("Unsubscribe", async () => {
      await this.bridge.invoke("unsubscribe_characteristic", { deviceId: device.id, charUuid: characteristic.uuid });
      this.liveValues.setSubscribed(characteristic.uuid, false, this.now());
      this.addLog("info", `Unsubscribed from notifications on ${characteristic.uuid}`, {
        device: device.id,
        uuid: characteristic.uuid,
      });
    });
  }

  togglePlot(characteristic: BleCharacteristic): void {
    this.liveValues.togglePlot(characteristic.uuid);
    this.changed();
  }

  setWriteFormat(characteristic: BleCharacteristic, format: WriteFormat): void {
    const writeError = this.state.writeError?.uuid === characteristic.uuid ? null : this.state.writeError;
    this.set({ writeFormats: { ...this.state.writeFormats, [characteristic.uuid]: format }, writeError });
  }

  setWriteType(characteristic: BleCharacteristic, type: WriteType): void {
    this.set({ writeTypes: { ...this.state.writeTypes, [characteristic.uuid]: type } });
  }

  private valueArrived(charUuid: string, hex: string, notified: boolean): void {
    const bytes = this.liveValues.plotted().has(charUuid) ? hexToBytes(hex) : undefined;
    const { presentation } = descriptorMeaning(this.state.descriptorValues[charUuid]);
    const number = bytes && decodeValue(charUuid, bytes, presentation)?.number;
    this.liveValues.arrived(charUuid, hex, this.now(), notified, number);
  }

  private forgetDevice(): void {
    this.liveValues.clear();
    this.set({
      descriptors: {},
      descriptorValues: {},
      mtu: null,
      writeError: null,
    });
  }

  /** Typing in a write field: its characteristic becomes the write target with the field's text. */
  editWrite(characteristic: BleCharacteristic, text: string): void {
    this.set({ writeTarget: characteristic, pendingText: text, writeError: null });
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

  /**
   * Hex text with response goes through write_characteristic as it always has; another format is converted to hex
   * here first, and a write without response, or one the user chose, names its kind.
   */
  private async write(target: BleCharacteristic | null, text: string): Promise<void> {
    const device = this.state.selected;
    if (!device || !target || text === "") return;
    const converted = toHex(this.state.writeFormats[target.uuid] ?? "hex", text);
    if ("error" in converted) {
      this.set({ writeError: { uuid: target.uuid, text: converted.error } });
      return;
    }
    const value = converted.hex;
    const chosen = this.state.writeTypes[target.uuid];
    const type = writeTypeOf(target, chosen);
    return this.run("Write", async () => {
      const charUuid = target.uuid;
      if (target.properties.write && chosen === undefined) {
        await this.bridge.invoke("write_characteristic", { deviceId: device.id, charUuid, value });
      } else {
        await this.bridge.invoke("write_characteristic_with", { deviceId: device.id, charUuid, value, type });
      }
      this.addLog("tx", `Write to ${target.uuid}: ${value}`, { device: device.id, uuid: target.uuid, value });
      this.set({ pendingText: "", writeError: null });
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
    if (event.type === "adapter_state") {
      this.set({ adapter: event.adapter, ...(event.adapter.state === "on" ? {} : { scanning: false }) });
      return;
    }
    if (event.type === "connection_lost") {
      this.connectionLost(event.id, event.name);
      return;
    }
    if (event.type !== "characteristic_notify") return;
    if (event.device_id === this.state.selected?.id) this.valueArrived(event.char_uuid, event.value, true);
    // The recorder has it already, from the back end's own forwarder.
    this.book.add("rx", `Notify ${event.char_uuid}: ${event.value}`, this.now());
    this.changed();
  }

  private connectionLost(id: string, name: string): void {
    const device = this.state.selected;
    if (device?.id === id) {
      const live = this.liveValues.snapshot();
      this.lostSubscriptions = Object.keys(live).filter((uuid) => live[uuid]?.subscribed);
      for (const uuid of this.lostSubscriptions) this.liveValues.setSubscribed(uuid, false, this.now());
      this.set({ linkLost: true, mtu: null });
    }
    const shown = device?.id === id ? displayName(device) : name === "" ? id : name;
    this.addLog("error", `Connection lost: ${shown}`, { device: id });
  }

  /** The next step of a failed command goes beside its entry in the log. */
  private onCommandError(error: CommandError): void {
    const next = nextStepFor(error.kind, {
      adapterOff: this.state.adapter?.state === "off",
      canPair: this.pair !== undefined,
    });
    if (next === undefined) return;
    const ending = `failed: ${error.text}`;
    if (this.book.annotate((entry) => entry.direction === "error" && entry.message.endsWith(ending), next)) {
      this.changed();
    }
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
    this.published = {
      ...this.state,
      log: this.book.snapshot(),
      live: this.liveValues.snapshot(),
      plots: this.liveValues.plotted(),
    };
    for (const listener of [...this.listeners]) listener(this.published);
  }
}

import type { AdapterState } from "../adapter/adapterState";
import {
  type BleDescriptor,
  type Bridge,
  type CommandError,
  type Unlisten,
  type WriteType,
  errorText,
} from "../core/bridge";
import { descriptorMeaning } from "../gatt/descriptorMeaning";
import { hexToBytes } from "../lib/bytes";
import type { Direction, EntryDetail, LogEntry, NextStep } from "../core/logBook";
import type { PlotSeries } from "../gatt/plotSeries";
import { kPresentationFormat, kUserDescription } from "../gatt/descriptorUuids";
import { decodeValue } from "../gatt/valueDecoders";
import { type WriteFormat, toHex } from "../gatt/writeFormats";
import type { CharacteristicLive } from "../gatt/liveValues";
import { LogBook } from "../core/logBook";
import { nextStepFor } from "../log/nextSteps";
import type { BleCharacteristic, BleDevice, BleEvent, BleService, PairingRequestEvent } from "../core/records";
import { EntryShipper, type RecordingStatus, kNotRecording } from "../recording/recording";
import { type UuidNames, noUuidNames, withUserName } from "../gatt/uuidNames";
import { DownloadMeter, downloadAndInstall, kDownloading } from "../update/update";
import type { BleDeviceDetails } from "../devices/advertising";
import { DeviceBook } from "../devices/deviceBook";
import { RssiTrails } from "../devices/rssiTrails";
import { type ConnectedDevice, type DeviceFields, DeviceSession, kNoDeviceFields } from "../gatt/deviceSession";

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
export interface InspectorState extends DeviceFields {
  log: readonly LogEntry[];
  scanning: boolean;
  devices: readonly BleDevice[];
  /** The device the device pane shows; the device fields are its own. */
  selected: BleDevice | null;
  /** Every connected device, in the order they were connected; the selected one among them. */
  connected: readonly ConnectedDevice[];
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
  /** Last values, subscriptions and notification counts of the selected device, by characteristic UUID. */
  live: Readonly<Record<string, CharacteristicLive>>;
  plots: ReadonlyMap<string, PlotSeries>;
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
  /** The questions the pairing agent asks, oldest first, until each ends. */
  pairingRequests: readonly PairingRequestEvent[];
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

const kNoLive: Readonly<Record<string, CharacteristicLive>> = {};
const kNoPlots: ReadonlyMap<string, PlotSeries> = new Map();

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
  /** The connected devices, in the order they were connected. */
  private readonly sessions = new Map<string, DeviceSession>();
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

  constructor(
    private readonly bridge: Bridge,
    private readonly scheduleFrame: FrameScheduler = animationFrame,
    private readonly now: () => number = Date.now,
  ) {
    this.state = {
      ...kNoDeviceFields,
      scanning: false,
      devices: [],
      selected: null,
      connected: [],
      writeTarget: null,
      pendingText: "",
      offeredUpdate: null,
      updateProgress: null,
      updateFailed: false,
      updatesFromPackageManager: false,
      names: noUuidNames,
      live: kNoLive,
      plots: kNoPlots,
      writeError: null,
      trails: new RssiTrails(),
      polledAt: 0,
      recording: kNotRecording,
      adapter: null,
      pairingRequests: [],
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
    const now = this.now();
    for (const session of this.sessions.values()) if (session.live.tick(now)) this.changed();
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

  /**
   * Connects and shows the device; the devices connected before stay connected, in the strip. A failed discovery after
   * a successful connect leaves the device shown, with the services it had.
   */
  connect(device: BleDevice): Promise<void> {
    return this.run("Connect", async () => {
      await this.bridge.invoke("connect_device", { id: device.id });
      let session = this.sessions.get(device.id);
      if (session === undefined) {
        session = new DeviceSession({ ...device, connected: true });
        this.sessions.set(device.id, session);
      }
      this.change(session, { linkLost: false });
      this.show(session);
      this.addLog("info", `Connected to ${displayName(device)}`, { device: device.id });
      void this.readPairing(session);
      const services = await this.bridge.invoke("discover_services", { id: device.id });
      this.change(session, { services });
      void this.learnAbout(session, services);
    });
  }

  /** The strip of connected devices: shows another connected device, as it was left. */
  showDevice(id: string): void {
    const session = this.sessions.get(id);
    if (session !== undefined && session !== this.shown()) this.show(session);
  }

  /**
   * What discovery does not say: the link's MTU, each characteristic's descriptors, and the User Description and
   * Presentation Format values that name and decode it. Quiet: whatever fails here only leaves that detail out.
   */
  private async learnAbout(session: DeviceSession, services: readonly BleService[]): Promise<void> {
    void this.refreshLinkInfo(session);
    const deviceId = session.id;
    const stillConnected = () => this.sessions.get(deviceId) === session;
    for (const characteristic of services.flatMap((service) => service.characteristics)) {
      const charUuid = characteristic.uuid;
      const descriptors = await this.bridge.invoke("get_descriptors", { deviceId, charUuid }).catch(() => []);
      if (!stillConnected()) return;
      if (descriptors.length === 0) continue;
      this.change(session, { descriptors: { ...session.fields.descriptors, [charUuid]: descriptors } });
      for (const { uuid } of descriptors) {
        if (uuid !== kUserDescription && uuid !== kPresentationFormat) continue;
        const hex = await this.bridge
          .invoke("read_descriptor", { deviceId, charUuid, descriptorUuid: uuid })
          .catch(() => undefined);
        if (!stillConnected()) return;
        if (hex !== undefined) this.descriptorRead(session, charUuid, uuid, hex);
      }
    }
  }

  private async refreshLinkInfo(session: DeviceSession): Promise<void> {
    const info = await this.bridge.invoke("get_link_info", { id: session.id }).catch(() => undefined);
    if (info && this.sessions.get(session.id) === session) this.change(session, { mtu: info.mtu });
  }

  private descriptorRead(session: DeviceSession, charUuid: string, descriptorUuid: string, hex: string): void {
    const { descriptorValues } = session.fields;
    this.change(session, {
      descriptorValues: { ...descriptorValues, [charUuid]: { ...descriptorValues[charUuid], [descriptorUuid]: hex } },
    });
  }

  /** A descriptor's "Read" button. */
  async readDescriptor(characteristic: BleCharacteristic, descriptor: BleDescriptor): Promise<void> {
    const session = this.shown();
    if (!session) return;
    return this.run("Read descriptor", async () => {
      const value = await this.bridge.invoke("read_descriptor", {
        deviceId: session.id,
        charUuid: characteristic.uuid,
        descriptorUuid: descriptor.uuid,
      });
      this.descriptorRead(session, characteristic.uuid, descriptor.uuid, value);
      this.addLog("rx", `Read descriptor ${descriptor.uuid} of ${characteristic.uuid}: ${value}`, {
        device: session.id,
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

  /** Saves the shown device as a profile in the download folder. */
  async saveProfile(): Promise<void> {
    const session = this.shown();
    if (!session) return;
    return this.run("Save device profile", async () => {
      const path = await this.bridge.invoke("save_device_profile", { id: session.id });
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

  /**
   * Disconnects a connected device, the shown one unless another is named; the pane then shows the device connected
   * before it, if any.
   */
  async disconnect(id: string | undefined = this.state.selected?.id): Promise<void> {
    const session = id === undefined ? undefined : this.sessions.get(id);
    if (!session) return;
    if (session.fields.linkLost) {
      // The link is already gone: only the page still holds the device.
      this.closeSession(session);
      return;
    }
    return this.run("Disconnect", async () => {
      await this.bridge.invoke("disconnect_device", { id: session.id });
      this.closeSession(session);
    });
  }

  private closeSession(session: DeviceSession): void {
    this.sessions.delete(session.id);
    if (this.shown() === undefined) this.show([...this.sessions.values()].at(-1));
    else this.set({ connected: this.connectedDevices() });
    this.addLog("info", `Disconnected from ${displayName(session.device)}`, { device: session.id });
  }

  /** After a lost link: connects again, discovers the services again and subscribes to what was subscribed. */
  async reconnect(): Promise<void> {
    const session = this.shown();
    if (!session) return;
    const { device } = session;
    return this.run("Reconnect", async () => {
      await this.bridge.invoke("connect_device", { id: device.id });
      this.change(session, { linkLost: false });
      this.addLog("info", `Connected to ${displayName(device)}`, { device: device.id });
      const services = await this.bridge.invoke("discover_services", { id: device.id });
      this.change(session, { services });
      const resubscribe = session.lostSubscriptions;
      session.lostSubscriptions = [];
      for (const charUuid of resubscribe) await this.subscribeOn(session, charUuid);
      void this.refreshLinkInfo(session);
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
    const session = this.shown();
    if (step === "turn-on") void this.turnOnBluetooth();
    else if (step === "reconnect" && session) {
      void (session.fields.linkLost ? this.reconnect() : this.connect(session.device));
    } else if (step === "pair" && session) {
      void this.run("Pair", async () => {
        try {
          await this.bridge.invoke("pair_device", { id: session.id });
        } finally {
          void this.readPairing(session);
        }
      });
    }
  }

  /** The pairing panel's "Pair" and "Forget": a refusal is shown beside them; the flags are read again either way. */
  pairingAction(command: "pair_device" | "forget_device"): Promise<void> {
    const session = this.shown();
    if (!session) return Promise.resolve();
    this.change(session, { pairingFailure: null });
    return this.bridge.invoke(command, { id: session.id }).then(
      () => this.readPairing(session),
      (reason: unknown) => {
        this.change(session, { pairingFailure: errorText(reason) });
        return this.readPairing(session);
      },
    );
  }

  /** The pairing dialog's answer: null refuses; a confirmation takes any text as yes. */
  answerPairing(request: number, answer: string | null): void {
    this.bridge.invoke("answer_pairing", { request, answer }).catch(() => undefined);
  }

  private async readPairing(session: DeviceSession): Promise<void> {
    const pairing = await this.bridge.invoke("get_pairing_state", { id: session.id }).catch(() => null);
    if (this.sessions.get(session.id) === session) this.change(session, { pairing });
  }

  async read(characteristic: BleCharacteristic): Promise<void> {
    const session = this.shown();
    if (!session) return;
    return this.run("Read", async () => {
      const value = await this.bridge.invoke("read_characteristic", {
        deviceId: session.id,
        charUuid: characteristic.uuid,
      });
      this.set({ writeTarget: characteristic });
      this.valueArrived(session, characteristic.uuid, value, false);
      this.addLog("rx", `Read ${characteristic.uuid}: ${value}`, {
        device: session.id,
        uuid: characteristic.uuid,
        value,
      });
    });
  }

  async subscribeTo(characteristic: BleCharacteristic): Promise<void> {
    const session = this.shown();
    if (!session) return;
    return this.run("Subscribe", async () => {
      await this.subscribeOn(session, characteristic.uuid);
      void this.refreshLinkInfo(session);
    });
  }

  /** Subscribes and logs it; the characteristic's notification count starts again from here. */
  private async subscribeOn(session: DeviceSession, charUuid: string): Promise<void> {
    await this.bridge.invoke("subscribe_characteristic", { deviceId: session.id, charUuid });
    session.live.setSubscribed(charUuid, true, this.now());
    this.addLog("info", `Subscribed to notifications on ${charUuid}`, { device: session.id, uuid: charUuid });
  }

  /** "Stop": ends that characteristic's notifications; the device's other subscriptions go on. */
  async unsubscribeFrom(characteristic: BleCharacteristic): Promise<void> {
    const session = this.shown();
    if (!session) return;
    return this.run("Unsubscribe", async () => {
      await this.bridge.invoke("unsubscribe_characteristic", { deviceId: session.id, charUuid: characteristic.uuid });
      session.live.setSubscribed(characteristic.uuid, false, this.now());
      this.addLog("info", `Unsubscribed from notifications on ${characteristic.uuid}`, {
        device: session.id,
        uuid: characteristic.uuid,
      });
    });
  }

  togglePlot(characteristic: BleCharacteristic): void {
    this.shown()?.live.togglePlot(characteristic.uuid);
    this.changed();
  }

  setWriteFormat(characteristic: BleCharacteristic, format: WriteFormat): void {
    const session = this.shown();
    if (!session) return;
    if (this.state.writeError?.uuid === characteristic.uuid) this.set({ writeError: null });
    this.change(session, { writeFormats: { ...session.fields.writeFormats, [characteristic.uuid]: format } });
  }

  setWriteType(characteristic: BleCharacteristic, type: WriteType): void {
    const session = this.shown();
    if (session) this.change(session, { writeTypes: { ...session.fields.writeTypes, [characteristic.uuid]: type } });
  }

  private valueArrived(session: DeviceSession, charUuid: string, hex: string, notified: boolean): void {
    // Only a chart needs the number, and the descriptors' meaning only to decode it.
    const bytes = session.live.plotted().has(charUuid) ? hexToBytes(hex) : undefined;
    const presentation = bytes && descriptorMeaning(session.fields.descriptorValues[charUuid]).presentation;
    const number = bytes && decodeValue(charUuid, bytes, presentation)?.number;
    session.live.arrived(charUuid, hex, this.now(), notified, number);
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
    const session = this.shown();
    if (!session || !target || text === "") return;
    const converted = toHex(session.fields.writeFormats[target.uuid] ?? "hex", text);
    if ("error" in converted) {
      this.set({ writeError: { uuid: target.uuid, text: converted.error } });
      return;
    }
    const value = converted.hex;
    const chosen = session.fields.writeTypes[target.uuid];
    const type = writeTypeOf(target, chosen);
    const deviceId = session.id;
    return this.run("Write", async () => {
      const charUuid = target.uuid;
      if (target.properties.write && chosen === undefined) {
        await this.bridge.invoke("write_characteristic", { deviceId, charUuid, value });
      } else {
        await this.bridge.invoke("write_characteristic_with", { deviceId, charUuid, value, type });
      }
      this.addLog("tx", `Write to ${target.uuid}: ${value}`, { device: deviceId, uuid: target.uuid, value });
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
   * Of the events, only notifications are logged; the adapter's state, lost links and pairing questions change what is
   * shown. The device list and the scanner state come from the 500 ms polls, so every other event kind would only
   * repeat what the next poll shows.
   */
  private onBleEvent(event: BleEvent): void {
    switch (event.type) {
      case "characteristic_notify": {
        const session = this.sessions.get(event.device_id);
        if (session !== undefined) this.valueArrived(session, event.char_uuid, event.value, true);
        // The recorder has it already, from the back end's own forwarder.
        this.book.add("rx", `Notify ${event.char_uuid}: ${event.value}`, this.now());
        this.changed();
        return;
      }
      case "adapter_state":
        this.set({ adapter: event.adapter, ...(event.adapter.state === "on" ? {} : { scanning: false }) });
        return;
      case "connection_lost":
        this.connectionLost(event.id, event.name);
        return;
      case "pairing_request":
        this.set({ pairingRequests: [...this.state.pairingRequests, event] });
        return;
      case "pairing_ended":
        this.set({ pairingRequests: this.state.pairingRequests.filter(({ request }) => request !== event.request) });
        return;
      default:
        return;
    }
  }

  private connectionLost(id: string, name: string): void {
    const session = this.sessions.get(id);
    if (session !== undefined) {
      const live = session.live.snapshot();
      session.lostSubscriptions = Object.keys(live).filter((uuid) => live[uuid]?.subscribed);
      for (const uuid of session.lostSubscriptions) session.live.setSubscribed(uuid, false, this.now());
      this.change(session, { linkLost: true, mtu: null });
    }
    const shown = session !== undefined ? displayName(session.device) : name === "" ? id : name;
    this.addLog("error", `Connection lost: ${shown}`, { device: id });
  }

  /** The next step of a failed command goes beside its entry in the log. */
  private onCommandError(error: CommandError): void {
    const next = nextStepFor(error.kind, this.state.adapter?.state === "off");
    if (next === undefined) return;
    const ending = `failed: ${error.text}`;
    if (this.book.annotate((entry) => entry.direction === "error" && entry.message.endsWith(ending), next)) {
      this.changed();
    }
  }

  /** The device the pane shows. */
  private shown(): DeviceSession | undefined {
    const id = this.state.selected?.id;
    return id === undefined ? undefined : this.sessions.get(id);
  }

  /** Shows a connected device's fields in the pane, or none; a pending write stays with the device it was typed for. */
  private show(session: DeviceSession | undefined): void {
    const another = session?.id !== this.state.selected?.id;
    this.set({
      ...(session?.fields ?? kNoDeviceFields),
      selected: session?.device ?? null,
      connected: this.connectedDevices(),
      ...(another ? { writeTarget: null, pendingText: "", writeError: null } : {}),
    });
  }

  /** Changes a connected device's fields, and the pane's when it shows that device. */
  private change(session: DeviceSession, change: Partial<DeviceFields>): void {
    session.change(change);
    if (session === this.shown()) this.set(change);
    if (change.linkLost !== undefined) this.set({ connected: this.connectedDevices() });
  }

  private connectedDevices(): ConnectedDevice[] {
    return [...this.sessions.values()].map(({ device, fields }) => ({ device, linkLost: fields.linkLost }));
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
    const live = this.shown()?.live;
    this.published = {
      ...this.state,
      log: this.book.snapshot(),
      live: live?.snapshot() ?? kNoLive,
      plots: live?.plotted() ?? kNoPlots,
    };
    for (const listener of [...this.listeners]) listener(this.published);
  }
}

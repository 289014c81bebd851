/**
 * Typed access to the host bridge.
 *
 * The host injects `window.__TESSALY__` at document start:
 *
 *   invoke(name: string, args?: object): Promise<unknown>
 *     resolves with the command's JSON value; rejects with the error text itself (a string).
 *   listen(event: string, handler: (payload: unknown) => void): Promise<() => Promise<void>>
 *     resolves once the subscription is in place, with the function that ends it.
 *
 * Everything that crosses the bridge is `unknown` here and is narrowed by the decoders of records.ts; a reply of the
 * wrong shape rejects the call with "Unexpected reply to {command}".
 *
 * Updater protocol (what the host side implements to match):
 *
 *   "plugin:updater|install_kind", no arguments
 *     resolves with "release-folder" (the copy runs from a release folder and updates itself) or "package"
 *     (installed by a package manager, `make install` or run from a build: the package manager updates it; "check"
 *     and "download_and_install" then reject without asking the update service).
 *
 *   "plugin:updater|check", no arguments
 *     resolves with null (no newer release) or an UpdateDescription object
 *     { rid: integer, currentVersion: string, version: string, date: string | null, body: string | null,
 *       rawJson: <the manifest as received> }.
 *     `rid` is the handle of the found release; it stays valid for the rest of the run and may be used for
 *     another download after a failed one (the page offers "Retry").
 *
 *   "plugin:updater|download_and_install", arguments { rid: integer, progressEvent: string }
 *     Before invoking, the page picks a fresh `progressEvent` id (letters, digits and hyphens) and listens on the
 *     event name "updater://progress/<progressEvent>". The host emits every progress message of this call under that
 *     name, in this order, and all of them before it settles the call:
 *       { "event": "Started",  "data": { "contentLength": <integer or null> } }   with the first chunk
 *       { "event": "Progress", "data": { "chunkLength": <integer> } }             for every chunk, the first included
 *       { "event": "Finished" }                                                   after the last chunk, before
 *                                                                                  verification and installation
 *     The call resolves with null once the release is installed, or rejects with one line of error text when the
 *     download, the signature check or the installation fails. The page stops listening when the call settles.
 *
 *   "plugin:process|restart", no arguments
 *     starts the installed executable again with the same arguments and ends this process.
 */
import {
  type BleDevice,
  type BleEvent,
  type BleService,
  type Decoder,
  type InstallKind,
  type UpdateDescription,
  type UpdateProgress,
  decodeBleEvent,
  decodeDevice,
  decodeFlag,
  decodeInstallKind,
  decodeNothing,
  decodePairedDevice,
  decodePairingState,
  decodeService,
  decodeText,
  decodeUpdateCheck,
  decodeUpdateProgress,
  listOf,
  type PairedDevice,
  type PairingState,
} from "./records";
import {
  type PreferenceRow,
  type Preferences,
  decodePreferenceTable,
  decodePreferences,
} from "../preferences/preferences";
import { type UuidNames, decodeUuidNames } from "../gatt/uuidNames";
import { type GattService, decodeAttributeTree } from "../gatt/attributes";
import {
  type BleDeviceDetails,
  type BleDeviceListing,
  decodeDeviceDetails,
  decodeDeviceListing,
} from "../devices/advertising";
import {
  type RecordedEntry,
  type RecordingStatus,
  decodeCount,
  decodeExportedFile,
  decodeRecordingStatus,
} from "../recording/recording";
import { type AdapterState, decodeAdapterState } from "../adapter/adapterState";
import {
  type ServingEvent,
  type ServingInfo,
  decodeServing,
  decodeServingEvent,
  decodeServings,
} from "../peripheral/serving";

type DeviceArgs = { id: string };
type CharArgs = { deviceId: string; charUuid: string };
/** An attribute by its handle, 1 to 65535: a characteristic's value or declaration handle, or a descriptor's. */
type AttributeArgs = { deviceId: string; handle: number };

/** A descriptor of a discovered characteristic: its UUID (36 characters, lower case) and flags as the central names
 * them ("read", "write", "encrypt-read", ...; BlueZ reports none for a remote descriptor). */
export type BleDescriptor = { uuid: string; flags: string[] };
/** The link to a device: its ATT MTU, null while not connected or unknown. */
export type LinkInfo = { mtu: number | null };
/** "request": write with response; "command": write without response. */
export type WriteType = "request" | "command";

/** Command name → the arguments the page sends and the value it gets back. */
export interface Commands {
  init_ble: { args: undefined; result: null };
  start_scan: { args: undefined; result: null };
  stop_scan: { args: undefined; result: null };
  is_scanning: { args: undefined; result: boolean };
  get_devices: { args: undefined; result: BleDevice[] };
  connect_device: { args: DeviceArgs; result: null };
  disconnect_device: { args: DeviceArgs; result: null };
  discover_services: { args: DeviceArgs; result: BleService[] };
  read_characteristic: { args: CharArgs; result: string };
  write_characteristic: { args: CharArgs & { value: string }; result: null };
  subscribe_characteristic: { args: CharArgs; result: null };
  unsubscribe_characteristic: { args: CharArgs; result: null };
  write_characteristic_with: { args: CharArgs & { value: string; type: WriteType }; result: null };
  get_descriptors: { args: CharArgs; result: BleDescriptor[] };
  read_descriptor: { args: CharArgs & { descriptorUuid: string }; result: string };
  get_link_info: { args: DeviceArgs; result: LinkInfo };
  refresh_services: { args: DeviceArgs; result: BleService[] };
  /** The attribute tree in handle order, every characteristic with its descriptors. */
  discover_attributes: { args: DeviceArgs; result: GattService[] };
  read_attribute: { args: AttributeArgs; result: string };
  /** Without a type (or with null) the characteristic's properties choose, as for write_characteristic. */
  write_attribute: { args: AttributeArgs & { value: string; type?: WriteType | null }; result: null };
  /** Its notifications come as attribute_notify, carrying the value handle. */
  subscribe_attribute: { args: AttributeArgs; result: null };
  unsubscribe_attribute: { args: AttributeArgs; result: null };
  /** A descriptor's value, by the descriptor's handle. */
  read_descriptor_at: { args: AttributeArgs; result: string };
  "plugin:updater|install_kind": { args: undefined; result: InstallKind };
  "plugin:updater|check": { args: undefined; result: UpdateDescription | null };
  "plugin:updater|download_and_install": { args: { rid: number; progressEvent: string }; result: null };
  "plugin:process|restart": { args: undefined; result: null };
  get_uuid_names: {
    args: undefined;
    result: UuidNames;
    wire: { standard: Record<string, string>; user: Record<string, string> };
  };
  set_uuid_name: { args: { uuid: string; name: string }; result: null };
  get_device_details: { args: DeviceArgs; result: BleDeviceDetails };
  get_device_listing: { args: { since: number }; result: BleDeviceListing };
  start_recording: { args: undefined; result: RecordingStatus };
  stop_recording: { args: undefined; result: RecordingStatus };
  get_recording_status: { args: undefined; result: RecordingStatus };
  record_entries: { args: { entries: RecordedEntry[] }; result: number };
  export_recording_csv: { args: undefined; result: { file: string } };
  get_adapter_state: { args: undefined; result: AdapterState };
  set_adapter_powered: { args: { powered: boolean }; result: null };
  select_adapter: { args: DeviceArgs; result: null };
  get_preferences: { args: undefined; result: Preferences };
  /** The preferences the back end keeps, with their types and bounds. */
  get_preference_table: { args: undefined; result: PreferenceRow[] };
  set_preference: { args: { key: "sidebar_width"; value: number }; result: null };
  pair_device: { args: DeviceArgs; result: null };
  answer_pairing: { args: { request: number; answer: string | null }; result: boolean };
  get_pairing_state: { args: DeviceArgs; result: PairingState };
  forget_device: { args: DeviceArgs; result: null };
  /** The listed devices the adapter has paired or bonded with. */
  get_paired_devices: { args: undefined; result: PairedDevice[] };
  /** Lets the device connect without asking (Device1.Trusted), or takes that back. */
  set_trusted: { args: DeviceArgs & { trusted: boolean }; result: null };
  /** The twins listed beside the devices: those given at start and those opened since. */
  get_twins: { args: undefined; result: string[] };
  get_app_version: { args: undefined; result: string };
  /** Saves the connected device's profile in the download folder; answers the file's path. */
  save_device_profile: { args: DeviceArgs; result: string };
  /** Lists the profile's twin beside the devices; answers its identifier. */
  open_device_profile: { args: { profile: string }; result: string };
  /** Serves the connected device's profile on the air from `adapter` (null: the default one). */
  serve_device: { args: DeviceArgs & { adapter: string | null }; result: ServingInfo };
  /** Unregisters everything the serving registered. */
  stop_serving: { args: { serving: number }; result: null };
  get_servings: { args: undefined; result: ServingInfo[] };
}

/**
 * The commands the page deliberately does not call. init_ble: the back end initialises the adapter at start-up. The
 * commands that address a characteristic or descriptor by UUID: the page addresses every attribute by its handle, so
 * that two instances of one UUID stay two; the UUID commands stay for other callers. Every other command in
 * `Commands` is called by a controller; the wire test checks both.
 */
export const kUncalledCommands = [
  "init_ble",
  "discover_services",
  "read_characteristic",
  "write_characteristic",
  "subscribe_characteristic",
  "unsubscribe_characteristic",
  "write_characteristic_with",
  "get_descriptors",
  "read_descriptor",
] as const satisfies readonly CommandName[];

/** What a failure is, so the page can offer a next step without comparing texts. */
export const kErrorKinds = [
  "not_found",
  "not_connected",
  "permission",
  "not_ready",
  "not_supported",
  "in_progress",
  "authentication",
  "timeout",
  "service_unavailable",
  "bus_lost",
  "invalid_argument",
  "other",
] as const;
export type ErrorKind = (typeof kErrorKinds)[number];

/**
 * Why a command failed: the rejection's text and its kind. The host emits it right after the command's promise
 * rejects with `text`.
 */
export type CommandError = { command: string; kind: ErrorKind; text: string };

function isErrorKind(value: unknown): value is ErrorKind {
  return (kErrorKinds as readonly unknown[]).includes(value);
}

function decodeDescriptor(value: unknown): BleDescriptor | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { uuid, flags } = value as Record<string, unknown>;
  if (typeof uuid !== "string" || !Array.isArray(flags)) return undefined;
  if (!flags.every((flag): flag is string => typeof flag === "string")) return undefined;
  return { uuid, flags };
}

function decodeLinkInfo(value: unknown): LinkInfo | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { mtu } = value as Record<string, unknown>;
  if (mtu === null) return { mtu };
  if (typeof mtu !== "number" || !Number.isInteger(mtu) || mtu < 0) return undefined;
  return { mtu };
}

function decodeCommandError(value: unknown): CommandError | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { command, kind, text } = value as Record<string, unknown>;
  if (typeof command !== "string" || !isErrorKind(kind) || typeof text !== "string") return undefined;
  return { command, kind, text };
}

/** Event name → payload. */
export interface Events {
  "ble-event": BleEvent;
  "command-error": CommandError;
  /** What a serving's remote central did, and its end. */
  "serving-event": ServingEvent;
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandResult<K extends CommandName> = Commands[K]["result"];
/** The JSON a command answers with, where its decoder builds something else of it (maps of names). */
export type CommandWire<K extends CommandName> = Commands[K] extends { wire: infer W } ? W : CommandResult<K>;
export type Unlisten = () => Promise<void>;

const resultDecoders: { [K in CommandName]: Decoder<CommandResult<K>> } = {
  init_ble: decodeNothing,
  start_scan: decodeNothing,
  stop_scan: decodeNothing,
  is_scanning: decodeFlag,
  get_devices: listOf(decodeDevice),
  connect_device: decodeNothing,
  disconnect_device: decodeNothing,
  discover_services: listOf(decodeService),
  read_characteristic: decodeText,
  write_characteristic: decodeNothing,
  subscribe_characteristic: decodeNothing,
  unsubscribe_characteristic: decodeNothing,
  write_characteristic_with: decodeNothing,
  get_descriptors: listOf(decodeDescriptor),
  read_descriptor: decodeText,
  get_link_info: decodeLinkInfo,
  refresh_services: listOf(decodeService),
  discover_attributes: decodeAttributeTree,
  read_attribute: decodeText,
  write_attribute: decodeNothing,
  subscribe_attribute: decodeNothing,
  unsubscribe_attribute: decodeNothing,
  read_descriptor_at: decodeText,
  "plugin:updater|install_kind": decodeInstallKind,
  "plugin:updater|check": decodeUpdateCheck,
  "plugin:updater|download_and_install": decodeNothing,
  "plugin:process|restart": decodeNothing,
  get_uuid_names: decodeUuidNames,
  set_uuid_name: decodeNothing,
  get_device_details: decodeDeviceDetails,
  get_device_listing: decodeDeviceListing,
  start_recording: decodeRecordingStatus,
  stop_recording: decodeRecordingStatus,
  get_recording_status: decodeRecordingStatus,
  record_entries: decodeCount,
  export_recording_csv: decodeExportedFile,
  get_adapter_state: decodeAdapterState,
  set_adapter_powered: decodeNothing,
  select_adapter: decodeNothing,
  get_preferences: decodePreferences,
  get_preference_table: decodePreferenceTable,
  set_preference: decodeNothing,
  pair_device: decodeNothing,
  answer_pairing: decodeFlag,
  get_pairing_state: decodePairingState,
  forget_device: decodeNothing,
  get_paired_devices: listOf(decodePairedDevice),
  set_trusted: decodeNothing,
  get_twins: listOf(decodeText),
  get_app_version: decodeText,
  save_device_profile: decodeText,
  open_device_profile: decodeText,
  serve_device: decodeServing,
  stop_serving: decodeNothing,
  get_servings: decodeServings,
};

/** Every command in the map: the back end's (tests/wire/commands holds a sample of each) and the host's plugins. */
export const kCommandNames = Object.keys(resultDecoders) as CommandName[];

const eventDecoders: { [E in keyof Events]: Decoder<Events[E]> } = {
  "ble-event": decodeBleEvent,
  "command-error": decodeCommandError,
  "serving-event": decodeServingEvent,
};

/** The object the host injects. */
export interface RawBridge {
  invoke(name: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

export function progressEventName(progressEvent: string): string {
  return `updater://progress/${progressEvent}`;
}

export class Bridge {
  constructor(private readonly raw: RawBridge) {}

  async invoke<K extends CommandName>(
    name: K,
    ...args: CommandArgs<K> extends undefined ? [] : [CommandArgs<K>]
  ): Promise<CommandResult<K>> {
    const reply = await (args.length > 0 ? this.raw.invoke(name, args[0] as object) : this.raw.invoke(name));
    const decoded = resultDecoders[name](reply);
    if (decoded === undefined) throw `Unexpected reply to ${name}`;
    return decoded as CommandResult<K>;
  }

  /** Payloads of the wrong shape are dropped. */
  listen<E extends keyof Events>(event: E, handler: (payload: Events[E]) => void): Promise<Unlisten> {
    const decode = eventDecoders[event] as Decoder<Events[E]>;
    return this.raw.listen(event, (payload) => {
      const decoded = decode(payload);
      if (decoded !== undefined) handler(decoded);
    });
  }

  listenUpdateProgress(progressEvent: string, handler: (progress: UpdateProgress) => void): Promise<Unlisten> {
    return this.raw.listen(progressEventName(progressEvent), (payload) => {
      const decoded = decodeUpdateProgress(payload);
      if (decoded !== undefined) handler(decoded);
    });
  }
}

/** The rejection value of a call as text: the host rejects with the error text itself. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

const missingHost = "Host bridge unavailable";

function isRawBridge(value: unknown): value is RawBridge {
  if (typeof value !== "object" || value === null) return false;
  const candidate = value as { invoke?: unknown; listen?: unknown };
  return typeof candidate.invoke === "function" && typeof candidate.listen === "function";
}

/** The bridge of this window; without a host (a plain browser) every call fails with one text. */
export function windowBridge(): Bridge {
  const injected: unknown = (window as { __TESSALY__?: unknown }).__TESSALY__;
  if (isRawBridge(injected)) return new Bridge(injected);
  return new Bridge({
    invoke: () => Promise.reject(missingHost),
    listen: () => Promise.reject(missingHost),
  });
}

// The back end's records as they arrive in JSON, and the narrowing from `unknown` into them.
import { type AdapterState, decodeAdapterState } from "../adapter/adapterState";

export interface BleDevice {
  id: string;
  name: string;
  rssi: number;
  address: string;
  connected: boolean;
}

export interface BleCharProperties {
  read: boolean;
  write: boolean;
  write_without_response: boolean;
  notify: boolean;
  indicate: boolean;
}

export interface BleCharacteristic {
  uuid: string;
  properties: BleCharProperties;
  value: string | null;
}

export interface BleService {
  uuid: string;
  is_primary: boolean;
  characteristics: BleCharacteristic[];
}

export type BleEvent =
  | { type: "scan_started" }
  | { type: "scan_stopped" }
  | { type: "device_found"; device: BleDevice }
  | { type: "device_updated"; device: BleDevice }
  | { type: "device_connected"; id: string }
  | { type: "device_disconnected"; id: string }
  | { type: "services_discovered"; device_id: string; services: BleService[] }
  | { type: "characteristic_read"; device_id: string; char_uuid: string; value: string }
  | { type: "characteristic_written"; device_id: string; char_uuid: string }
  | { type: "characteristic_notify"; device_id: string; char_uuid: string; value: string }
  /** A notification of a characteristic subscribed by handle; `handle` is its value handle. */
  | { type: "attribute_notify"; device_id: string; handle: number; char_uuid: string; value: string }
  | { type: "error"; message: string }
  | { type: "adapter_state"; adapter: AdapterState }
  | { type: "connection_lost"; id: string; name: string }
  | PairingRequestEvent
  | { type: "pairing_ended"; request: number };

/** What a pairing asks or tells: a passkey (six digits) to show or confirm, a PIN code to show, or one to type. */
export const kPairingPrompts = [
  "display_passkey",
  "display_pin_code",
  "confirm",
  "enter_passkey",
  "enter_pin_code",
] as const;
export type PairingPrompt = (typeof kPairingPrompts)[number];
function isPairingPrompt(value: unknown): value is PairingPrompt {
  return (kPairingPrompts as readonly unknown[]).includes(value);
}

export type PairingRequestEvent = {
  type: "pairing_request";
  request: number;
  id: string;
  prompt: PairingPrompt;
  passkey: string | null;
  pin_code: string | null;
};
/** Where a device's pairing stands (get_pairing_state). */
export type PairingState = { paired: boolean; bonded: boolean; trusted: boolean };

export const decodePairingState: Decoder<PairingState> = (value) => {
  const o = object(value);
  if (!o) return undefined;
  const paired = flag(o.paired);
  const bonded = flag(o.bonded);
  const trusted = flag(o.trusted);
  return paired === undefined || bonded === undefined || trusted === undefined
    ? undefined
    : { paired, bonded, trusted };
};

/** What `plugin:updater|check` answers when a newer release exists. */
export interface UpdateDescription {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** One progress message of `plugin:updater|download_and_install`, in the order the host sent them. */
export type UpdateProgress =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** A narrowing function: the value in the expected shape, or undefined when it is not. */
export type Decoder<T> = (value: unknown) => T | undefined;

type Fields = Record<string, unknown>;

function object(value: unknown): Fields | undefined {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : undefined;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function flag(value: unknown): boolean | undefined {
  return typeof value === "boolean" ? value : undefined;
}

function integer(value: unknown): number | undefined {
  return typeof value === "number" && Number.isInteger(value) ? value : undefined;
}

function optionalText(value: unknown): string | null | undefined {
  return value === null || value === undefined ? null : text(value);
}

export function listOf<T>(item: Decoder<T>): Decoder<T[]> {
  return (value) => {
    if (!Array.isArray(value)) return undefined;
    const out: T[] = [];
    for (const element of value) {
      const decoded = item(element);
      if (decoded === undefined) return undefined;
      out.push(decoded);
    }
    return out;
  };
}

export const decodeText: Decoder<string> = text;

/** How this copy was installed: a release folder updates itself, a package is updated by the package manager. */
export type InstallKind = "release-folder" | "package";
export const decodeInstallKind: Decoder<InstallKind> = (value) =>
  value === "release-folder" || value === "package" ? value : undefined;
export const decodeFlag: Decoder<boolean> = flag;
/** Commands that answer null: whatever comes back means "done". */
export const decodeNothing: Decoder<null> = () => null;

export const decodeDevice: Decoder<BleDevice> = (value) => {
  const o = object(value);
  if (!o) return undefined;
  const id = text(o.id);
  const name = text(o.name);
  const rssi = integer(o.rssi);
  const address = text(o.address);
  const connected = flag(o.connected);
  if (id === undefined || name === undefined || rssi === undefined || address === undefined) return undefined;
  if (connected === undefined) return undefined;
  return { id, name, rssi, address, connected };
};

export const decodeProperties: Decoder<BleCharProperties> = (value) => {
  const o = object(value);
  if (!o) return undefined;
  const read = flag(o.read);
  const write = flag(o.write);
  const write_without_response = flag(o.write_without_response);
  const notify = flag(o.notify);
  const indicate = flag(o.indicate);
  if (read === undefined || write === undefined || write_without_response === undefined) return undefined;
  if (notify === undefined || indicate === undefined) return undefined;
  return { read, write, write_without_response, notify, indicate };
};

export const decodeCharacteristic: Decoder<BleCharacteristic> = (value) => {
  const o = object(value);
  if (!o) return undefined;
  const uuid = text(o.uuid);
  const properties = decodeProperties(o.properties);
  const charValue = optionalText(o.value);
  if (uuid === undefined || properties === undefined || charValue === undefined) return undefined;
  return { uuid, properties, value: charValue };
};

export const decodeService: Decoder<BleService> = (value) => {
  const o = object(value);
  if (!o) return undefined;
  const uuid = text(o.uuid);
  const is_primary = flag(o.is_primary);
  const characteristics = listOf(decodeCharacteristic)(o.characteristics);
  if (uuid === undefined || is_primary === undefined || characteristics === undefined) return undefined;
  return { uuid, is_primary, characteristics };
};

function decodeCharEvent(o: Fields): { device_id: string; char_uuid: string } | undefined {
  const device_id = text(o.device_id);
  const char_uuid = text(o.char_uuid);
  return device_id === undefined || char_uuid === undefined ? undefined : { device_id, char_uuid };
}

export const decodeBleEvent: Decoder<BleEvent> = (value) => {
  const o = object(value);
  if (!o) return undefined;
  switch (o.type) {
    case "scan_started":
    case "scan_stopped":
      return { type: o.type };
    case "device_found":
    case "device_updated": {
      const device = decodeDevice(o.device);
      return device && { type: o.type, device };
    }
    case "device_connected":
    case "device_disconnected": {
      const id = text(o.id);
      return id === undefined ? undefined : { type: o.type, id };
    }
    case "services_discovered": {
      const device_id = text(o.device_id);
      const services = listOf(decodeService)(o.services);
      return device_id === undefined || !services ? undefined : { type: o.type, device_id, services };
    }
    case "characteristic_written": {
      const ids = decodeCharEvent(o);
      return ids && { type: o.type, ...ids };
    }
    case "characteristic_read":
    case "characteristic_notify": {
      // Notifications come by the thousand a second: one object each, no intermediate ones.
      const device_id = text(o.device_id);
      const char_uuid = text(o.char_uuid);
      const charValue = text(o.value);
      return device_id === undefined || char_uuid === undefined || charValue === undefined
        ? undefined
        : { type: o.type, device_id, char_uuid, value: charValue };
    }
    case "attribute_notify": {
      const device_id = text(o.device_id);
      const handle = integer(o.handle);
      const char_uuid = text(o.char_uuid);
      const charValue = text(o.value);
      if (device_id === undefined || char_uuid === undefined || charValue === undefined) return undefined;
      return handle === undefined || handle < 1 || handle > 0xffff
        ? undefined
        : { type: o.type, device_id, handle, char_uuid, value: charValue };
    }
    case "error": {
      const message = text(o.message);
      return message === undefined ? undefined : { type: o.type, message };
    }
    case "adapter_state": {
      const adapter = decodeAdapterState(o);
      return adapter && { type: o.type, adapter };
    }
    case "pairing_request": {
      const request = integer(o.request);
      const id = text(o.id);
      const prompt = text(o.prompt);
      const passkey = optionalText(o.passkey);
      const pin_code = optionalText(o.pin_code);
      if (request === undefined || id === undefined || !isPairingPrompt(prompt)) return undefined;
      if (passkey === undefined || pin_code === undefined) return undefined;
      return { type: o.type, request, id, prompt, passkey, pin_code };
    }
    case "pairing_ended": {
      const request = integer(o.request);
      return request === undefined ? undefined : { type: o.type, request };
    }
    case "connection_lost": {
      const id = text(o.id);
      const name = text(o.name);
      return id === undefined || name === undefined ? undefined : { type: o.type, id, name };
    }
    default:
      return undefined;
  }
};

const decodeUpdateDescription: Decoder<UpdateDescription> = (value) => {
  const o = object(value);
  if (!o) return undefined;
  const rid = integer(o.rid);
  const version = text(o.version);
  const currentVersion = text(o.currentVersion) ?? "";
  const date = optionalText(o.date);
  const body = optionalText(o.body);
  if (rid === undefined || version === undefined || date === undefined || body === undefined) return undefined;
  return { rid, currentVersion, version, date, body, rawJson: o.rawJson };
};

/** The check answers null when no newer release exists. */
export const decodeUpdateCheck: Decoder<UpdateDescription | null> = (value) =>
  value === null ? null : decodeUpdateDescription(value);

export const decodeUpdateProgress: Decoder<UpdateProgress> = (value) => {
  const o = object(value);
  if (!o) return undefined;
  const data = object(o.data);
  switch (o.event) {
    case "Started": {
      const contentLength = data?.contentLength ?? null;
      if (contentLength !== null && (integer(contentLength) === undefined || (contentLength as number) < 0)) {
        return undefined;
      }
      return { event: "Started", data: { contentLength: contentLength as number | null } };
    }
    case "Progress": {
      const chunkLength = integer(data?.chunkLength);
      return chunkLength === undefined || chunkLength < 0 ? undefined : { event: "Progress", data: { chunkLength } };
    }
    case "Finished":
      return { event: "Finished" };
    default:
      return undefined;
  }
};

/** A device the adapter has paired or bonded with (get_paired_devices). */
export type PairedDevice = { id: string; name: string; address: string } & PairingState;

export const decodePairedDevice: Decoder<PairedDevice> = (value) => {
  const o = object(value);
  const state = decodePairingState(value);
  if (!o || !state) return undefined;
  const id = text(o.id);
  const name = text(o.name);
  const address = text(o.address);
  return id === undefined || name === undefined || address === undefined ? undefined : { id, name, address, ...state };
};

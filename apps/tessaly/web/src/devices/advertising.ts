// What devices advertise, as get_device_details and get_device_listing answer it, and the narrowing from
// `unknown` into it. Times are milliseconds since the epoch.
import { type BleDevice, type Decoder, decodeDevice } from "../core/records";

export const kAddressTypes = ["public", "random"] as const;
export type AddressType = (typeof kAddressTypes)[number];
/** From a random address's two top bits; absent for a public address and for the reserved pattern. */
export const kRandomKinds = ["static", "resolvable", "non-resolvable"] as const;
export type RandomKind = (typeof kRandomKinds)[number];

export interface BleDeviceDetails {
  id: string;
  address_type: AddressType | null;
  random_kind?: RandomKind;
  tx_power: number | null;
  appearance: { value: number; name: string | null } | null;
  manufacturer_data: { company_id: number; company: string | null; value: string }[];
  service_data: { uuid: string; name: string | null; value: string }[];
  service_uuids: { uuid: string; name: string | null }[];
  /** The last 60 s, oldest first. */
  rssi_history: { t: number; rssi: number }[];
  first_seen: number | null;
  last_seen: number | null;
  /**
   * The AD structures as the central passed them on (BlueZ: only the types it leaves to applications), by type; the
   * Flags structure's bytes; whether the device invites connections. Absent or null where the central does not say.
   */
  advertising_data?: { type: number; value: string }[];
  advertising_flags?: string | null;
  connectable?: boolean | null;
}

/**
 * A get_devices row with when it was last heard, its companies ("0xABCD" when unnamed), its advertised services (the
 * name, or the UUID) and their UUIDs.
 */
export interface BleDeviceSummary extends BleDevice {
  last_seen: number | null;
  companies: string[];
  services: string[];
  service_uuids?: string[];
}

/** A listed device whose RSSI or last_seen alone moved: [id, rssi, last_seen]. */
export type BleDeviceSignal = [id: string, rssi: number, lastSeen: number | null];

/**
 * Everything when `complete`; otherwise only what changed after `since`: whole summaries of the devices that came or
 * changed beyond their signal, the ids that left, and the signal of those whose RSSI or last_seen alone moved.
 */
export interface BleDeviceListing {
  version: number;
  complete: boolean;
  devices: BleDeviceSummary[];
  removed: string[];
  signal: BleDeviceSignal[];
}

type Fields = Record<string, unknown>;

const fields = (value: unknown): Fields | undefined =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : undefined;
const isInteger = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value);
const isText = (value: unknown): value is string => typeof value === "string";
const isTextOrNull = (value: unknown): value is string | null => value === null || isText(value);
const isIntegerOrNull = (value: unknown): value is number | null => value === null || isInteger(value);

/** A decoder of records whose every member passes its check; the record is passed on as it came. */
function recordOf<T>(checks: Record<string, (value: unknown) => boolean>): Decoder<T> {
  const members = Object.entries(checks);
  return (value) => {
    const o = fields(value);
    if (!o) return undefined;
    for (const [key, check] of members) if (!check(o[key])) return undefined;
    return o as T;
  };
}

// Checks that build nothing: a crowd's complete listing carries thousands of records, each passed on as it came.
const isTexts = (value: unknown): boolean => Array.isArray(value) && value.every(isText);
const list = <T>(item: Decoder<T>) => {
  const passes = (element: unknown) => item(element) !== undefined;
  return (value: unknown) => Array.isArray(value) && value.every(passes);
};

const decodeAppearance = recordOf<{ value: number; name: string | null }>({ value: isInteger, name: isTextOrNull });
const decodeManufacturerData = recordOf<BleDeviceDetails["manufacturer_data"][number]>({
  company_id: isInteger,
  company: isTextOrNull,
  value: isText,
});
const decodeServiceData = recordOf<BleDeviceDetails["service_data"][number]>({
  uuid: isText,
  name: isTextOrNull,
  value: isText,
});
const decodeNamedUuid = recordOf<BleDeviceDetails["service_uuids"][number]>({ uuid: isText, name: isTextOrNull });
const decodeSample = recordOf<BleDeviceDetails["rssi_history"][number]>({ t: isInteger, rssi: isInteger });
const decodeStructure = recordOf<{ type: number; value: string }>({ type: isInteger, value: isText });

export const decodeDeviceDetails: Decoder<BleDeviceDetails> = recordOf<BleDeviceDetails>({
  id: isText,
  address_type: (value) => value === null || (kAddressTypes as readonly unknown[]).includes(value),
  random_kind: (value) => value === undefined || (kRandomKinds as readonly unknown[]).includes(value),
  tx_power: isIntegerOrNull,
  appearance: (value) => value === null || decodeAppearance(value) !== undefined,
  manufacturer_data: list(decodeManufacturerData),
  service_data: list(decodeServiceData),
  service_uuids: list(decodeNamedUuid),
  rssi_history: list(decodeSample),
  first_seen: isIntegerOrNull,
  last_seen: isIntegerOrNull,
  advertising_data: (value) => value === undefined || list(decodeStructure)(value),
  advertising_flags: (value) => value === undefined || isTextOrNull(value),
  connectable: (value) => value === undefined || value === null || typeof value === "boolean",
});

const decodeSummaryMembers = recordOf<BleDeviceSummary>({
  last_seen: isIntegerOrNull,
  companies: isTexts,
  services: isTexts,
  service_uuids: (v) => v === undefined || isTexts(v),
});
const decodeSummary: Decoder<BleDeviceSummary> = (value) => {
  const summary = decodeSummaryMembers(value);
  return summary && decodeDevice(summary) ? summary : undefined;
};

const isSignal = (value: unknown): boolean =>
  Array.isArray(value) && value.length === 3 && isText(value[0]) && isInteger(value[1]) && isIntegerOrNull(value[2]);

export const decodeDeviceListing: Decoder<BleDeviceListing> = recordOf<BleDeviceListing>({
  version: isInteger,
  complete: (value) => typeof value === "boolean",
  devices: list(decodeSummary),
  removed: isTexts,
  // Checked without building a list: a crowd's every poll carries thousands.
  signal: (value) => Array.isArray(value) && value.every(isSignal),
});

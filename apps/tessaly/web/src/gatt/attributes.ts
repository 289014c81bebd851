// A device's attribute tree as discover_attributes answers it, in handle order, and the narrowing from `unknown`
// into it. Every characteristic and descriptor is its own instance, named by its handle: two with one UUID are two.
import { type BleCharProperties, type Decoder, decodeProperties, listOf } from "../core/records";

/** A descriptor: its handle, UUID (36 characters, lower case) and flags as the central names them ("read",
 * "write", "encrypt-read", ...; BlueZ reports none for a remote descriptor). */
export interface GattDescriptor {
  handle: number;
  uuid: string;
  flags: string[];
}

/** A characteristic: its declaration's handle, the value handle that names it in the commands, and its descriptors. */
export interface GattCharacteristic {
  handle: number;
  value_handle: number;
  uuid: string;
  properties: BleCharProperties;
  descriptors: GattDescriptor[];
}

/** A service and the handles it spans. */
export interface GattService {
  uuid: string;
  is_primary: boolean;
  handle: number;
  end_handle: number;
  characteristics: GattCharacteristic[];
}

type Fields = Record<string, unknown>;

function fields(value: unknown): Fields | undefined {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : undefined;
}

function handle(value: unknown): number | undefined {
  return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= 0xffff ? value : undefined;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

const decodeFlags = listOf(text);

const decodeDescriptor: Decoder<GattDescriptor> = (value) => {
  const o = fields(value);
  if (!o) return undefined;
  const at = handle(o.handle);
  const uuid = text(o.uuid);
  const flags = decodeFlags(o.flags);
  return at === undefined || uuid === undefined || flags === undefined ? undefined : { handle: at, uuid, flags };
};

const decodeCharacteristic: Decoder<GattCharacteristic> = (value) => {
  const o = fields(value);
  if (!o) return undefined;
  const at = handle(o.handle);
  const value_handle = handle(o.value_handle);
  const uuid = text(o.uuid);
  const properties = decodeProperties(o.properties);
  const descriptors = listOf(decodeDescriptor)(o.descriptors);
  if (at === undefined || value_handle === undefined || uuid === undefined) return undefined;
  if (properties === undefined || descriptors === undefined) return undefined;
  return { handle: at, value_handle, uuid, properties, descriptors };
};

const decodeService: Decoder<GattService> = (value) => {
  const o = fields(value);
  if (!o) return undefined;
  const uuid = text(o.uuid);
  const is_primary = o.is_primary;
  const at = handle(o.handle);
  const end_handle = handle(o.end_handle);
  const characteristics = listOf(decodeCharacteristic)(o.characteristics);
  if (uuid === undefined || typeof is_primary !== "boolean" || at === undefined || end_handle === undefined) {
    return undefined;
  }
  return characteristics && { uuid, is_primary, handle: at, end_handle, characteristics };
};

export const decodeAttributeTree: Decoder<GattService[]> = listOf(decodeService);

/** A handle as the rows show it: "0x000B". */
export function handleLabel(handle: number): string {
  return `0x${handle.toString(16).toUpperCase().padStart(4, "0")}`;
}

/** Every characteristic of the tree, in handle order. */
export function characteristicsOf(services: readonly GattService[]): GattCharacteristic[] {
  return services.flatMap((service) => service.characteristics);
}

/** The characteristic a UUID names, as the back end resolves it: the first instance in handle order. */
export function firstWithUuid(services: readonly GattService[], uuid: string): GattCharacteristic | undefined {
  for (const service of services) {
    for (const characteristic of service.characteristics) if (characteristic.uuid === uuid) return characteristic;
  }
  return undefined;
}

// What the log shows beside an entry's message, worked out when the entry is logged: the device's name, the handle
// where a UUID is not enough, the decoded value, and whether a pushed value was a notification or an indication.
// The messages themselves stay as they are; these go into their own columns.
import type { EntryDescriber } from "../core/core";
import type { EntryAside, EntryDetail, EntryKind } from "../core/logBook";
import type { BleCharProperties, BleDevice } from "../core/records";
import type { GattCharacteristic, GattService } from "../gatt/attributes";
import { descriptorMeaning } from "../gatt/descriptorMeaning";
import { type PresentationFormat, decodeValue } from "../gatt/valueDecoders";
import { hexToBytes } from "../lib/bytes";

/** What the page knows of a device while it is connected, or listed. */
export interface DeviceFacts {
  device(id: string): BleDevice | undefined;
  /** The attribute tree discovered on the device, each characteristic with its descriptors. */
  services(id: string): readonly GattService[] | undefined;
  /** The descriptor values read so far of one characteristic, by its value handle, then descriptor handle. */
  descriptorValues(id: string, valueHandle: number): Readonly<Record<number, string>> | undefined;
}

/** The log's name of a device: its name, or its address when it has none. */
export function logName(device: BleDevice): string {
  if (device.name !== "") return device.name;
  return device.address !== "" ? device.address : device.id;
}

/** The value as its characteristic's decoder reads it; the log's one way to the page's decoders. */
export function decodedText(uuid: string, hex: string, presentation?: PresentationFormat): string | undefined {
  const bytes = hexToBytes(hex);
  return bytes && decodeValue(uuid, bytes, presentation)?.text;
}

/**
 * How a device pushes a characteristic's values: BlueZ subscribes with notifications wherever a characteristic
 * offers them, with indications only where it offers nothing else.
 */
export function pushedAs(properties: BleCharProperties): EntryKind {
  return properties.indicate && !properties.notify ? "indication" : "notification";
}

interface Attributes {
  /** How many attributes of the device hold a UUID (characteristics and descriptors alike). */
  counts: Map<string, number>;
  /** The first characteristic with a UUID, as the back end resolves one. */
  first: Map<string, GattCharacteristic>;
  /** The characteristics by value handle. */
  at: Map<number, GattCharacteristic>;
}

function countUuid(counts: Map<string, number>, uuid: string): void {
  counts.set(uuid, (counts.get(uuid) ?? 0) + 1);
}

/**
 * A device's attributes by UUID and handle, worked out once per discovery: notifications ask for every value, and
 * the tree is a new object only when it changes.
 */
const attributesOf = new WeakMap<readonly GattService[], Attributes>();

function attributes(services: readonly GattService[]): Attributes {
  let known = attributesOf.get(services);
  if (known === undefined) {
    known = { counts: new Map(), first: new Map(), at: new Map() };
    for (const characteristic of services.flatMap((service) => service.characteristics)) {
      countUuid(known.counts, characteristic.uuid);
      if (!known.first.has(characteristic.uuid)) known.first.set(characteristic.uuid, characteristic);
      known.at.set(characteristic.value_handle, characteristic);
      for (const { uuid } of characteristic.descriptors) countUuid(known.counts, uuid);
    }
    attributesOf.set(services, known);
  }
  return known;
}

/**
 * The describer of the log's entries over what the page knows of its devices. A device's name is remembered, so
 * that entries logged after it left the page still name it.
 */
export function entryAsides(facts: DeviceFacts): EntryDescriber {
  const names = new Map<string, string>();
  const nameOf = (id: string): string => {
    const device = facts.device(id);
    if (device === undefined) return names.get(id) ?? id;
    const name = logName(device);
    names.set(id, name);
    return name;
  };

  return (detail: EntryDetail): EntryAside & { kind?: EntryKind } => {
    const { device, uuid, value, handle, kind } = detail;
    if (device === undefined) return {};
    const aside: EntryAside & { kind?: EntryKind } = { deviceName: nameOf(device) };
    if (uuid === undefined) return aside;
    const services = facts.services(device);
    const known = services && attributes(services);
    if (handle !== undefined && (known?.counts.get(uuid) ?? 0) > 1) aside.shared = true;
    // The instance the entry names by its handle, else the first with its UUID.
    const at = handle === undefined ? undefined : known?.at.get(handle);
    const characteristic = at?.uuid === uuid ? at : known?.first.get(uuid);
    if (kind === "notification" && characteristic !== undefined) {
      aside.kind = pushedAs(characteristic.properties);
      aside.inferred = true;
    }
    if (value !== undefined) {
      const presentation =
        characteristic &&
        descriptorMeaning(characteristic.descriptors, facts.descriptorValues(device, characteristic.value_handle))
          .presentation;
      const decoded = decodedText(uuid, value, presentation);
      if (decoded !== undefined) aside.decoded = decoded;
    }
    return aside;
  };
}

// What the log shows beside an entry's message, worked out when the entry is logged: the device's name, the handle
// where a UUID is not enough, the decoded value, and whether a pushed value was a notification or an indication.
// The messages themselves stay as they are; these go into their own columns.
import type { BleDescriptor } from "../core/bridge";
import type { EntryDescriber } from "../core/core";
import type { EntryAside, EntryDetail, EntryKind } from "../core/logBook";
import type { BleCharProperties, BleDevice, BleService } from "../core/records";
import { descriptorMeaning } from "../gatt/descriptorMeaning";
import { type PresentationFormat, decodeValue } from "../gatt/valueDecoders";
import { hexToBytes } from "../lib/bytes";

/** What the page knows of a device while it is connected, or listed. */
export interface DeviceFacts {
  device(id: string): BleDevice | undefined;
  /** The services discovered on the device. */
  services(id: string): readonly BleService[] | undefined;
  /** The device's descriptors by characteristic UUID. */
  descriptors(id: string): Readonly<Record<string, readonly BleDescriptor[]>> | undefined;
  /** The descriptor values read so far of one characteristic, by descriptor UUID. */
  descriptorValues(id: string, charUuid: string): Readonly<Record<string, string>> | undefined;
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
  /** The properties of the first characteristic with a UUID. */
  properties: Map<string, BleCharProperties>;
}

function countUuid(counts: Map<string, number>, uuid: string): void {
  counts.set(uuid, (counts.get(uuid) ?? 0) + 1);
}

/**
 * A device's attributes by UUID, worked out once per discovery: notifications ask for every value, and the
 * services and descriptors are new objects only when they change.
 */
const attributesOf = new WeakMap<object, WeakMap<object, Attributes>>();

function attributes(
  services: readonly BleService[],
  descriptors: Readonly<Record<string, readonly BleDescriptor[]>>,
): Attributes {
  let byDescriptors = attributesOf.get(services);
  if (byDescriptors === undefined) attributesOf.set(services, (byDescriptors = new WeakMap()));
  let known = byDescriptors.get(descriptors);
  if (known === undefined) {
    known = { counts: new Map(), properties: new Map() };
    for (const characteristic of services.flatMap((service) => service.characteristics)) {
      countUuid(known.counts, characteristic.uuid);
      if (!known.properties.has(characteristic.uuid))
        known.properties.set(characteristic.uuid, characteristic.properties);
    }
    for (const list of Object.values(descriptors)) for (const { uuid } of list) countUuid(known.counts, uuid);
    byDescriptors.set(descriptors, known);
  }
  return known;
}

const kNoDescriptors: Readonly<Record<string, readonly BleDescriptor[]>> = {};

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
    const known = services && attributes(services, facts.descriptors(device) ?? kNoDescriptors);
    if (handle !== undefined && (known?.counts.get(uuid) ?? 0) > 1) aside.shared = true;
    const properties = known?.properties.get(uuid);
    if (kind === "notification" && properties !== undefined) {
      aside.kind = pushedAs(properties);
      aside.inferred = true;
    }
    if (value !== undefined) {
      const presentation = descriptorMeaning(facts.descriptorValues(device, uuid)).presentation;
      const decoded = decodedText(uuid, value, presentation);
      if (decoded !== undefined) aside.decoded = decoded;
    }
    return aside;
  };
}

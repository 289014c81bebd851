// What a characteristic's bytes mean, for the characteristics whose layout the Bluetooth assigned numbers fix and for
// any characteristic that describes itself with a Presentation Format descriptor. Every decoder is pure and total:
// a value too short or malformed for its layout decodes to kMalformed, never to an exception. The back end decodes the
// same way in C++ (libs/gattlink's value_decoders.cpp, for tessaly-cli); both pass tests/wire/value_decoders.json.

import assignedNumbers from "../../../../../libs/gattlink/data/assigned_numbers.json";
import { utf8Text } from "../lib/bytes";

export const kMalformed = "\u2014";

/** A decoded value: the line shown, and the number plotted when the value has one. */
export interface Decoded {
  text: string;
  number?: number;
}

/** The seven bytes of a Presentation Format descriptor (0x2904). */
export interface PresentationFormat {
  format: number;
  exponent: number;
  unit: number;
}

const malformed: Decoded = { text: kMalformed };

/** The 16-bit assigned number of a full Bluetooth base UUID, or undefined for a vendor UUID. */
export function assignedNumber(uuid: string): number | undefined {
  const match = /^0000([0-9a-f]{4})-0000-1000-8000-00805f9b34fb$/.exec(uuid.toLowerCase());
  return match?.[1] === undefined ? undefined : parseInt(match[1], 16);
}

/** A byte the caller has checked is there. */
function byte(bytes: Uint8Array, index: number): number {
  return bytes[index] ?? 0;
}

function view(bytes: Uint8Array): DataView {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function signExtend(value: number, bits: number): number {
  const sign = 2 ** (bits - 1);
  return value >= sign ? value - 2 ** bits : value;
}

/** An unsigned little-endian integer of up to 48 bits. */
function uintLE(bytes: Uint8Array, offset: number, size: number): number {
  let value = 0;
  for (let i = size - 1; i >= 0; i--) value = value * 256 + byte(bytes, offset + i);
  return value;
}

/** IEEE-11073 32-bit FLOAT: a signed 24-bit mantissa and a signed 8-bit exponent; undefined for the special values. */
export function medicalFloat32(raw: number): number | undefined {
  const mantissa = signExtend(raw & 0xffffff, 24);
  const exponent = signExtend((raw >>> 24) & 0xff, 8);
  if (mantissa >= 0x7ffffe || mantissa <= -0x7ffffe) return undefined;
  return roundTo(mantissa * 10 ** exponent, exponent);
}

/** IEEE-11073 16-bit SFLOAT: a signed 12-bit mantissa and a signed 4-bit exponent. */
export function medicalFloat16(raw: number): number | undefined {
  const mantissa = signExtend(raw & 0x0fff, 12);
  const exponent = signExtend((raw >>> 12) & 0x0f, 4);
  if (mantissa >= 0x07fe || mantissa <= -0x07fe) return undefined;
  return roundTo(mantissa * 10 ** exponent, exponent);
}

/** Removes the binary noise of a decimal scale: 215 × 10^-1 is 21.5, not 21.500000000000004. toFixed takes at most
 * 100 places; an exponent of -128 is a value of the format all the same. */
function roundTo(value: number, exponent: number): number {
  return exponent < 0 ? Number(value.toFixed(Math.min(-exponent, 100))) : value;
}

function formatNumber(value: number, exponent: number): string {
  return exponent < 0 ? value.toFixed(Math.min(-exponent, 20)) : String(value);
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

/** The seven-byte Date Time layout; undefined when any field is out of its range. */
function dateTime(bytes: Uint8Array, offset: number): string | undefined {
  const year = uintLE(bytes, offset, 2);
  const [month, day, hours, minutes, seconds] = [2, 3, 4, 5, 6].map((field) => byte(bytes, offset + field)) as [
    number,
    number,
    number,
    number,
    number,
  ];
  if (month > 12 || day > 31 || hours > 23 || minutes > 59 || seconds > 59) return undefined;
  const date = `${year === 0 ? "????" : year}-${month === 0 ? "??" : two(month)}-${day === 0 ? "??" : two(day)}`;
  return `${date} ${two(hours)}:${two(minutes)}:${two(seconds)}`;
}

const weekdays = ["", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];

function batteryLevel(bytes: Uint8Array): Decoded {
  if (bytes.length < 1 || byte(bytes, 0) > 100) return malformed;
  return { text: `${byte(bytes, 0)}%`, number: byte(bytes, 0) };
}

const contactTexts = ["", "", "no contact", "contact detected"];

function heartRate(bytes: Uint8Array): Decoded {
  if (bytes.length < 2) return malformed;
  const flags = byte(bytes, 0);
  const wide = (flags & 0x01) !== 0;
  let offset = 1;
  if (bytes.length < offset + (wide ? 2 : 1)) return malformed;
  const bpm = wide ? uintLE(bytes, offset, 2) : byte(bytes, offset);
  offset += wide ? 2 : 1;
  const parts = [`${bpm} bpm`];
  const contact = contactTexts[(flags >> 1) & 0x03];
  if (contact) parts.push(contact);
  if ((flags & 0x08) !== 0) {
    if (bytes.length < offset + 2) return malformed;
    parts.push(`${uintLE(bytes, offset, 2)} kJ`);
    offset += 2;
  }
  if ((flags & 0x10) !== 0) {
    const rest = bytes.length - offset;
    if (rest === 0 || rest % 2 !== 0) return malformed;
    const intervals: string[] = [];
    for (; offset < bytes.length; offset += 2)
      intervals.push(`${Math.round((uintLE(bytes, offset, 2) * 1000) / 1024)}`);
    parts.push(`RR ${intervals.join(", ")} ms`);
  }
  return { text: parts.join(", "), number: bpm };
}

function temperatureMeasurement(bytes: Uint8Array): Decoded {
  if (bytes.length < 5) return malformed;
  const flags = byte(bytes, 0);
  const value = medicalFloat32(view(bytes).getUint32(1, true));
  if (value === undefined) return malformed;
  const unit = (flags & 0x01) !== 0 ? "\u00b0F" : "\u00b0C";
  let text = `${value} ${unit}`;
  if ((flags & 0x02) !== 0) {
    const stamp = bytes.length >= 12 ? dateTime(bytes, 5) : undefined;
    if (stamp === undefined) return malformed;
    text += `, ${stamp}`;
  }
  return { text, number: value };
}

/** A string a device sent: its UTF-8 text without the NULs device strings are often padded with to a fixed length;
 * undefined when the bytes are not UTF-8. */
export function deviceString(bytes: Uint8Array): string | undefined {
  return utf8Text(bytes)?.replace(/\0+$/, "");
}

function utf8String(bytes: Uint8Array): Decoded {
  const text = deviceString(bytes);
  return text === undefined ? malformed : { text };
}

/** A table of data/assigned_numbers.json: hex assigned number → text. */
function numbered(table: Record<string, string>): Map<number, string> {
  return new Map(Object.entries(table).map(([number, text]) => [parseInt(number, 16), text]));
}

const appearanceCategories = numbered(assignedNumbers.appearance_categories);
const appearanceSubcategories = numbered(assignedNumbers.appearance_subcategories);
const unitSymbols = numbered(assignedNumbers.unit_symbols);
const sensorLocations = numbered(assignedNumbers.body_sensor_locations);
const formatNames = numbered(assignedNumbers.format_names);

function appearance(bytes: Uint8Array): Decoded {
  if (bytes.length < 2) return malformed;
  const value = uintLE(bytes, 0, 2);
  const named = appearanceSubcategories.get(value) ?? appearanceCategories.get(value >> 6);
  return { text: named ?? `Category ${value >> 6}, subcategory ${value & 0x3f}` };
}

const vendorSources: Record<number, string> = { 1: "Bluetooth SIG", 2: "USB" };

function hex16(value: number): string {
  return `0x${value.toString(16).toUpperCase().padStart(4, "0")}`;
}

function pnpId(bytes: Uint8Array): Decoded {
  if (bytes.length < 7) return malformed;
  const source = vendorSources[byte(bytes, 0)];
  if (source === undefined) return malformed;
  const vendor = uintLE(bytes, 1, 2);
  const product = uintLE(bytes, 3, 2);
  const version = uintLE(bytes, 5, 2);
  return { text: `${source} vendor ${hex16(vendor)}, product ${hex16(product)}, version ${hex16(version)}` };
}

function currentTime(bytes: Uint8Array): Decoded {
  if (bytes.length < 10) return malformed;
  const stamp = dateTime(bytes, 0);
  const weekday = weekdays[byte(bytes, 7)];
  if (stamp === undefined || weekday === undefined) return malformed;
  return { text: weekday === "" ? stamp : `${weekday} ${stamp}` };
}

function bodySensorLocation(bytes: Uint8Array): Decoded {
  if (bytes.length < 1) return malformed;
  const location = byte(bytes, 0);
  return { text: sensorLocations.get(location) ?? `Reserved (${location})` };
}

/** Decoders by 16-bit assigned number. */
const byAssignedNumber = new Map<number, (bytes: Uint8Array) => Decoded>([
  [0x2a00, utf8String],
  [0x2a01, appearance],
  [0x2a19, batteryLevel],
  [0x2a1c, temperatureMeasurement],
  [0x2a2b, currentTime],
  [0x2a37, heartRate],
  [0x2a38, bodySensorLocation],
  [0x2a24, utf8String],
  [0x2a25, utf8String],
  [0x2a26, utf8String],
  [0x2a27, utf8String],
  [0x2a28, utf8String],
  [0x2a29, utf8String],
  [0x2a50, pnpId],
]);

/**
 * A Presentation Format descriptor's value in words: "sint16 × 10^-1, Celsius temperature (degree Celsius)".
 * `unitName` names a unit by its 16-bit assigned number, where the names know it.
 */
export function describePresentationFormat(bytes: Uint8Array, unitName: (unit: number) => string | undefined): string {
  const presentation = parsePresentationFormat(bytes);
  if (presentation === undefined) return kMalformed;
  const { format, exponent, unit } = presentation;
  const type = formatNames.get(format) ?? `format ${hex8(format)}`;
  const scaled = exponent === 0 ? type : `${type} × 10^${exponent}`;
  if (unit === 0x2700) return `${scaled}, unitless`;
  return `${scaled}, ${unitName(unit) ?? `unit ${hex16(unit)}`}`;
}

function hex8(value: number): string {
  return `0x${value.toString(16).toUpperCase().padStart(2, "0")}`;
}

/** The seven bytes of a Presentation Format descriptor, or undefined when they are fewer. */
export function parsePresentationFormat(bytes: Uint8Array): PresentationFormat | undefined {
  if (bytes.length < 7) return undefined;
  return { format: byte(bytes, 0), exponent: signExtend(byte(bytes, 1), 8), unit: uintLE(bytes, 2, 2) };
}

/** Integer formats: format code → [size in bytes, signed]. */
const integerFormats = new Map<number, [number, boolean]>([
  [0x04, [1, false]],
  [0x06, [2, false]],
  [0x07, [3, false]],
  [0x08, [4, false]],
  [0x09, [6, false]],
  [0x0c, [1, true]],
  [0x0e, [2, true]],
  [0x0f, [3, true]],
  [0x10, [4, true]],
  [0x11, [6, true]],
]);

function presented(bytes: Uint8Array, presentation: PresentationFormat): Decoded | undefined {
  const { format, exponent, unit } = presentation;
  const symbol = unitSymbols.get(unit);
  const withUnit = (text: string) => (symbol === undefined ? text : `${text} ${symbol}`);
  if (format === 0x01) return bytes.length < 1 ? malformed : { text: byte(bytes, 0) & 1 ? "true" : "false" };
  if (format === 0x19) return utf8String(bytes);
  const integer = integerFormats.get(format);
  if (integer) {
    const [size, signed] = integer;
    if (bytes.length < size) return malformed;
    const raw = signed ? signExtend(uintLE(bytes, 0, size), size * 8) : uintLE(bytes, 0, size);
    const value = roundTo(raw * 10 ** exponent, exponent);
    return { text: withUnit(formatNumber(value, exponent)), number: value };
  }
  if (format === 0x14 || format === 0x15) {
    const size = format === 0x14 ? 4 : 8;
    if (bytes.length < size) return malformed;
    const value = size === 4 ? view(bytes).getFloat32(0, true) : view(bytes).getFloat64(0, true);
    if (!Number.isFinite(value)) return malformed;
    const shown = Number(value.toPrecision(7));
    return { text: withUnit(String(shown)), number: shown };
  }
  if (format === 0x16 || format === 0x17) {
    const size = format === 0x16 ? 2 : 4;
    if (bytes.length < size) return malformed;
    const value = size === 2 ? medicalFloat16(uintLE(bytes, 0, 2)) : medicalFloat32(view(bytes).getUint32(0, true));
    return value === undefined ? malformed : { text: withUnit(String(value)), number: value };
  }
  return undefined;
}

/**
 * The decoded line of a characteristic's value, or undefined when no decoder applies. A Presentation Format
 * descriptor the page understands wins over the assigned number's layout.
 */
export function decodeValue(uuid: string, bytes: Uint8Array, presentation?: PresentationFormat): Decoded | undefined {
  if (presentation) {
    const decoded = presented(bytes, presentation);
    if (decoded) return decoded;
  }
  const number = assignedNumber(uuid);
  const decoder = number === undefined ? undefined : byAssignedNumber.get(number);
  return decoder?.(bytes);
}

/**
 * Names for UUIDs: the Bluetooth SIG and vendor table the back end ships ("standard") and the user's own ("user"),
 * as get_uuid_names answers them, and which name the page shows beside a UUID.
 *
 * A user's name wins over the characteristic's User Description (descriptor 0x2901) text, which wins over the
 * standard name. Keys are the 36-character lower-case UUID text; lookups accept any case, the braced and URN forms,
 * the 32-digit form and the short 16- and 32-bit forms ("180d", "0x2A37", "0000180d") on the Bluetooth base UUID.
 */

export interface UuidNames {
  standard: ReadonlyMap<string, string>;
  user: ReadonlyMap<string, string>;
}

export type UuidNameSource = "user" | "description" | "standard";

export interface UuidName {
  name: string;
  source: UuidNameSource;
}

/** Before get_uuid_names has answered: no names at all. */
export const noUuidNames: UuidNames = { standard: new Map(), user: new Map() };

const BASE_TAIL = "-0000-1000-8000-00805f9b34fb";
const SHORT = /^(?:0x)?([0-9a-f]{4}|[0-9a-f]{8})$/;
const DIGITS = /^[0-9a-f]{32}$/;
// What the back end counts as an all-blank name: ASCII white space only.
const BLANK = /^[ \t\n\v\f\r]*$/;

/** The 36-character lower-case form of a UUID text, or undefined for a text that is no UUID. */
export function canonicalUuid(text: string): string | undefined {
  let digits = text.trim().toLowerCase();
  const short = SHORT.exec(digits);
  if (short) return `${short[1]!.padStart(8, "0")}${BASE_TAIL}`;
  if (digits.startsWith("urn:uuid:")) digits = digits.slice("urn:uuid:".length);
  else if (digits.startsWith("{") && digits.endsWith("}")) digits = digits.slice(1, -1);
  if (digits.length === 36) {
    if ([8, 13, 18, 23].some((at) => digits[at] !== "-")) return undefined;
    digits = digits.replaceAll("-", "");
  }
  if (!DIGITS.test(digits)) return undefined;
  const groups = [
    digits.slice(0, 8),
    digits.slice(8, 12),
    digits.slice(12, 16),
    digits.slice(16, 20),
    digits.slice(20),
  ];
  return groups.join("-");
}

/** The text a device gives as its User Description, without surrounding blanks and C-string terminators. */
function descriptionText(text: string | null | undefined): string | undefined {
  const trimmed = text?.replace(/^[\s\0]+|[\s\0]+$/g, "");
  return trimmed ? trimmed : undefined;
}

/**
 * The name to show beside `uuid` and where it comes from, or undefined when nothing names it. `userDescription` is
 * the characteristic's User Description text when the page has read it.
 */
export function uuidName(names: UuidNames, uuid: string, userDescription?: string | null): UuidName | undefined {
  const key = canonicalUuid(uuid);
  const user = key === undefined ? undefined : names.user.get(key);
  if (user !== undefined) return { name: user, source: "user" };
  const description = descriptionText(userDescription);
  if (description !== undefined) return { name: description, source: "description" };
  const standard = key === undefined ? undefined : names.standard.get(key);
  if (standard !== undefined) return { name: standard, source: "standard" };
  return undefined;
}

/**
 * The names after set_uuid_name {uuid, name} succeeded, as the back end keeps them: a blank name removes the user's
 * name. `names` itself is left as it was; a text that is no UUID changes nothing.
 */
export function withUserName(names: UuidNames, uuid: string, name: string): UuidNames {
  const key = canonicalUuid(uuid);
  if (key === undefined) return names;
  const user = new Map(names.user);
  if (BLANK.test(name)) user.delete(key);
  else user.set(key, name);
  return { standard: names.standard, user };
}

function nameMap(value: unknown): Map<string, string> | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const map = new Map<string, string>();
  for (const [uuid, name] of Object.entries(value)) {
    const key = canonicalUuid(uuid);
    if (key === undefined || typeof name !== "string") return undefined;
    map.set(key, name);
  }
  return map;
}

/** Narrows get_uuid_names's reply {"standard": {uuid: name}, "user": {uuid: name}}. */
export function decodeUuidNames(value: unknown): UuidNames | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { standard, user } = value as Record<string, unknown>;
  const standardMap = nameMap(standard);
  const userMap = nameMap(user);
  if (standardMap === undefined || userMap === undefined) return undefined;
  return { standard: standardMap, user: userMap };
}

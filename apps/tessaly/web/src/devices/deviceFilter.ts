import type { BleDeviceSummary } from "./advertising";
import type { BleDevice } from "../core/records";

/** A device that has not advertised for this long is stale: dimmed, or hidden on request. */
export const kStaleAfterMs = 30_000;

/** What the user asked the device table to show. */
export interface DeviceFilter {
  /** Words that must all occur in the name, address, company, or advertised service names or UUIDs (any case). */
  text: string;
  /** Rows below this RSSI are hidden; null shows every RSSI. */
  minRssi: number | null;
  namedOnly: boolean;
  hideStale: boolean;
}

export const kNoFilter: DeviceFilter = { text: "", minRssi: null, namedOnly: false, hideStale: false };

/** A device with what the filter compares. */
export interface FilterableDevice {
  readonly device: BleDevice;
  /** Name, address, id, companies, services and their UUIDs, lower-cased, one per line. */
  readonly matchKey: string;
  /** matchCharsOf(matchKey), kept with the key. */
  readonly matchChars: number;
  /** undefined when the back end does not say (a plain device list); null for a cached device not seen this run. */
  readonly lastSeen: number | null | undefined;
}

function summaryOf(device: BleDevice | BleDeviceSummary): BleDeviceSummary | undefined {
  return "companies" in device ? device : undefined;
}

export function matchKeyOf(device: BleDevice | BleDeviceSummary): string {
  const summary = summaryOf(device);
  let key = `${device.name}\n${device.address}\n${device.id}`;
  for (const company of summary?.companies ?? []) key += `\n${company}`;
  for (const service of summary?.services ?? []) key += `\n${service}`;
  // A Bluetooth SIG UUID holds its 16-bit number: "180d" finds 0000180d-0000-1000-8000-00805f9b34fb.
  for (const uuid of summary?.service_uuids ?? []) key += `\n${uuid}`;
  return key.toLowerCase();
}

/**
 * Which characters a lower-cased text holds, one bit each for a to z, one for each pair of digits, one for anything
 * else: an entry whose bits lack one of a word's is passed over without a search, and a one-letter word is found by
 * its bit alone.
 */
export function matchCharsOf(text: string): number {
  let chars = 0;
  for (let index = 0; index < text.length; index++) chars |= charBit(text.charCodeAt(index));
  return chars;
}

function charBit(code: number): number {
  if (code >= 97 && code <= 122) return 1 << (code - 97);
  if (code >= 48 && code <= 57) return 1 << (26 + ((code - 48) >> 1));
  return 1 << 31;
}

/** A word of the filter text: what an entry's characters must include, and whether that alone finds it. */
interface Term {
  text: string;
  chars: number;
  byCharsAlone: boolean;
}

function termOf(text: string): Term {
  const code = text.charCodeAt(0);
  return { text, chars: matchCharsOf(text), byCharsAlone: text.length === 1 && code >= 97 && code <= 122 };
}

export function lastSeenOf(device: BleDevice | BleDeviceSummary): number | null | undefined {
  return summaryOf(device)?.last_seen;
}

function sameTexts(a: readonly string[] | undefined, b: readonly string[] | undefined): boolean {
  if (a === b) return true;
  if (a === undefined || b === undefined || a.length !== b.length) return false;
  return a.every((text, index) => text === b[index]);
}

/** Whether two records of one device match the same filter words (in the crowd, mostly only the RSSI moves). */
export function sameWords(a: BleDevice | BleDeviceSummary, b: BleDevice | BleDeviceSummary): boolean {
  if (a.name !== b.name || a.address !== b.address || a.id !== b.id) return false;
  const [x, y] = [summaryOf(a), summaryOf(b)];
  return (
    sameTexts(x?.companies, y?.companies) &&
    sameTexts(x?.services, y?.services) &&
    sameTexts(x?.service_uuids, y?.service_uuids)
  );
}

/** Stale: not advertised for 30 s, or not at all this run. A device the back end gives no time for never is. */
export function isStale(lastSeen: number | null | undefined, now: number): boolean {
  if (lastSeen === undefined) return false;
  return lastSeen === null || now - lastSeen >= kStaleAfterMs;
}

export function isFiltering(filter: DeviceFilter): boolean {
  return filter.text.trim() !== "" || filter.minRssi !== null || filter.namedOnly || filter.hideStale;
}

/** The entries the filter lets through, in their order; the same array when nothing is filtered. */
export function applyFilter<T extends FilterableDevice>(entries: readonly T[], filter: DeviceFilter, now: number) {
  if (!isFiltering(filter)) return entries;
  const terms = filter.text
    .toLowerCase()
    .split(/\s+/)
    .filter((term) => term !== "")
    .map(termOf);
  let chars = 0;
  for (const term of terms) chars |= term.chars;
  const { minRssi, namedOnly, hideStale } = filter;
  // Plain loops: the first keystroke in the filter runs this over thousands of devices before the engine has
  // compiled it.
  const shown: T[] = [];
  for (let index = 0; index < entries.length; index++) {
    const entry = entries[index] as T;
    const { device } = entry;
    if (minRssi !== null && device.rssi < minRssi) continue;
    if (namedOnly && device.name === "") continue;
    if (hideStale && isStale(entry.lastSeen, now)) continue;
    if ((entry.matchChars & chars) !== chars) continue;
    if (matchesEvery(entry.matchKey, terms)) shown.push(entry);
  }
  return shown;
}

function matchesEvery(key: string, terms: readonly Term[]): boolean {
  for (let index = 0; index < terms.length; index++) {
    const term = terms[index] as Term;
    if (!term.byCharsAlone && !key.includes(term.text)) return false;
  }
  return true;
}

/** "Showing 12 of 5000". */
export function shownText(shown: number, total: number): string {
  return `Showing ${shown} of ${total}`;
}

/** How long ago a stale device last advertised: "seen 45 s ago", "seen 3 min ago", "not seen since start". */
export function lastSeenText(lastSeen: number | null, now: number): string {
  if (lastSeen === null) return "not seen since start";
  const seconds = Math.max(0, Math.floor((now - lastSeen) / 1000));
  if (seconds < 120) return `seen ${seconds} s ago`;
  const minutes = Math.floor(seconds / 60);
  return minutes < 120 ? `seen ${minutes} min ago` : `seen ${Math.floor(minutes / 60)} h ago`;
}

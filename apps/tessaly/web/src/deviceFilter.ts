import type { DeviceSummary } from "./advertising";
import type { BleDevice } from "./records";

/** A device that has not advertised for this long is stale: dimmed, or hidden on request. */
export const kStaleAfterMs = 30_000;

/** What the user asked the device table to show. */
export interface DeviceFilter {
  /** Words that must all occur in the name, address, company or advertised service names (any case). */
  text: string;
  /** Rows below this RSSI are hidden; null shows every RSSI. */
  minRssi: number | null;
  namedOnly: boolean;
  hideStale: boolean;
}

export const kNoFilter: DeviceFilter = { text: "", minRssi: null, namedOnly: false, hideStale: false };

/**
 * A device with what the filter compares, worked out once per device change rather than once per keystroke:
 * matching 5,000 devices then costs a few string searches each.
 */
export interface FilterableDevice {
  device: BleDevice;
  /** Name, address, companies and services, lower-cased, one per line. */
  matchKey: string;
  /** undefined when the back end does not say (a plain device list); null for a cached device not seen this run. */
  lastSeen: number | null | undefined;
}

export function filterable(device: BleDevice | DeviceSummary): FilterableDevice {
  const summary = "companies" in device ? device : undefined;
  const words = [device.name, device.address, device.id, ...(summary?.companies ?? []), ...(summary?.services ?? [])];
  return { device, matchKey: words.join("\n").toLowerCase(), lastSeen: summary?.last_seen };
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
    .filter((term) => term !== "");
  const { minRssi, namedOnly, hideStale } = filter;
  return entries.filter(
    (entry) =>
      (minRssi === null || entry.device.rssi >= minRssi) &&
      (!namedOnly || entry.device.name !== "") &&
      (!hideStale || !isStale(entry.lastSeen, now)) &&
      terms.every((term) => entry.matchKey.includes(term)),
  );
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

import type { Direction, LogEntry } from "../core/logBook";

/** What the log panel shows: one direction or all, one device or all, and the entries holding a text. */
export interface LogFilter {
  direction: Direction | null;
  /** A device's id. */
  device: string | null;
  /** Matched without regard to case in the message, the UUID and the value; blank matches everything. */
  search: string;
}

export const kShowAll: LogFilter = { direction: null, device: null, search: "" };

/** A filter that leaves entries out; "All" with no device and no search shows the log as it is. */
export function filters(filter: LogFilter): boolean {
  return filter.direction !== null || filter.device !== null || filter.search.trim() !== "";
}

function matcher(filter: LogFilter): (entry: LogEntry) => boolean {
  const { direction, device } = filter;
  const needle = filter.search.trim().toLowerCase();
  return (entry) =>
    (direction === null || entry.direction === direction) &&
    (device === null || entry.device === device) &&
    (needle === "" ||
      entry.message.toLowerCase().includes(needle) ||
      (entry.uuid?.toLowerCase().includes(needle) ?? false) ||
      (entry.value?.toLowerCase().includes(needle) ?? false));
}

/** The entries a filter shows, and how many it leaves out. */
export interface FilteredLog {
  matching: readonly LogEntry[];
  /** Entries the filter leaves out of the ones it looks at. */
  hidden: number;
}

/**
 * The entries of the log that `filter` matches, oldest first. Without a filter the log is shown as it is; a filter
 * also looks at the errors and link steps the log's cap removed (`kept`, all older than the log's entries), so that a
 * flood of other entries does not take them from a filtered view.
 */
export function filterLog(log: readonly LogEntry[], kept: readonly LogEntry[], filter: LogFilter): FilteredLog {
  if (!filters(filter)) return { matching: log, hidden: 0 };
  const matches = matcher(filter);
  const matching = kept.filter(matches).concat(log.filter(matches));
  return { matching, hidden: kept.length + log.length - matching.length };
}

/** A device an entry is about, as the device filter offers it. */
export interface LoggedDevice {
  id: string;
  name: string;
}

/** The devices the entries are about, in the order the log first names them; each by its latest name. */
export function loggedDevices(entries: readonly LogEntry[]): LoggedDevice[] {
  const names = new Map<string, string>();
  for (const { device, deviceName } of entries) {
    if (device !== undefined && (deviceName !== undefined || !names.has(device)))
      names.set(device, deviceName ?? device);
  }
  return [...names].map(([id, name]) => ({ id, name }));
}

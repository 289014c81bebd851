import type { Direction, LogEntry } from "../core/logBook";
import { formatTime } from "../lib/time";

/** The label each direction shows; theme.css colours it (.log-tx, .log-rx, .log-info, .log-error). */
export const directionStyles: Record<Direction, { label: string }> = {
  tx: { label: "TX" },
  rx: { label: "RX" },
  info: { label: "\u2500\u2500" },
  error: { label: "\u2717" },
};

/** The text of one line as it is copied: time, label and message separated by blanks. */
export function lineText(entry: LogEntry): string {
  return `${formatTime(entry.timestamp)} ${directionStyles[entry.direction].label} ${entry.message}`;
}

/** Entries of one direction, or all of them without a filter. */
export function matchingEntries(entries: readonly LogEntry[], filter: Direction | null): readonly LogEntry[] {
  return filter === null ? entries : entries.filter((entry) => entry.direction === filter);
}

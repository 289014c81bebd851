import { formatTime } from "./time";

export type Direction = "tx" | "rx" | "info" | "error";

export interface LogEntry {
  timestamp: number;
  direction: Direction;
  message: string;
}

export const directionStyles: Record<Direction, { label: string; color: string }> = {
  tx: { label: "TX", color: "var(--accent)" },
  rx: { label: "RX", color: "var(--success)" },
  info: { label: "\u2500\u2500", color: "var(--text-muted)" },
  error: { label: "\u2717", color: "var(--danger)" },
};

/** The text of one line as it is copied: time, label and message separated by blanks. */
export function lineText(entry: LogEntry): string {
  return `${formatTime(entry.timestamp)} ${directionStyles[entry.direction].label} ${entry.message}`;
}

/** Entries of one direction, or all of them without a filter. */
export function matchingEntries(entries: readonly LogEntry[], filter: Direction | null): readonly LogEntry[] {
  return filter === null ? entries : entries.filter((entry) => entry.direction === filter);
}

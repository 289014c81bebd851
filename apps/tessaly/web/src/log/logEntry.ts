import type { NextStep } from "./nextSteps";
import { formatTime } from "../lib/time";

export type Direction = "tx" | "rx" | "info" | "error";

export interface LogEntry {
  timestamp: number;
  direction: Direction;
  message: string;
  /** What the user can do about an error (offered beside it); never part of its text. */
  next?: NextStep;
}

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

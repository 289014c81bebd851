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
export function lineText(entry: Pick<LogEntry, "timestamp" | "direction" | "message">): string {
  return `${formatTime(entry.timestamp)} ${directionStyles[entry.direction].label} ${entry.message}`;
}

/** An attribute handle as the log writes it: 0x000B. */
export function handleText(handle: number): string {
  return `0x${handle.toString(16).toUpperCase().padStart(4, "0")}`;
}

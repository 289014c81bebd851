import type { LogEntry } from "../core/logBook";
import { directionStyles } from "./logEntry";
import { formatTimeMs } from "../lib/time";

function quoted(field: string): string {
  return `"${field.replaceAll('"', '""')}"`;
}

/**
 * The log as CSV text: a header and one record per entry, lines joined by a line feed with none after the last.
 * Only the message is quoted; the time and the label never contain a comma or a quote.
 */
export function buildCsv(entries: readonly Pick<LogEntry, "timestamp" | "direction" | "message">[]): string {
  const lines = ["Timestamp,Direction,Message"];
  for (const entry of entries) {
    lines.push(`${formatTimeMs(entry.timestamp)},${directionStyles[entry.direction].label},${quoted(entry.message)}`);
  }
  return lines.join("\n");
}

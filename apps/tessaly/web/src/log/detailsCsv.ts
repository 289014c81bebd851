// The export with details: every entry with its date, device, handle, UUID, value and decoded value beside the
// message, as RFC 4180 CSV (records ended by CRLF, a field quoted when it holds a comma, a quote, CR or LF).
import type { Direction, LogEntry } from "../core/logBook";
import { formatIsoLocal } from "../lib/time";
import { handleText } from "./logEntry";

const kHeader = ["Time", "Device", "Handle", "UUID", "Direction", "Value", "Decoded", "Message"];

/** The direction as a word, as the log's filters name it. */
const directionWords: Record<Direction, string> = { tx: "TX", rx: "RX", info: "Info", error: "Error" };

function field(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

function record(fields: readonly string[]): string {
  return `${fields.map(field).join(",")}\r\n`;
}

/** The entries as the export with details writes them: a header and one record per entry, oldest first. */
export function buildDetailsCsv(entries: readonly LogEntry[]): string {
  let text = record(kHeader);
  for (const entry of entries) {
    text += record([
      formatIsoLocal(entry.timestamp),
      entry.deviceName ?? entry.device ?? "",
      entry.handle === undefined ? "" : handleText(entry.handle),
      entry.uuid ?? "",
      directionWords[entry.direction],
      entry.value ?? "",
      entry.decoded ?? "",
      entry.message,
    ]);
  }
  return text;
}

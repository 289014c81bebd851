// The session recording as the page sees it: the back end's status, the page's own entries on their way to the
// recorder, and the texts the log panel shows.
import type { Decoder } from "../core/records";
import type { OwnEntry } from "../core/core";

/** What start_recording, stop_recording and get_recording_status answer. */
export interface RecordingStatus {
  recording: boolean;
  /** Whole entries in the file so far. */
  entries: number;
  /** The file's size in bytes. */
  bytes: number;
  /** The running or the last recording's file; null before the first. */
  file: string | null;
  /** Why the last recording stopped by itself (a full disk), else null. */
  error: string | null;
}

export const kNotRecording: RecordingStatus = { recording: false, entries: 0, bytes: 0, file: null, error: null };

/** A log entry of the page's own as record_entries takes it; notifications reach the recorder without the page. */
export type RecordedEntry = OwnEntry;

function count(value: unknown): number | undefined {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : undefined;
}

function textOrNull(value: unknown): string | null | undefined {
  return value === null || typeof value === "string" ? value : undefined;
}

export const decodeRecordingStatus: Decoder<RecordingStatus> = (value) => {
  if (typeof value !== "object" || value === null) return undefined;
  const o = value as Record<string, unknown>;
  const entries = count(o.entries);
  const bytes = count(o.bytes);
  const file = textOrNull(o.file);
  const error = textOrNull(o.error);
  if (typeof o.recording !== "boolean" || entries === undefined || bytes === undefined) return undefined;
  if (file === undefined || error === undefined) return undefined;
  return { recording: o.recording, entries, bytes, file, error };
};

export const decodeCount: Decoder<number> = count;

export const decodeExportedFile: Decoder<{ file: string }> = (value) => {
  if (typeof value !== "object" || value === null) return undefined;
  const { file } = value as Record<string, unknown>;
  return typeof file === "string" ? { file } : undefined;
};

/** "1,234 entries · 56.7 KB" */
export function recordingProgress({ entries, bytes }: RecordingStatus): string {
  const noun = entries === 1 ? "entry" : "entries";
  return `${entries.toLocaleString("en-US")} ${noun} \u00b7 ${byteSize(bytes)}`;
}

/** Sizes as a file manager shows them: 512 B, 56.7 KB, 1.2 MB, 3.4 GB (powers of 1000). */
export function byteSize(bytes: number): string {
  if (bytes < 1000) return `${bytes} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 999.95 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

/**
 * Sends the page's entries to the recorder one batch at a time, so they reach it in the order they were logged:
 * whatever is logged while a batch is on its way goes in the next one.
 */
export class EntryShipper {
  private pending: RecordedEntry[] = [];
  private sending: Promise<void> | null = null;

  constructor(private readonly send: (entries: RecordedEntry[]) => Promise<unknown>) {}

  add(entry: RecordedEntry): void {
    this.pending.push(entry);
    this.sending ??= this.sendAll();
  }

  /** Resolves once every entry added so far has been sent (or failed to be). */
  drained(): Promise<void> {
    return this.sending ?? Promise.resolve();
  }

  private async sendAll(): Promise<void> {
    while (this.pending.length > 0) {
      const batch = this.pending;
      this.pending = [];
      await this.send(batch).catch(() => undefined);
    }
    this.sending = null;
  }
}

import type { Direction, LogEntry } from "./lib/logEntry";

/** The most entries the view keeps; the oldest go first. */
export const kLogCapacity = 500;

/** The communication log, oldest first, capped at kLogCapacity entries. */
export class LogBook {
  private entries: LogEntry[] = [];

  add(direction: Direction, message: string, timestamp: number): void {
    this.entries.push({ timestamp, direction, message });
    if (this.entries.length > kLogCapacity) this.entries.shift();
  }

  clear(): void {
    this.entries = [];
  }

  snapshot(): readonly LogEntry[] {
    return this.entries.slice();
  }
}

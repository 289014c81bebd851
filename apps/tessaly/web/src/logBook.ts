import type { Direction, LogEntry } from "./lib/logEntry";

/** The most entries the view keeps; the oldest go first. */
export const kLogCapacity = 500;

/**
 * The communication log, oldest first, capped at kLogCapacity entries.
 *
 * A ring: adding an entry stores it over the oldest one once the book is full, so a flood of entries costs one
 * object each and nothing that grows with the book. Only a snapshot copies the book, once per published frame.
 */
export class LogBook {
  private readonly ring: LogEntry[] = [];
  private oldest = 0;

  add(direction: Direction, message: string, timestamp: number): void {
    const entry: LogEntry = { timestamp, direction, message };
    if (this.ring.length < kLogCapacity) {
      this.ring.push(entry);
      return;
    }
    this.ring[this.oldest] = entry;
    this.oldest = this.oldest + 1 === kLogCapacity ? 0 : this.oldest + 1;
  }

  clear(): void {
    this.ring.length = 0;
    this.oldest = 0;
  }

  snapshot(): readonly LogEntry[] {
    if (this.oldest === 0) return this.ring.slice();
    return this.ring.slice(this.oldest).concat(this.ring.slice(0, this.oldest));
  }
}

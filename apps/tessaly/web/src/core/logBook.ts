export type Direction = "tx" | "rx" | "info" | "error";

/** "turn-on": the adapter is off; "reconnect": the link is down; "wait": the same operation is running; "pair": the
 * device wants authentication. */
export type NextStep = "turn-on" | "reconnect" | "wait" | "pair";

export interface LogEntry {
  timestamp: number;
  direction: Direction;
  message: string;
  /** What the user can do about an error (offered beside it); never part of its text. */
  next?: NextStep;
}

/** The device, characteristic and value an entry of the page's own is about, where it is about one. */
export interface EntryDetail {
  device?: string;
  uuid?: string;
  value?: string;
}

/** The most entries the log keeps, and so the most lines its panel draws; the oldest go first. */
export const kLogCapacity = 500;
/** How far back from the newest entry a next step looks for its error. */
const kAnnotateReach = 50;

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

  /**
   * Gives the newest of the recent entries that `matches` a next step, as a new entry object (the log's lines are
   * drawn by entry). False when no recent entry matches.
   */
  annotate(matches: (entry: LogEntry) => boolean, next: NextStep): boolean {
    const size = this.ring.length;
    for (let back = 1; back <= Math.min(size, kAnnotateReach); back++) {
      const index = (this.oldest - back + size) % size;
      const entry = this.ring[index];
      if (entry === undefined || !matches(entry)) continue;
      this.ring[index] = { ...entry, next };
      return true;
    }
    return false;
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

export type Direction = "tx" | "rx" | "info" | "error";

/** "turn-on": the adapter is off; "reconnect": the link is down; "wait": the same operation is running; "pair": the
 * device wants authentication. */
export type NextStep = "turn-on" | "reconnect" | "wait" | "pair";

/**
 * What happened, where the message alone does not say it: a write with response ("write-request") or without
 * ("write-command"), a value the device pushed as a notification or an indication, and the link and pairing steps.
 */
export type EntryKind =
  | "write-request"
  | "write-command"
  | "notification"
  | "indication"
  | "connect"
  | "reconnect"
  | "disconnect"
  | "pair"
  | "forget";

/** The device, attribute and value an entry is about, where it is about one, and what happened. */
export interface EntryDetail {
  /** The device's id. */
  device?: string;
  uuid?: string;
  /** The attribute's handle, where the entry names one instance of its UUID. */
  handle?: number;
  /** The value as hex text. */
  value?: string;
  kind?: EntryKind;
}

/** What the log knew beside an entry's message when it was logged. */
export interface EntryAside {
  /** The device as the log names it: its name, or its address when it has none. */
  deviceName?: string;
  /** The value as the characteristic's decoder reads it. */
  decoded?: string;
  /** Several attributes of the device hold the entry's UUID: only the handle tells which one it was. */
  shared?: boolean;
  /** `kind` was told from the characteristic's properties: the back end does not say it. */
  inferred?: boolean;
}

export interface LogEntry extends EntryDetail, EntryAside {
  /** The entry's place in the log: one more than the entry before, never used again, also not after a Clear. */
  seq: number;
  timestamp: number;
  direction: Direction;
  message: string;
  /** What the user can do about an error (offered beside it); never part of its text. */
  next?: NextStep;
}

/** The most entries the log keeps, and so the most lines its panel draws; the oldest go first. */
export const kLogCapacity = 500;
/** The most errors, connects and disconnects kept beside the log for when its cap has removed them. */
export const kKeptCapacity = 100;
/** How far back from the newest entry a next step looks for its error. */
const kAnnotateReach = 50;

const kKeptKinds: ReadonlySet<EntryKind | undefined> = new Set<EntryKind>([
  "connect",
  "reconnect",
  "disconnect",
  "pair",
  "forget",
]);

/** Errors and the steps of a device's link survive a flood of other entries. */
function kept(entry: LogEntry): boolean {
  return entry.direction === "error" || kKeptKinds.has(entry.kind);
}

/**
 * Entries in a ring, oldest first: adding one stores it over the oldest once the ring is full, so a flood costs one
 * object each and nothing that grows with the ring.
 */
class Ring {
  private readonly items: LogEntry[] = [];
  private oldest = 0;

  constructor(private readonly capacity: number) {}

  add(entry: LogEntry): void {
    if (this.items.length < this.capacity) {
      this.items.push(entry);
      return;
    }
    this.items[this.oldest] = entry;
    this.oldest = this.oldest + 1 === this.capacity ? 0 : this.oldest + 1;
  }

  get size(): number {
    return this.items.length;
  }

  /** The entry `back` places before the end (1: the newest). */
  fromEnd(back: number): LogEntry | undefined {
    const size = this.items.length;
    return back > size ? undefined : this.items[(this.oldest - back + size) % size];
  }

  replaceFromEnd(back: number, entry: LogEntry): void {
    const size = this.items.length;
    this.items[(this.oldest - back + size) % size] = entry;
  }

  clear(): void {
    this.items.length = 0;
    this.oldest = 0;
  }

  list(): LogEntry[] {
    if (this.oldest === 0) return this.items.slice();
    return this.items.slice(this.oldest).concat(this.items.slice(0, this.oldest));
  }
}

/**
 * The communication log, oldest first, capped at kLogCapacity entries; beside it the newest kKeptCapacity errors and
 * link steps, which a flood of other entries pushes out of the log but not out of this ring. Only a snapshot copies
 * the rings, once per published frame.
 */
export class LogBook {
  private readonly ring = new Ring(kLogCapacity);
  private readonly keptRing = new Ring(kKeptCapacity);
  private nextSeq = 0;
  /** Counts the changes of the kept ring, so that an unchanged ring gives the same list. */
  private keptVersion = 0;
  private keptBeforeList: { version: number; length: number; list: readonly LogEntry[] } = {
    version: 0,
    length: 0,
    list: [],
  };

  /** Stores an entry made of what `make` is given, its place in the log and the time. */
  add(make: (seq: number) => LogEntry): LogEntry {
    const entry = make(this.nextSeq++);
    this.ring.add(entry);
    if (kept(entry)) {
      this.keptRing.add(entry);
      this.keptVersion++;
    }
    return entry;
  }

  /**
   * Gives the newest of the recent entries that `matches` a next step, as a new entry object (the log's lines are
   * drawn by entry). False when no recent entry matches.
   */
  annotate(matches: (entry: LogEntry) => boolean, next: NextStep): boolean {
    for (let back = 1; back <= Math.min(this.ring.size, kAnnotateReach); back++) {
      const entry = this.ring.fromEnd(back);
      if (entry === undefined || !matches(entry)) continue;
      const annotated = { ...entry, next };
      this.ring.replaceFromEnd(back, annotated);
      for (let keptBack = 1; keptBack <= this.keptRing.size; keptBack++) {
        if (this.keptRing.fromEnd(keptBack) !== entry) continue;
        this.keptRing.replaceFromEnd(keptBack, annotated);
        this.keptVersion++;
        break;
      }
      return true;
    }
    return false;
  }

  clear(): void {
    this.ring.clear();
    this.keptRing.clear();
    this.keptVersion++;
  }

  snapshot(): readonly LogEntry[] {
    return this.ring.list();
  }

  /**
   * The kept errors and link steps that the cap has removed from the log, oldest first; the same list object while
   * none joins or leaves it.
   */
  keptBefore(): readonly LogEntry[] {
    const oldestSeq = this.ring.fromEnd(this.ring.size)?.seq ?? this.nextSeq;
    let length = 0;
    while (length < this.keptRing.size && (this.keptRing.fromEnd(this.keptRing.size - length)?.seq ?? 0) < oldestSeq)
      length++;
    const last = this.keptBeforeList;
    if (last.version !== this.keptVersion || last.length !== length) {
      this.keptBeforeList = { version: this.keptVersion, length, list: this.keptRing.list().slice(0, length) };
    }
    return this.keptBeforeList.list;
  }
}

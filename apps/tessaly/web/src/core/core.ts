import { type Bridge, type CommandError, type Events, type Unlisten, errorText } from "./bridge";
import { type Direction, type EntryDetail, type LogEntry, LogBook, type NextStep } from "./logBook";
import type { BleEvent } from "./records";
import type { Slice } from "./store";

/** What the log panel shows: the communication log, oldest first. */
export interface LogState {
  log: readonly LogEntry[];
}

export const kEmptyLog: LogState = { log: [] };

/** An entry of the page's own as it is logged, with what it is about. */
export interface OwnEntry extends EntryDetail {
  timestamp: number;
  direction: Direction;
  message: string;
}

type EventType = BleEvent["type"];
export type EventOf<T extends EventType> = Extract<BleEvent, { type: T }>;

/**
 * What every capability shares: the bridge, the clock, the communication log, `run`, and the events the back end
 * pushes. Each capability's controller takes this and its own slice of the state.
 */
export class Core {
  private readonly book = new LogBook();
  private started = false;
  private unlistens: Unlisten[] = [];
  private readonly handlers = new Map<EventType, ((event: BleEvent) => void)[]>();
  private readonly errorHandlers: ((error: CommandError) => void)[] = [];
  private readonly taps: ((entry: OwnEntry) => void)[] = [];

  constructor(
    readonly bridge: Bridge,
    private readonly slice: Slice<LogState>,
    readonly now: () => number = Date.now,
  ) {
    slice.paint(() => ({ log: this.book.snapshot() }));
  }

  /** Between start and stop; an answer that arrives after the stop changes nothing. */
  get running(): boolean {
    return this.started;
  }

  /** Listens to the pushed events; a second start does nothing. */
  start(): void {
    if (this.started) return;
    this.started = true;
    this.listen("ble-event", (event) => {
      const handlers = this.handlers.get(event.type);
      if (handlers !== undefined) for (const handler of handlers) handler(event);
    });
    this.listen("command-error", (error) => {
      for (const handler of this.errorHandlers) handler(error);
    });
  }

  /** Stops listening, also to subscriptions that complete afterwards. */
  stop(): void {
    this.started = false;
    for (const unlisten of this.unlistens) unlisten().catch(() => undefined);
    this.unlistens = [];
  }

  /** Calls `handler` with every pushed event of one type. */
  on<T extends EventType>(type: T, handler: (event: EventOf<T>) => void): void {
    const handlers = this.handlers.get(type) ?? [];
    handlers.push(handler as (event: BleEvent) => void);
    this.handlers.set(type, handlers);
  }

  /** Calls `handler` with the kind of every failed command, right after its call rejected. */
  onCommandError(handler: (error: CommandError) => void): void {
    this.errorHandlers.push(handler);
  }

  /** Logs an entry of the page's own, stamped now; whoever taps the log gets it too. */
  log(direction: Direction, message: string, detail?: EntryDetail): void {
    const timestamp = this.now();
    this.book.add(direction, message, timestamp);
    for (const tap of this.taps) tap({ timestamp, direction, message, ...detail });
    this.slice.changed();
  }

  /** Logs what the back end pushed and keeps itself (a notification): no tap gets it. */
  logReceived(direction: Direction, message: string): void {
    this.book.add(direction, message, this.now());
    this.slice.changed();
  }

  /** Every entry of the page's own from now on, as it is logged. */
  tapOwnEntries(tap: (entry: OwnEntry) => void): void {
    this.taps.push(tap);
  }

  clearLog(): void {
    this.book.clear();
    this.slice.changed();
  }

  /** Offers `next` beside the newest recent entry that `matches`; false when none does. */
  annotateLog(matches: (entry: LogEntry) => boolean, next: NextStep): boolean {
    if (!this.book.annotate(matches, next)) return false;
    this.slice.changed();
    return true;
  }

  /**
   * Runs one action of the user's: the calls to the host and what their answers change. A failure of any of them is
   * logged as one "error" entry, "{label} failed: {error}", and the rest of the action does not happen.
   */
  async run(label: string, call: () => Promise<void>): Promise<void> {
    try {
      await call();
    } catch (reason) {
      this.log("error", `${label} failed: ${errorText(reason)}`);
    }
  }

  private listen<E extends keyof Events>(event: E, handler: (payload: Events[E]) => void): void {
    this.bridge.listen(event, handler).then(
      (unlisten) => {
        if (this.started) this.unlistens.push(unlisten);
        else unlisten().catch(() => undefined);
      },
      () => undefined,
    );
  }
}

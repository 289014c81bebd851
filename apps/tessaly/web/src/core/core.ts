import { type Bridge, type CommandError, type Events, type Unlisten, errorText } from "./bridge";
import {
  type Direction,
  type EntryAside,
  type EntryDetail,
  type EntryKind,
  type LogEntry,
  LogBook,
  type NextStep,
  kLogCapacity,
  leavesWithCap,
} from "./logBook";
import type { BleEvent } from "./records";
import type { Slice } from "./store";

/** What the log panel shows: the communication log, oldest first. */
export interface LogState {
  log: readonly LogEntry[];
  /** The errors and link steps that the log's cap has removed from `log`, oldest first. */
  keptLog: readonly LogEntry[];
}

export const kEmptyLog: LogState = { log: [], keptLog: [] };

/** An entry of the page's own as the recorder takes it: what it says and what it is about. */
export interface OwnEntry {
  timestamp: number;
  direction: Direction;
  message: string;
  device?: string;
  uuid?: string;
  handle?: number;
  value?: string;
}

/**
 * What the log knows beside an entry it is given: names, decoded values, and what happened where the back end does
 * not say it (a `kind` given here replaces the caller's). The message is the entry's own, for what it leaves out.
 */
export type EntryDescriber = (detail: EntryDetail, message: string) => EntryAside & { kind?: EntryKind };

const kNothingBeside: EntryDescriber = () => ({});

/** What the back end pushed, as it arrived, before it is stored in the log. */
interface Received {
  timestamp: number;
  direction: Direction;
  message: string;
  detail: EntryDetail;
}

const kNotifications: ReadonlySet<string> = new Set(["characteristic_notify", "attribute_notify"]);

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
  /** The other events' subscriptions, made at each start. */
  private readonly subscriptions: (() => void)[] = [];
  private describe: EntryDescriber = kNothingBeside;
  /**
   * Pushed entries not stored yet, oldest first: they are stored once the batch of events they came in has been
   * handled, and before anything else is logged, read or pushed. Of a flood's batch only the newest kLogCapacity
   * are ever shown, so only they are made into entries; the others are given their places in the log.
   */
  private received: Received[] = [];

  constructor(
    readonly bridge: Bridge,
    private readonly slice: Slice<LogState>,
    readonly now: () => number = Date.now,
  ) {
    slice.paint(() => {
      this.storeReceived();
      return { log: this.book.snapshot(), keptLog: this.book.keptBefore() };
    });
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
      if (!kNotifications.has(event.type)) this.storeReceived();
      const handlers = this.handlers.get(event.type);
      if (handlers !== undefined) for (const handler of handlers) handler(event);
    });
    this.listen("command-error", (error) => {
      this.storeReceived();
      for (const handler of this.errorHandlers) handler(error);
    });
    for (const subscribe of this.subscriptions) subscribe();
  }

  /** Calls `handler` with every payload of one of the back end's other events, while running. */
  listenTo<E extends Exclude<keyof Events, "ble-event" | "command-error">>(
    event: E,
    handler: (payload: Events[E]) => void,
  ): void {
    const subscribe = () => this.listen(event, handler);
    this.subscriptions.push(subscribe);
    if (this.started) subscribe();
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
  log(direction: Direction, message: string, detail: EntryDetail = {}): void {
    const { timestamp } = this.add(direction, message, detail);
    if (this.taps.length === 0) return;
    const { device, uuid, handle, value } = detail;
    const own: OwnEntry = { timestamp, direction, message };
    if (device !== undefined) own.device = device;
    if (uuid !== undefined) own.uuid = uuid;
    if (handle !== undefined) own.handle = handle;
    if (value !== undefined) own.value = value;
    for (const tap of this.taps) tap(own);
  }

  /**
   * Logs what the back end pushed and keeps itself (a notification): no tap gets it. It is described with what the
   * page knows when it arrives: nothing but other pushed values comes before it is stored.
   */
  logReceived(direction: Direction, message: string, detail: EntryDetail = {}): void {
    if (!leavesWithCap(direction, detail.kind)) {
      this.add(direction, message, detail);
      return;
    }
    if (this.received.length === 0) queueMicrotask(this.storeReceived);
    this.received.push({ timestamp: this.now(), direction, message, detail });
    this.slice.changed();
  }

  /** What the log shows beside the entries from now on. */
  describeEntriesWith(describe: EntryDescriber): void {
    this.describe = describe;
  }

  /** Every entry of the page's own from now on, as it is logged. */
  tapOwnEntries(tap: (entry: OwnEntry) => void): void {
    this.taps.push(tap);
  }

  clearLog(): void {
    this.storeReceived();
    this.book.clear();
    this.slice.changed();
  }

  /** Offers `next` beside the newest recent entry that `matches`; false when none does. */
  annotateLog(matches: (entry: LogEntry) => boolean, next: NextStep): boolean {
    this.storeReceived();
    if (!this.book.annotate(matches, next)) return false;
    this.slice.changed();
    return true;
  }

  /**
   * Runs one action of the user's: the calls to the host and what their answers change. A failure of any of them is
   * logged as one "error" entry, "{label} failed: {error}", about what `about` names, and the rest of the action does
   * not happen.
   */
  run(label: string, call: () => Promise<void>): Promise<void>;
  run(label: string, about: EntryDetail, call: () => Promise<void>): Promise<void>;
  async run(
    label: string,
    aboutOrCall: EntryDetail | (() => Promise<void>),
    then?: () => Promise<void>,
  ): Promise<void> {
    const [about, call] = typeof aboutOrCall === "function" ? [{}, aboutOrCall] : [aboutOrCall, then];
    try {
      await call?.();
    } catch (reason) {
      this.log("error", `${label} failed: ${errorText(reason)}`, about);
    }
  }

  private add(direction: Direction, message: string, detail: EntryDetail): LogEntry {
    this.storeReceived();
    const entry = this.store(this.now(), direction, message, detail);
    this.slice.changed();
    return entry;
  }

  private store(timestamp: number, direction: Direction, message: string, detail: EntryDetail): LogEntry {
    const aside = this.describe(detail, message);
    return this.book.add((seq) => ({ seq, timestamp, direction, message, ...detail, ...aside }));
  }

  private readonly storeReceived = (): void => {
    const received = this.received;
    if (received.length === 0) return;
    this.received = [];
    const from = Math.max(0, received.length - kLogCapacity);
    this.book.skip(from);
    for (let i = from; i < received.length; i++) {
      const { timestamp, direction, message, detail } = received[i] as Received;
      this.store(timestamp, direction, message, detail);
    }
  };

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

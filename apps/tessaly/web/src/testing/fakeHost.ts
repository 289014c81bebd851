import {
  Bridge,
  type CommandArgs,
  type CommandName,
  type CommandWire,
  type RawBridge,
  type Unlisten,
} from "../core/bridge";

type Handler = (args: Record<string, unknown> | undefined) => unknown;
/** What a command's handler answers: the JSON of its result (a promise of it), or throws the rejection's text. */
type Reply<K extends CommandName> = CommandWire<K> | Promise<CommandWire<K>>;
type Handlers = { [K in CommandName]: (args: CommandArgs<K>) => Reply<K> };

export interface Call {
  name: string;
  args: Record<string, unknown> | undefined;
}

/**
 * A stand-in for the host's injected bridge. Commands answer through handlers the test sets; a handler may return a
 * value, a promise, or throw (a thrown string is the rejection text, as the host rejects). Unhandled commands resolve
 * with null. Events are pushed with `emit`.
 */
export class FakeHost implements RawBridge {
  readonly calls: Call[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  /** Answers the command by name, with the arguments and the result the bridge's map gives it. */
  on<K extends CommandName>(name: K, handler: Handlers[K]): this {
    this.handlers.set(name, handler as Handler);
    return this;
  }

  /** Answers a command with whatever the handler gives: a reply of the wrong shape, or a name the page does not know. */
  onRaw(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  invoke(name: string, args?: object): Promise<unknown> {
    const record = args as Record<string, unknown> | undefined;
    this.calls.push({ name, args: record });
    const handler = this.handlers.get(name);
    try {
      return Promise.resolve(handler ? handler(record) : null);
    } catch (reason) {
      return Promise.reject(reason);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
    return Promise.resolve(async () => {
      set.delete(handler);
    });
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** The calls of one command, in order. */
  callsOf(name: CommandName): Call[] {
    return this.calls.filter((call) => call.name === name);
  }

  bridge(): Bridge {
    return new Bridge(this);
  }
}

/** Resolves when the promise callbacks queued so far (and those they queue) have run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

/** Runs a callback before the next frame is drawn. */
export type FrameScheduler = (callback: () => void) => void;

export const animationFrame: FrameScheduler = (callback) => {
  requestAnimationFrame(() => callback());
};

/**
 * One capability's part of the state: its controller changes only these members. Members a picture paints (see
 * `paint`) are current only in what is published.
 */
export interface Slice<T> {
  get(): T;
  set(change: Partial<T>): void;
  /** Something a picture paints changed: the next frame publishes it. */
  changed(): void;
  /** Members worked out afresh for each published frame from what the capability keeps mutably. */
  paint(picture: () => Partial<T>): void;
}

type Listener<S> = (state: S) => void;

/**
 * The state the view draws, one immutable picture published at most once per frame.
 *
 * Notifications can arrive thousands of times a second, and each one only changes what a capability keeps (the log
 * book, the live values); the next frame publishes one picture holding everything so far, in order.
 */
export class Store<S extends object> implements Slice<S> {
  private current: S;
  private published: S;
  private framePending = false;
  private readonly listeners = new Set<Listener<S>>();
  private readonly pictures: (() => Partial<S>)[] = [];

  constructor(
    initial: S,
    private readonly scheduleFrame: FrameScheduler,
  ) {
    this.current = initial;
    this.published = initial;
  }

  get(): S {
    return this.current;
  }

  set(change: Partial<S>): void {
    this.current = { ...this.current, ...change };
    this.changed();
  }

  changed(): void {
    if (this.framePending) return;
    this.framePending = true;
    this.scheduleFrame(() => this.publish());
  }

  paint(picture: () => Partial<S>): void {
    this.pictures.push(picture);
  }

  snapshot(): S {
    return this.published;
  }

  subscribe(listener: Listener<S>): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private publish(): void {
    this.framePending = false;
    const published = { ...this.current };
    for (const picture of this.pictures) Object.assign(published, picture());
    this.published = published;
    for (const listener of [...this.listeners]) listener(published);
  }
}

import { PlotSeries } from "./plotSeries";

/** What a characteristic row shows of the values that arrived for it. */
export interface CharacteristicLive {
  /** The last value from a read or a notification, and when it arrived (ms since the epoch). */
  hex: string | null;
  at: number;
  subscribed: boolean;
  /** Notifications since the subscription began, and how many arrive a second. */
  count: number;
  rate: number;
}

interface Tracked extends CharacteristicLive {
  /** When the notification that opened the measuring window arrived; null before the first one. */
  windowStart: number | null;
  /** Notifications since that one. */
  windowCount: number;
}

/** A rate is measured over at least this span, so a flood's is not measured anew with every value. */
const kRateWindowMs = 1000;
/** A rate falls to zero after this long without a notification, or twice its own interval when that is longer. */
const kSilenceMs = 2000;

/**
 * The values that arrive for the connected device's characteristics, by value handle, kept mutably between frames:
 * notifications come by the thousand a second, and each frame takes one immutable picture of them.
 */
export class LiveValues {
  private readonly tracked = new Map<number, Tracked>();
  private plots: ReadonlyMap<number, PlotSeries> = new Map();
  private picture: Readonly<Record<number, CharacteristicLive>> = {};
  private dirty = false;

  private entry(handle: number, now: number): Tracked {
    let entry = this.tracked.get(handle);
    if (!entry) {
      entry = { hex: null, at: now, subscribed: false, count: 0, rate: 0, windowStart: null, windowCount: 0 };
      this.tracked.set(handle, entry);
    }
    return entry;
  }

  /** A value from a read or a notification; `number` is its decoded number, when it has one. */
  arrived(handle: number, hex: string, at: number, notified: boolean, number: number | undefined): void {
    const entry = this.entry(handle, at);
    entry.hex = hex;
    entry.at = at;
    if (notified) {
      entry.count++;
      this.updateRate(entry, at);
    }
    if (number !== undefined) this.plots.get(handle)?.append(at, number);
    this.dirty = true;
  }

  setSubscribed(handle: number, subscribed: boolean, now: number): void {
    const entry = this.entry(handle, now);
    entry.subscribed = subscribed;
    entry.rate = 0;
    entry.windowStart = null;
    entry.windowCount = 0;
    if (subscribed) entry.count = 0;
    this.dirty = true;
  }

  /** The value handles subscribed now. */
  subscribedHandles(): number[] {
    return [...this.tracked].filter(([, entry]) => entry.subscribed).map(([handle]) => handle);
  }

  /** Starts or ends a chart of the characteristic's numbers. */
  togglePlot(handle: number): void {
    const plots = new Map(this.plots);
    if (plots.has(handle)) plots.delete(handle);
    else plots.set(handle, new PlotSeries());
    this.plots = plots;
    this.dirty = true;
  }

  /** A rate whose notifications stopped falls to zero; true when that changed anything. */
  tick(now: number): boolean {
    let changed = false;
    for (const entry of this.tracked.values()) {
      if (entry.rate === 0 || entry.windowStart === null) continue;
      if (now - entry.windowStart >= Math.max(kSilenceMs, 2000 / entry.rate)) {
        entry.rate = 0;
        changed = true;
      }
    }
    this.dirty ||= changed;
    return changed;
  }

  clear(): void {
    this.tracked.clear();
    this.plots = new Map();
    this.dirty = true;
  }

  /** The picture of this frame; the same object while nothing changed. */
  snapshot(): Readonly<Record<number, CharacteristicLive>> {
    if (this.dirty) {
      const picture: Record<number, CharacteristicLive> = {};
      for (const [handle, { hex, at, subscribed, count, rate }] of this.tracked) {
        picture[handle] = { hex, at, subscribed, count, rate };
      }
      this.picture = picture;
      this.dirty = false;
    }
    return this.picture;
  }

  /** The charts being drawn, by value handle; a new map whenever one starts or ends. */
  plotted(): ReadonlyMap<number, PlotSeries> {
    return this.plots;
  }

  /**
   * The rate is the intervals between notifications over their span: one value every three seconds is 0.33 a
   * second, measured when the second one arrives.
   */
  private updateRate(entry: Tracked, now: number): void {
    if (entry.windowStart === null) {
      entry.windowStart = now;
      entry.windowCount = 0;
      return;
    }
    entry.windowCount++;
    const elapsed = now - entry.windowStart;
    if (elapsed < kRateWindowMs) return;
    entry.rate = (entry.windowCount * 1000) / elapsed;
    entry.windowStart = now;
    entry.windowCount = 0;
  }
}

import { PlotSeries } from "./plotSeries";

/** What a characteristic row shows of the values that arrived for it. */
export interface CharacteristicLive {
  /** The last value from a read or a notification, and when it arrived (ms since the epoch). */
  hex: string | null;
  at: number;
  subscribed: boolean;
  /** Notifications since the subscription began, and their rate over the last second or so. */
  count: number;
  rate: number;
}

interface Tracked extends CharacteristicLive {
  windowStart: number;
  windowCount: number;
}

const kRateWindowMs = 1000;

/**
 * The values that arrive for the connected device's characteristics, kept mutably between frames: notifications come
 * by the thousand a second, and each frame takes one immutable picture of them.
 */
export class LiveValues {
  private readonly tracked = new Map<string, Tracked>();
  private plots: ReadonlyMap<string, PlotSeries> = new Map();
  private picture: Readonly<Record<string, CharacteristicLive>> = {};
  private dirty = false;

  private entry(uuid: string, now: number): Tracked {
    let entry = this.tracked.get(uuid);
    if (!entry) {
      entry = { hex: null, at: now, subscribed: false, count: 0, rate: 0, windowStart: now, windowCount: 0 };
      this.tracked.set(uuid, entry);
    }
    return entry;
  }

  /** A value from a read or a notification; `number` is its decoded number, when it has one. */
  arrived(uuid: string, hex: string, at: number, notified: boolean, number: number | undefined): void {
    const entry = this.entry(uuid, at);
    entry.hex = hex;
    entry.at = at;
    if (notified) {
      entry.count++;
      entry.windowCount++;
      this.updateRate(entry, at);
    }
    if (number !== undefined) this.plots.get(uuid)?.append(at, number);
    this.dirty = true;
  }

  setSubscribed(uuid: string, subscribed: boolean, now: number): void {
    const entry = this.entry(uuid, now);
    entry.subscribed = subscribed;
    entry.rate = 0;
    entry.windowStart = now;
    entry.windowCount = 0;
    if (subscribed) entry.count = 0;
    this.dirty = true;
  }

  /** Starts or ends a chart of the characteristic's numbers. */
  togglePlot(uuid: string): void {
    const plots = new Map(this.plots);
    if (plots.has(uuid)) plots.delete(uuid);
    else plots.set(uuid, new PlotSeries());
    this.plots = plots;
    this.dirty = true;
  }

  /** A rate whose notifications stopped falls to zero; true when that changed anything. */
  tick(now: number): boolean {
    let changed = false;
    for (const entry of this.tracked.values()) {
      if (entry.rate !== 0 && now - entry.windowStart >= 2 * kRateWindowMs) {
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
  snapshot(): Readonly<Record<string, CharacteristicLive>> {
    if (this.dirty) {
      const picture: Record<string, CharacteristicLive> = {};
      for (const [uuid, { hex, at, subscribed, count, rate }] of this.tracked) {
        picture[uuid] = { hex, at, subscribed, count, rate };
      }
      this.picture = picture;
      this.dirty = false;
    }
    return this.picture;
  }

  /** The charts being drawn, by characteristic UUID; a new map whenever one starts or ends. */
  plotted(): ReadonlyMap<string, PlotSeries> {
    return this.plots;
  }

  private updateRate(entry: Tracked, now: number): void {
    const elapsed = now - entry.windowStart;
    if (elapsed < kRateWindowMs) return;
    entry.rate = Math.round((entry.windowCount * 1000) / elapsed);
    entry.windowStart = now;
    entry.windowCount = 0;
  }
}

/** How far back a row's sparkline reaches. */
export const kTrailSpanMs = 30_000;
/** No RSSI for longer than this between two samples is drawn as a gap. */
export const kTrailGapMs = 5_000;
const kTrailCapacity = 64;

/**
 * The samples of many trails in two typed arrays, a fixed ring of kTrailCapacity per trail: a crowd's thousands of
 * trails are thousands of small objects over one block of memory, not two typed arrays each.
 */
class TrailSlab {
  times: Float64Array;
  values: Int16Array;
  private slots = 0;
  private readonly free: number[] = [];

  constructor(slots: number) {
    this.times = new Float64Array(slots * kTrailCapacity);
    this.values = new Int16Array(slots * kTrailCapacity);
  }

  /** The first sample's index of a ring no trail uses; the block doubles when every ring is taken. */
  take(): number {
    const reused = this.free.pop();
    if (reused !== undefined) return reused;
    const base = this.slots * kTrailCapacity;
    if (base === this.times.length) {
      const times = new Float64Array(Math.max(kTrailCapacity, this.times.length * 2));
      const values = new Int16Array(times.length);
      times.set(this.times);
      values.set(this.values);
      this.times = times;
      this.values = values;
    }
    this.slots++;
    return base;
  }

  release(base: number): void {
    this.free.push(base);
  }
}

/** One device's recent RSSI values as the polls delivered them: a fixed ring, so polls allocate nothing per sample. */
export class RssiTrail {
  private start = 0;
  private count = 0;
  private added = 0;

  constructor(
    private readonly slab: TrailSlab = new TrailSlab(1),
    readonly base: number = slab.take(),
  ) {}

  /** How many samples were ever added: what is drawn from the trail changes only with it (and the time). */
  get additions(): number {
    return this.added;
  }

  add(timeMs: number, rssi: number): void {
    this.added++;
    const end = this.base + ((this.start + this.count) % kTrailCapacity);
    this.slab.times[end] = timeMs;
    this.slab.values[end] = rssi;
    if (this.count < kTrailCapacity) this.count++;
    else this.start = (this.start + 1) % kTrailCapacity;
  }

  /** Calls `visit` with the samples not older than `since`, oldest first. */
  forEachSince(since: number, visit: (timeMs: number, rssi: number) => void): void {
    const { times, values } = this.slab;
    for (let i = 0; i < this.count; i++) {
      const at = this.base + ((this.start + i) % kTrailCapacity);
      const time = times[at] ?? 0;
      if (time >= since) visit(time, values[at] ?? 0);
    }
  }
}

/** Every listed device's trail by id; a device that leaves the list loses its trail. */
export class RssiTrails {
  private readonly trails = new Map<string, RssiTrail>();
  private readonly slab = new TrailSlab(256);

  record(id: string, timeMs: number, rssi: number): void {
    let trail = this.trails.get(id);
    if (!trail) {
      trail = new RssiTrail(this.slab);
      this.trails.set(id, trail);
    }
    trail.add(timeMs, rssi);
  }

  get(id: string): RssiTrail | undefined {
    return this.trails.get(id);
  }

  forget(id: string): void {
    const trail = this.trails.get(id);
    if (trail === undefined) return;
    this.trails.delete(id);
    this.slab.release(trail.base);
  }

  /** Drops the trails of devices no longer listed (ids are unique: more trails than devices means some left). */
  keepOnly(devices: readonly { id: string }[]): void {
    if (this.trails.size <= devices.length) return;
    const listed = new Set(devices.map((device) => device.id));
    for (const id of this.trails.keys()) if (!listed.has(id)) this.forget(id);
  }
}

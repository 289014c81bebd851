/** How far back a row's sparkline reaches. */
export const kTrailSpanMs = 30_000;
/** No RSSI for longer than this between two samples is drawn as a gap. */
export const kTrailGapMs = 5_000;
const kTrailCapacity = 64;

/** Where one trail's ring of samples lies: kTrailCapacity places from `base` in a block's two arrays. */
interface Ring {
  times: Float64Array;
  values: Int16Array;
  base: number;
}

/** How many rings one block holds. */
const kRingsPerBlock = 512;

/**
 * The samples of many trails in blocks of kRingsPerBlock rings, each block two typed arrays that never move: a
 * crowd's thousands of trails are thousands of small objects over a few blocks, neither two typed arrays each nor one
 * array copied whenever it grows.
 */
class TrailBlocks {
  private readonly free: Ring[] = [];
  private block: Ring | undefined;
  private used = kRingsPerBlock;

  constructor(private readonly ringsPerBlock: number) {}

  take(): Ring {
    const reused = this.free.pop();
    if (reused !== undefined) return reused;
    if (this.block === undefined || this.used === this.ringsPerBlock) {
      const size = this.ringsPerBlock * kTrailCapacity;
      this.block = { times: new Float64Array(size), values: new Int16Array(size), base: 0 };
      this.used = 0;
    }
    return { times: this.block.times, values: this.block.values, base: this.used++ * kTrailCapacity };
  }

  release(ring: Ring): void {
    this.free.push(ring);
  }
}

/** One device's recent RSSI values as the polls delivered them: a fixed ring, so polls allocate nothing per sample. */
export class RssiTrail {
  private start = 0;
  private count = 0;
  private added = 0;

  constructor(readonly ring: Ring = new TrailBlocks(1).take()) {}

  /** How many samples were ever added: what is drawn from the trail changes only with it (and the time). */
  get additions(): number {
    return this.added;
  }

  add(timeMs: number, rssi: number): void {
    this.added++;
    const { times, values, base } = this.ring;
    const end = base + ((this.start + this.count) % kTrailCapacity);
    times[end] = timeMs;
    values[end] = rssi;
    if (this.count < kTrailCapacity) this.count++;
    else this.start = (this.start + 1) % kTrailCapacity;
  }

  /** Calls `visit` with the samples not older than `since`, oldest first. */
  forEachSince(since: number, visit: (timeMs: number, rssi: number) => void): void {
    const { times, values, base } = this.ring;
    for (let i = 0; i < this.count; i++) {
      const at = base + ((this.start + i) % kTrailCapacity);
      const time = times[at] ?? 0;
      if (time >= since) visit(time, values[at] ?? 0);
    }
  }
}

/** Every listed device's trail by id; a device that leaves the list loses its trail. */
export class RssiTrails {
  private readonly trails = new Map<string, RssiTrail>();
  private readonly blocks = new TrailBlocks(kRingsPerBlock);

  record(id: string, timeMs: number, rssi: number): void {
    let trail = this.trails.get(id);
    if (!trail) {
      trail = new RssiTrail(this.blocks.take());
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
    this.blocks.release(trail.ring);
  }

  /** Drops the trails of devices no longer listed (ids are unique: more trails than devices means some left). */
  keepOnly(devices: readonly { id: string }[]): void {
    if (this.trails.size <= devices.length) return;
    const listed = new Set(devices.map((device) => device.id));
    for (const id of this.trails.keys()) if (!listed.has(id)) this.forget(id);
  }
}

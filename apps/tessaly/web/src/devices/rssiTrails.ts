/** How far back a row's sparkline reaches. */
export const kTrailSpanMs = 30_000;
/** No RSSI for longer than this between two samples is drawn as a gap. */
export const kTrailGapMs = 5_000;
const kTrailCapacity = 64;

/** One device's recent RSSI values as the polls delivered them: a fixed ring, so polls allocate nothing per sample. */
export class RssiTrail {
  private readonly times = new Float64Array(kTrailCapacity);
  private readonly values = new Int16Array(kTrailCapacity);
  private start = 0;
  private count = 0;
  private added = 0;

  /** How many samples were ever added: what is drawn from the trail changes only with it (and the time). */
  get additions(): number {
    return this.added;
  }

  add(timeMs: number, rssi: number): void {
    this.added++;
    const end = (this.start + this.count) % kTrailCapacity;
    this.times[end] = timeMs;
    this.values[end] = rssi;
    if (this.count < kTrailCapacity) this.count++;
    else this.start = (this.start + 1) % kTrailCapacity;
  }

  /** Calls `visit` with the samples not older than `since`, oldest first. */
  forEachSince(since: number, visit: (timeMs: number, rssi: number) => void): void {
    for (let i = 0; i < this.count; i++) {
      const at = (this.start + i) % kTrailCapacity;
      const time = this.times[at] ?? 0;
      if (time >= since) visit(time, this.values[at] ?? 0);
    }
  }
}

/** Every listed device's trail by id; a device that leaves the list loses its trail. */
export class RssiTrails {
  private readonly trails = new Map<string, RssiTrail>();

  record(id: string, timeMs: number, rssi: number): void {
    let trail = this.trails.get(id);
    if (!trail) {
      trail = new RssiTrail();
      this.trails.set(id, trail);
    }
    trail.add(timeMs, rssi);
  }

  get(id: string): RssiTrail | undefined {
    return this.trails.get(id);
  }

  forget(id: string): void {
    this.trails.delete(id);
  }

  /** Drops the trails of devices no longer listed (ids are unique: more trails than devices means some left). */
  keepOnly(devices: readonly { id: string }[]): void {
    if (this.trails.size <= devices.length) return;
    const listed = new Set(devices.map((device) => device.id));
    for (const id of this.trails.keys()) if (!listed.has(id)) this.trails.delete(id);
  }
}

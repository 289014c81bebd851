/** The plotted span: samples older than this behind the newest one are dropped. */
export const kPlotWindowMs = 60_000;

/**
 * One characteristic's numeric samples of the last minute, in arrival order, for a chart. Appending is cheap at
 * thousands a second: the samples sit in growing typed arrays whose dropped head is reclaimed only now and then.
 */
export class PlotSeries {
  private times = new Float64Array(1024);
  private values = new Float64Array(1024);
  private head = 0;
  private tail = 0;

  append(timeMs: number, value: number): void {
    if (this.tail === this.times.length) this.makeRoom();
    this.times[this.tail] = timeMs / 1000;
    this.values[this.tail] = value;
    this.tail++;
    const oldest = (timeMs - kPlotWindowMs) / 1000;
    while (this.head < this.tail && (this.times[this.head] ?? 0) < oldest) this.head++;
  }

  get length(): number {
    return this.tail - this.head;
  }

  /** Seconds since the epoch and the values, as views that stay valid until the next append. */
  data(): [Float64Array, Float64Array] {
    return [this.times.subarray(this.head, this.tail), this.values.subarray(this.head, this.tail)];
  }

  private makeRoom(): void {
    const kept = this.tail - this.head;
    const capacity = kept * 2 > this.times.length ? this.times.length * 2 : this.times.length;
    const times = new Float64Array(capacity);
    const values = new Float64Array(capacity);
    times.set(this.times.subarray(this.head, this.tail));
    values.set(this.values.subarray(this.head, this.tail));
    this.times = times;
    this.values = values;
    this.head = 0;
    this.tail = kept;
  }
}

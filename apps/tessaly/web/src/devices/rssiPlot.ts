/** One RSSI reading: when (milliseconds since the epoch) and how strong (dBm). */
export interface RssiSample {
  t: number;
  rssi: number;
}

/** The RSSI range the sparkline spans, in dBm; values outside it are drawn at its edge. */
export const kSparkFloor = -100;
export const kSparkCeiling = -30;

export interface SparkBox {
  width: number;
  height: number;
  /** The newest moment shown, at the right edge, and how far back the left edge is (ms). */
  now: number;
  spanMs: number;
}

/**
 * An SVG path through the samples (oldest first): a new sub-path starts after every gap longer than `gapMs`, so a
 * silence is drawn as a silence. A lone sample between gaps is a dot-sized stroke.
 */
export function sparklinePath(samples: readonly RssiSample[], box: SparkBox, gapMs: number): string {
  const runs: string[][] = [];
  let previous: number | undefined;
  for (const { t, rssi } of samples) {
    const x = (box.width * (t - (box.now - box.spanMs))) / box.spanMs;
    const clamped = Math.min(kSparkCeiling, Math.max(kSparkFloor, rssi));
    const y = box.height * (1 - (clamped - kSparkFloor) / (kSparkCeiling - kSparkFloor));
    const point = `${x.toFixed(1)} ${y.toFixed(1)}`;
    const run = runs.at(-1);
    if (run === undefined || previous === undefined || t - previous > gapMs) runs.push([point]);
    else run.push(point);
    previous = t;
  }
  return runs.map((run) => (run.length === 1 ? `M${run[0]} h0.1` : `M${run.join(" L")}`)).join(" ");
}

/**
 * The chart's data: seconds since the epoch and RSSI values, with a missing value inserted into every gap longer than
 * `gapMs`, which the chart draws as a break in the line.
 */
export function chartData(samples: readonly RssiSample[], gapMs: number): [number[], (number | null)[]] {
  const times: number[] = [];
  const values: (number | null)[] = [];
  let previous: number | undefined;
  for (const { t, rssi } of samples) {
    if (previous !== undefined && t - previous > gapMs) {
      times.push((previous + t) / 2000);
      values.push(null);
    }
    times.push(t / 1000);
    values.push(rssi);
    previous = t;
  }
  return [times, values];
}

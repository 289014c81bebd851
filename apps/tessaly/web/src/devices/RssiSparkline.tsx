import { useMemo } from "preact/hooks";
import type { RssiSample } from "./rssiPlot";
import { sparklinePath } from "./rssiPlot";
import { type RssiTrail, kTrailGapMs, kTrailSpanMs } from "./rssiTrails";

const kWidth = 28;
const kHeight = 14;

export interface RssiSparklineProps {
  trail: RssiTrail | undefined;
  now: number;
}

/** A device's RSSI over the last half minute as the polls delivered it; silences are gaps. */
export function RssiSparkline({ trail, now }: RssiSparklineProps) {
  // A row drawn again between polls (a sort, a filter, a click) draws the same line.
  const path = useMemo(() => {
    const samples: RssiSample[] = [];
    trail?.forEachSince(now - kTrailSpanMs, (t, rssi) => samples.push({ t, rssi }));
    return sparklinePath(samples, { width: kWidth, height: kHeight, now, spanMs: kTrailSpanMs }, kTrailGapMs);
  }, [trail, now, trail?.additions]);
  return (
    <svg class="rssi-sparkline" width={kWidth} height={kHeight} viewBox={`0 0 ${kWidth} ${kHeight}`} aria-hidden="true">
      {path !== "" && <path d={path} />}
    </svg>
  );
}

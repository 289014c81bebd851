import { useRef } from "preact/hooks";
import type uPlot from "uplot";
import { type RssiSample, chartData } from "./rssiPlot";
import { accentColour, useChart } from "../lib/useChart";

export interface RssiChartProps {
  label: string;
  /** The last minute, oldest first. */
  history: readonly RssiSample[];
}

const kChartHeight = 120;
/** Advertisements further apart than this are drawn as a break in the line. */
export const kChartGapMs = 5_000;

/** A device's RSSI over the last minute. */
export function RssiChart({ label, history }: RssiChartProps) {
  const box = useRef<HTMLDivElement>(null);
  useChart(
    box,
    (width) => ({
      width,
      height: kChartHeight,
      legend: { show: false },
      cursor: { show: false },
      scales: { x: { time: true } },
      axes: [{}, { label: "dBm", size: 40 }],
      series: [{}, { label: "RSSI", stroke: accentColour(), width: 1, spanGaps: false, points: { size: 3 } }],
    }),
    () => chartData(history, kChartGapMs) as unknown as uPlot.AlignedData,
    [],
    history,
  );
  return <div ref={box} class="rssi-chart" role="img" aria-label={`RSSI of ${label} over the last minute`} />;
}

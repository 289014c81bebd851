import { useRef } from "preact/hooks";
import type uPlot from "uplot";
import { type RssiSample, chartData } from "./rssiPlot";
import { accentColour, useChart } from "../lib/useChart";
import { formatTime } from "../lib/time";

export interface RssiChartProps {
  label: string;
  /** The last minute, oldest first. */
  history: readonly RssiSample[];
}

const kChartHeight = 120;
/** Advertisements further apart than this are drawn as a break in the line. */
export const kChartGapMs = 5_000;
/**
 * The least room between two time labels: one "14:05:09" and a gap. A minute in a sidebar a few hundred pixels wide
 * gets a label every 15 or 30 s, one line each, none running into the next.
 */
const kTimeLabelSpace = 72;

/** The x axis' labels: the time of day to the second, on one line. */
export const timeAxis: uPlot.Axis = {
  space: kTimeLabelSpace,
  values: (_chart, ticks) => ticks.map((seconds) => formatTime(seconds * 1000)),
};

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
      axes: [timeAxis, { label: "dBm", size: 40 }],
      series: [{}, { label: "RSSI", stroke: accentColour(), width: 1, spanGaps: false, points: { size: 3 } }],
    }),
    () => chartData(history, kChartGapMs) as unknown as uPlot.AlignedData,
    [],
    history,
  );
  return <div ref={box} class="rssi-chart" role="img" aria-label={`RSSI of ${label} over the last minute`} />;
}

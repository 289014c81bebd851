import { useEffect, useRef } from "preact/hooks";
import type uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import type { RssiSample } from "../lib/rssiPlot";
import { loadChartLibrary } from "../lib/chartLibrary";
import { chartData } from "../lib/rssiPlot";

export interface RssiChartProps {
  label: string;
  /** The last minute, oldest first. */
  history: readonly RssiSample[];
}

const kChartHeight = 120;
/** Advertisements further apart than this are drawn as a break in the line. */
export const kChartGapMs = 5_000;

function accentColour(): string {
  return getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() || "#22c55e";
}

/** A device's RSSI over the last minute. */
export function RssiChart({ label, history }: RssiChartProps) {
  const box = useRef<HTMLDivElement>(null);
  const chart = useRef<uPlot | null>(null);
  const latest = useRef(history);
  latest.current = history;

  useEffect(() => {
    const element = box.current;
    if (!element) return;
    let ended = false;
    let made: uPlot | null = null;
    void loadChartLibrary().then((Chart) => {
      if (ended) return;
      made = new Chart(
        {
          width: element.clientWidth || 240,
          height: kChartHeight,
          legend: { show: false },
          cursor: { show: false },
          scales: { x: { time: true } },
          axes: [{}, { label: "dBm", size: 40 }],
          series: [{}, { label: "RSSI", stroke: accentColour(), width: 1, spanGaps: false, points: { size: 3 } }],
        },
        chartData(latest.current, kChartGapMs) as unknown as uPlot.AlignedData,
        element,
      );
      chart.current = made;
    });
    return () => {
      ended = true;
      made?.destroy();
      chart.current = null;
    };
  }, []);

  useEffect(() => {
    chart.current?.setData(chartData(history, kChartGapMs) as unknown as uPlot.AlignedData);
  }, [history]);

  return <div ref={box} class="rssi-chart" role="img" aria-label={`RSSI of ${label} over the last minute`} />;
}

import { useRef } from "preact/hooks";
import type uPlot from "uplot";
import type { PlotSeries } from "./plotSeries";
import { accentColour, useChart } from "../lib/useChart";

export interface LivePlotProps {
  uuid: string;
  series: PlotSeries;
  /** Changes once per published frame that may carry new samples: the chart is fed then, and only then. */
  frame: unknown;
}

const kPlotHeight = 140;

/** A live chart of a characteristic's decoded numbers over the last minute. */
export function LivePlot({ uuid, series, frame }: LivePlotProps) {
  const box = useRef<HTMLDivElement>(null);
  useChart(
    box,
    (width) => ({
      width,
      height: kPlotHeight,
      legend: { show: false },
      cursor: { show: false },
      scales: { x: { time: true } },
      series: [{}, { label: uuid, stroke: accentColour(), width: 1, points: { show: false } }],
    }),
    () => series.data() as unknown as uPlot.AlignedData,
    [series, uuid],
    frame,
  );
  return <div ref={box} class="live-plot" role="img" aria-label={`Chart of ${uuid} over the last minute`} />;
}

import { useEffect, useRef } from "preact/hooks";
import type uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { loadChartLibrary } from "../lib/chartLibrary";
import type { PlotSeries } from "../lib/plotSeries";

export interface LivePlotProps {
  uuid: string;
  series: PlotSeries;
  /** Changes once per published frame that may carry new samples: the chart is fed then, and only then. */
  frame: unknown;
}

const kPlotHeight = 140;

function accentColour(): string {
  return getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() || "#22c55e";
}

/** A live chart of a characteristic's decoded numbers over the last minute. */
export function LivePlot({ uuid, series, frame }: LivePlotProps) {
  const box = useRef<HTMLDivElement>(null);
  const chart = useRef<uPlot | null>(null);

  useEffect(() => {
    const element = box.current;
    if (!element) return;
    let ended = false;
    let made: uPlot | null = null;
    const onResize = () => made?.setSize({ width: element.clientWidth || 400, height: kPlotHeight });
    void loadChartLibrary().then((Chart) => {
      if (ended) return;
      made = new Chart(
        {
          width: element.clientWidth || 400,
          height: kPlotHeight,
          legend: { show: false },
          cursor: { show: false },
          scales: { x: { time: true } },
          series: [{}, { label: uuid, stroke: accentColour(), width: 1, points: { show: false } }],
        },
        series.data() as unknown as uPlot.AlignedData,
        element,
      );
      chart.current = made;
      window.addEventListener("resize", onResize);
    });
    return () => {
      ended = true;
      window.removeEventListener("resize", onResize);
      made?.destroy();
      chart.current = null;
    };
  }, [series, uuid]);

  useEffect(() => {
    chart.current?.setData(series.data() as unknown as uPlot.AlignedData);
  }, [frame, series]);

  return <div ref={box} class="live-plot" role="img" aria-label={`Chart of ${uuid} over the last minute`} />;
}

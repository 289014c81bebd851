import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import type uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { loadChartLibrary } from "./chartLibrary";
import { formatTime } from "./time";

/** A box that has not been laid out yet gets a chart this wide until the window's next resize. */
const kFallbackWidth = 400;

/**
 * The least room between two time labels: one "14:05:09" and a gap. A minute in a sidebar a few hundred pixels wide
 * gets a label every 15 or 30 s, one line each, none running into the next.
 */
const kTimeLabelSpace = 72;
/** Steps between time labels, in seconds: never less than a second, so no two labels read the same. */
const kTimeSteps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];

/** A chart's x axis over time: labelled with the time of day to the second, as the log writes it, on one line. */
export const timeAxis: uPlot.Axis = {
  space: kTimeLabelSpace,
  incrs: kTimeSteps,
  values: (_chart, ticks) => ticks.map((seconds) => formatTime(seconds * 1000)),
};

/** The theme's accent colour, for a chart's line. */
export function accentColour(): string {
  return getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() || "#22c55e";
}

/**
 * The page's one way to draw a chart: a uPlot in `box`, as wide as the box, made once per `identity` and fed
 * `data()` again whenever `frame` changes.
 */
export function useChart(
  box: RefObject<HTMLDivElement | null>,
  options: (width: number) => uPlot.Options,
  data: () => uPlot.AlignedData,
  identity: readonly unknown[],
  frame: unknown,
): void {
  const chart = useRef<uPlot | null>(null);
  const latest = useRef({ options, data });
  latest.current = { options, data };

  useEffect(() => {
    const element = box.current;
    if (!element) return;
    let ended = false;
    let made: uPlot | null = null;
    const width = () => element.clientWidth || kFallbackWidth;
    const onResize = () => made?.setSize({ width: width(), height: made.height });
    void loadChartLibrary().then((Chart) => {
      if (ended) return;
      made = new Chart(latest.current.options(width()), latest.current.data(), element);
      chart.current = made;
      window.addEventListener("resize", onResize);
    });
    return () => {
      ended = true;
      window.removeEventListener("resize", onResize);
      made?.destroy();
      chart.current = null;
    };
  }, identity);

  useEffect(() => {
    chart.current?.setData(latest.current.data());
  }, [frame]);
}

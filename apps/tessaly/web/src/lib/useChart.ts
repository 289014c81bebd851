import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import type uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { loadChartLibrary } from "./chartLibrary";

/** A box that has not been laid out yet gets a chart this wide until the window's next resize. */
const kFallbackWidth = 400;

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

import type uPlot from "uplot";

/**
 * The chart library, loaded when the first chart opens so that start-up does not carry it.
 *
 * The library formats numbers for navigator.language as it loads. Under the C locale the web engine reports "C",
 * which Intl rejects with a RangeError, and the load would fail: the page then reports the undetermined language
 * instead, which Intl takes.
 */
export async function loadChartLibrary(): Promise<typeof uPlot> {
  try {
    new Intl.NumberFormat(navigator.language);
  } catch {
    Object.defineProperty(navigator, "language", { value: "und", configurable: true });
  }
  return (await import("uplot")).default;
}

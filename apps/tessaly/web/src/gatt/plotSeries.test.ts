import { expect, it } from "vitest";
import { PlotSeries, kPlotWindowMs } from "./plotSeries";

it("keeps the samples of the last minute, in order", () => {
  const series = new PlotSeries();
  series.append(1000, 1);
  series.append(2000, 2);
  series.append(2000 + kPlotWindowMs, 3);
  expect([...series.data()[1]]).toEqual([2, 3]);
  series.append(2001 + kPlotWindowMs, 4);
  const [times, values] = series.data();
  expect([...times]).toEqual([62, 62.001]);
  expect([...values]).toEqual([3, 4]);
});

it("holds a minute of 2,000 samples a second across its growth", () => {
  const series = new PlotSeries();
  const count = 2000 * 90;
  for (let i = 0; i < count; i++) series.append(i / 2, i);
  expect(series.length).toBe(2000 * 60 + 1);
  const [times, values] = series.data();
  expect(values[0]).toBe(count - 2000 * 60 - 1);
  expect(values[values.length - 1]).toBe(count - 1);
  expect(times[times.length - 1]).toBe((count - 1) / 2000);
});

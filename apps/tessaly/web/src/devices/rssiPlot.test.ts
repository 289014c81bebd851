import { describe, expect, it } from "vitest";
import { chartData, sparklinePath } from "./rssiPlot";

const box = { width: 100, height: 70, now: 10_000, spanMs: 10_000 };

describe("sparklinePath", () => {
  it.each([
    ["no samples draw nothing", [], ""],
    ["one sample is a dot", [{ t: 5_000, rssi: -65 }], "M50.0 35.0 h0.1"],
    [
      "close samples are one line; the range's edges clamp",
      [
        { t: 0, rssi: -30 },
        { t: 1_000, rssi: -100 },
        { t: 2_000, rssi: -10 },
        { t: 3_000, rssi: -120 },
      ],
      "M0.0 0.0 L10.0 70.0 L20.0 0.0 L30.0 70.0",
    ],
    [
      "a silence longer than the gap starts a new line",
      [
        { t: 0, rssi: -65 },
        { t: 1_000, rssi: -65 },
        { t: 7_000, rssi: -30 },
        { t: 8_000, rssi: -100 },
      ],
      "M0.0 35.0 L10.0 35.0 M70.0 0.0 L80.0 70.0",
    ],
    [
      "a lone sample between gaps is a dot; a gap exactly as long as allowed is not a gap",
      [
        { t: 0, rssi: -65 },
        { t: 6_000, rssi: -65 },
        { t: 11_000, rssi: -65 },
      ],
      "M0.0 35.0 h0.1 M60.0 35.0 L110.0 35.0",
    ],
  ])("%s", (_, samples, path) => {
    expect(sparklinePath(samples, box, 5_000)).toBe(path);
  });
});

describe("chartData", () => {
  it.each([
    ["nothing", [], [[], []]],
    [
      "no gaps",
      [
        { t: 1_000, rssi: -60 },
        { t: 2_000, rssi: -61 },
      ],
      [
        [1, 2],
        [-60, -61],
      ],
    ],
    [
      "a missing value in each gap",
      [
        { t: 1_000, rssi: -60 },
        { t: 8_000, rssi: -70 },
        { t: 9_000, rssi: -71 },
        { t: 20_000, rssi: -72 },
      ],
      [
        [1, 4.5, 8, 9, 14.5, 20],
        [-60, null, -70, -71, null, -72],
      ],
    ],
  ])("%s", (_, samples, expected) => {
    expect(chartData(samples, 5_000)).toEqual(expected);
  });
});

import { describe, expect, it } from "vitest";
import type { UpdateProgress } from "../core/records";
import { DownloadMeter, percentRoundedHalfUp } from "./update";

describe("percentRoundedHalfUp", () => {
  it.each([
    [0, 100, 0],
    [1, 3, 33],
    [2, 3, 67],
    [3, 3, 100],
    [1, 8, 13], // 12.5
    [1, 200, 1], // 0.5
    [1, 201, 0], // 0.4975...
    [29, 200, 15], // 14.5, which binary floating point gets wrong as 14.499...
    [57, 200, 29], // 28.5
    [1, 40, 3], // 2.5
  ])("%d of %d is %d %%", (received, total, expected) => {
    expect(percentRoundedHalfUp(received, total)).toBe(expected);
  });
});

const started = (contentLength: number | null): UpdateProgress => ({ event: "Started", data: { contentLength } });
const chunk = (chunkLength: number): UpdateProgress => ({ event: "Progress", data: { chunkLength } });
const finished: UpdateProgress = { event: "Finished" };

describe("DownloadMeter", () => {
  it.each([
    [
      "three equal chunks of a known size",
      [started(300), chunk(100), chunk(100), chunk(100), finished],
      [undefined, "Downloading... 33%", "Downloading... 67%", "Downloading... 100%", "Installing..."],
    ],
    [
      "no size given",
      [started(null), chunk(100), chunk(100), finished],
      [undefined, undefined, undefined, "Installing..."],
    ],
    ["a size of zero", [started(0), chunk(5), finished], [undefined, undefined, "Installing..."]],
  ])("%s", (_name, messages, texts) => {
    const meter = new DownloadMeter();
    expect(messages.map((message) => meter.apply(message))).toEqual(texts);
  });
});

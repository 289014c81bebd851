import { describe, expect, it } from "vitest";
import { RssiTrails } from "./rssiTrails";

function samplesOf(trails: RssiTrails, id: string): [number, number][] {
  const samples: [number, number][] = [];
  trails.get(id)?.forEachSince(0, (time, rssi) => samples.push([time, rssi]));
  return samples;
}

describe("the devices' RSSI trails", () => {
  it("keep each device's own samples while a crowd comes and goes", () => {
    const trails = new RssiTrails();
    const ids = Array.from({ length: 700 }, (_, index) => `device ${index}`);
    for (const [index, id] of ids.entries()) {
      trails.record(id, 1000, -40 - (index % 50));
      trails.record(id, 2000, -41 - (index % 50));
    }
    // Half leave; as many newcomers take their places, then everyone is heard once more.
    const leaving = ids.filter((_, index) => index % 2 === 0);
    for (const id of leaving) trails.forget(id);
    const newcomers = leaving.map((id) => `${id} again`);
    for (const [index, id] of newcomers.entries()) trails.record(id, 3000, -60 - (index % 30));
    for (const id of [...ids.filter((_, index) => index % 2 === 1), ...newcomers]) trails.record(id, 4000, -20);

    expect(samplesOf(trails, "device 1")).toEqual([
      [1000, -41],
      [2000, -42],
      [4000, -20],
    ]);
    expect(samplesOf(trails, "device 699")).toEqual([
      [1000, -89],
      [2000, -90],
      [4000, -20],
    ]);
    expect(samplesOf(trails, "device 0 again")).toEqual([
      [3000, -60],
      [4000, -20],
    ]);
    expect(samplesOf(trails, "device 2 again")).toEqual([
      [3000, -61],
      [4000, -20],
    ]);
    expect(trails.get("device 0")).toBeUndefined();
  });

  it("keep the newest samples of a device heard more often than a trail holds", () => {
    const trails = new RssiTrails();
    trails.record("other", 0, -10);
    for (let time = 1; time <= 100; time++) trails.record("busy", time, -time);
    const samples = samplesOf(trails, "busy");
    expect(samples.length).toBe(64);
    expect(samples[0]).toEqual([37, -37]);
    expect(samples.at(-1)).toEqual([100, -100]);
    expect(samplesOf(trails, "other")).toEqual([[0, -10]]);
  });

  it("drop the trails of devices no longer listed", () => {
    const trails = new RssiTrails();
    for (const id of ["a", "b", "c"]) trails.record(id, 1, -50);
    trails.keepOnly([{ id: "b" }]);
    expect(trails.get("a")).toBeUndefined();
    expect(trails.get("c")).toBeUndefined();
    expect(samplesOf(trails, "b")).toEqual([[1, -50]]);
  });
});

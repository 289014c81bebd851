import { describe, expect, it } from "vitest";
import { FakeHost } from "../testing/fakeHost";
import { ManualFrames } from "../testing/manualFrames";
import { Core, kEmptyLog } from "./core";
import { type LogEntry, kLogCapacity } from "./logBook";
import { Store } from "./store";

function logOf(frames: ManualFrames) {
  const store = new Store(kEmptyLog, frames.schedule);
  return { store, core: new Core(new FakeHost().bridge(), store) };
}

describe("the log", () => {
  it("keeps the newest 500 entries: the 501st removes the first", () => {
    const frames = new ManualFrames();
    const { store, core } = logOf(frames);
    for (let i = 1; i <= kLogCapacity + 1; i++) core.log("info", `entry ${i}`);
    frames.run();
    const log = store.snapshot().log;
    expect(log).toHaveLength(500);
    expect(log[0]?.message).toBe("entry 2");
    expect(log[499]?.message).toBe("entry 501");
  });

  it("keeps the newest 500 in order across bursts that wrap the book, leaving earlier pictures as they were", () => {
    const frames = new ManualFrames();
    const { store, core } = logOf(frames);
    const pictures: [number, readonly LogEntry[]][] = [];
    let added = 0;
    for (const burst of [1234, 37, 499, 1]) {
      for (let i = 0; i < burst; i++) core.log("rx", `entry ${++added}`);
      frames.run();
      pictures.push([added, store.snapshot().log]);
    }
    for (const [total, log] of pictures) {
      const first = Math.max(1, total - kLogCapacity + 1);
      expect(log.map((e) => e.message)).toEqual(
        Array.from({ length: total - first + 1 }, (_, i) => `entry ${first + i}`),
      );
    }
  });
});

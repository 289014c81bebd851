import { describe, expect, it } from "vitest";
import { FakeHost } from "../testing/fakeHost";
import { ManualFrames } from "../testing/manualFrames";
import { Core, kEmptyLog } from "./core";
import { type LogEntry, kKeptCapacity, kLogCapacity } from "./logBook";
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

describe("what an entry is about", () => {
  it("keeps the device, attribute, value and kind it was logged with; the recorder gets only what it records", () => {
    const frames = new ManualFrames();
    const { store, core } = logOf(frames);
    const tapped: unknown[] = [];
    core.tapOwnEntries((entry) => tapped.push(entry));
    const written = { device: "d", uuid: "2a19", handle: 11, value: "0102" };
    const notified = { device: "d", uuid: "2a37", value: "0642" };
    core.log("tx", "Write to 2a19: 0102", { ...written, kind: "write-command" });
    core.logReceived("rx", "Notify 2a37: 0642", { ...notified, kind: "notification" });
    frames.run();
    expect(store.snapshot().log.map(({ timestamp: _, ...entry }) => entry)).toEqual([
      { seq: 0, direction: "tx", message: "Write to 2a19: 0102", ...written, kind: "write-command" },
      { seq: 1, direction: "rx", message: "Notify 2a37: 0642", ...notified, kind: "notification" },
    ]);
    expect(tapped).toEqual([
      { timestamp: expect.any(Number), direction: "tx", message: "Write to 2a19: 0102", ...written },
    ]);
  });

  it("adds what its describer knows, whose kind replaces the caller's", () => {
    const frames = new ManualFrames();
    const { store, core } = logOf(frames);
    core.describeEntriesWith((detail) =>
      detail.device === undefined ? {} : { deviceName: `named ${detail.device}`, kind: "indication", inferred: true },
    );
    core.logReceived("rx", "Notify x: 01", { device: "d", uuid: "x", value: "01", kind: "notification" });
    core.log("info", "BLE scan started");
    frames.run();
    const [notified, scan] = store.snapshot().log;
    expect(notified).toMatchObject({ deviceName: "named d", kind: "indication", inferred: true });
    expect(scan).not.toHaveProperty("deviceName");
  });
});

describe("the kept errors and link steps", () => {
  it("survive a flood that the log's cap drops them from, in order; the log itself stays capped at 500", () => {
    const frames = new ManualFrames();
    const { store, core } = logOf(frames);
    core.log("info", "Connected to Heart", { device: "d", kind: "connect" });
    core.log("error", "Read failed: gone");
    for (let i = 0; i < 5000; i++) core.logReceived("rx", `Notify x: ${i}`);
    core.log("error", "Write failed: gone");
    frames.run();
    const { log, keptLog } = store.snapshot();
    expect(log).toHaveLength(kLogCapacity);
    expect(log.at(-1)?.message).toBe("Write failed: gone");
    // The newest error is still in the log, so only the two the cap dropped are kept beside it.
    expect(keptLog.map((e) => e.message)).toEqual(["Connected to Heart", "Read failed: gone"]);
  });

  it("keep the newest 100, give the same list while none joins or leaves, and go with a Clear", () => {
    const frames = new ManualFrames();
    const { store, core } = logOf(frames);
    for (let i = 0; i < kKeptCapacity + 1; i++) core.log("error", `error ${i}`);
    for (let i = 0; i < kLogCapacity; i++) core.log("rx", `value ${i}`);
    frames.run();
    const first = store.snapshot().keptLog;
    expect(first.map((e) => e.message)).toEqual(Array.from({ length: kKeptCapacity }, (_, i) => `error ${i + 1}`));
    core.log("rx", "one more");
    frames.run();
    expect(store.snapshot().keptLog).toBe(first);

    core.clearLog();
    core.log("info", "after");
    frames.run();
    expect(store.snapshot().keptLog).toEqual([]);
    expect(store.snapshot().log.map((e) => [e.seq, e.message])).toEqual([
      [kKeptCapacity + 1 + kLogCapacity + 1, "after"],
    ]);
  });

  it("keep the next step given to an error, also once the cap has dropped it from the log", () => {
    const frames = new ManualFrames();
    const { store, core } = logOf(frames);
    core.log("error", "Read failed: Not connected");
    expect(core.annotateLog((entry) => entry.direction === "error", "reconnect")).toBe(true);
    for (let i = 0; i < kLogCapacity; i++) core.logReceived("rx", `value ${i}`);
    frames.run();
    expect(store.snapshot().keptLog).toMatchObject([{ message: "Read failed: Not connected", next: "reconnect" }]);
  });
});

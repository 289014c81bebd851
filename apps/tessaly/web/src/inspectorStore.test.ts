import { describe, expect, it } from "vitest";
import { type InspectorState, InspectorStore } from "./inspectorStore";
import { kLogCapacity } from "./logBook";
import { FakeHost, settle } from "./testing/fakeHost";

/** Frames run only when the test says so. */
class ManualFrames {
  private queue: (() => void)[] = [];
  readonly schedule = (callback: () => void) => {
    this.queue.push(callback);
  };
  get pending(): number {
    return this.queue.length;
  }
  run(): void {
    const due = this.queue;
    this.queue = [];
    due.forEach((callback) => callback());
  }
}

function notify(index: number) {
  return {
    type: "characteristic_notify",
    device_id: "d",
    char_uuid: "2a37",
    value: index.toString(16).padStart(4, "0"),
  };
}

describe("InspectorStore publishing", () => {
  it("publishes a flood of notifications once per frame, every entry in order", async () => {
    const host = new FakeHost();
    const frames = new ManualFrames();
    let clock = 1000;
    const store = new InspectorStore(host.bridge(), frames.schedule, () => clock++);
    const published: InspectorState[] = [];
    store.subscribe((state) => published.push(state));
    store.start();
    await settle();
    frames.run();
    published.length = 0;

    for (let i = 0; i < 300; i++) host.emit("ble-event", notify(i));
    expect(frames.pending).toBe(1);
    frames.run();
    for (let i = 300; i < 450; i++) host.emit("ble-event", notify(i));
    frames.run();

    expect(published).toHaveLength(2);
    expect(published[0]?.log.map((e) => e.message)).toEqual(
      Array.from({ length: 300 }, (_, i) => `Notify 2a37: ${notify(i).value}`),
    );
    const last = published[1]?.log ?? [];
    expect(last).toHaveLength(450);
    expect(last.every((e, i) => e.direction === "rx" && e.message === `Notify 2a37: ${notify(i).value}`)).toBe(true);
    expect(last.map((e) => e.timestamp)).toEqual(Array.from({ length: 450 }, (_, i) => 1000 + i));
    store.stop();
  });

  it("keeps the newest 500 entries: the 501st removes the first", () => {
    const frames = new ManualFrames();
    const store = new InspectorStore(new FakeHost().bridge(), frames.schedule);
    for (let i = 1; i <= kLogCapacity + 1; i++) store.addLog("info", `entry ${i}`);
    frames.run();
    const log = store.snapshot().log;
    expect(log).toHaveLength(500);
    expect(log[0]?.message).toBe("entry 2");
    expect(log[499]?.message).toBe("entry 501");
  });

  it("keeps the newest 500 in order across bursts that wrap the book, leaving earlier pictures as they were", () => {
    const frames = new ManualFrames();
    const store = new InspectorStore(new FakeHost().bridge(), frames.schedule);
    const pictures: [number, InspectorState["log"]][] = [];
    let added = 0;
    for (const burst of [1234, 37, 499, 1]) {
      for (let i = 0; i < burst; i++) store.addLog("rx", `entry ${++added}`);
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

  it("clears the log in order with entries added in the same frame", () => {
    const frames = new ManualFrames();
    const store = new InspectorStore(new FakeHost().bridge(), frames.schedule);
    store.addLog("tx", "before");
    store.clearLog();
    store.addLog("tx", "after");
    frames.run();
    expect(store.snapshot().log.map((e) => e.message)).toEqual(["after"]);
  });

  it("stops listening when stopped, also when the subscription completes afterwards", async () => {
    const host = new FakeHost();
    const store = new InspectorStore(host.bridge(), (callback) => callback());
    store.start();
    store.stop();
    await settle();
    expect(host.listenerCount("ble-event")).toBe(0);
  });
});

describe("InspectorStore live values", () => {
  const kHeartRate = "00002a37-0000-1000-8000-00805f9b34fb";
  const heart = { id: "d", name: "Heart", rssi: -60, address: "d", connected: false };
  const heartRate = {
    uuid: kHeartRate,
    properties: { read: false, write: false, write_without_response: false, notify: true, indicate: false },
    value: null,
  };

  async function connected(clock: { now: number }) {
    const host = new FakeHost().on("discover_services", () => [
      { uuid: "0000180d-0000-1000-8000-00805f9b34fb", is_primary: true, characteristics: [heartRate] },
    ]);
    const store = new InspectorStore(
      host.bridge(),
      (callback) => callback(),
      () => clock.now,
    );
    store.start();
    await store.connect(heart);
    await store.subscribeTo(heartRate);
    return { host, store };
  }

  const beat = (value: string) => ({ type: "characteristic_notify", device_id: "d", char_uuid: kHeartRate, value });

  it("counts notifications, measures their rate each second, and lets a stopped rate fall to zero", async () => {
    const clock = { now: 0 };
    const { host, store } = await connected(clock);
    for (clock.now = 0; clock.now <= 1000; clock.now += 100) host.emit("ble-event", beat("0048"));
    expect(store.snapshot().live[kHeartRate]).toMatchObject({ count: 11, rate: 11, subscribed: true, hex: "0048" });
    clock.now = 3500;
    await store.poll();
    expect(store.snapshot().live[kHeartRate]?.rate).toBe(0);
    store.stop();
  });

  it("feeds a plotted characteristic's decoded numbers to its chart, and only those of the connected device", async () => {
    const clock = { now: 5000 };
    const { host, store } = await connected(clock);
    store.togglePlot(heartRate);
    host.emit("ble-event", beat("0048"));
    host.emit("ble-event", { ...beat("0050"), device_id: "other" });
    clock.now = 5500;
    host.emit("ble-event", beat("0049"));
    host.emit("ble-event", beat("01"));
    const [times, values] = store.snapshot().plots.get(kHeartRate)?.data() ?? [[], []];
    expect([...times]).toEqual([5, 5.5]);
    expect([...values]).toEqual([72, 73]);
    store.stop();
  });
});

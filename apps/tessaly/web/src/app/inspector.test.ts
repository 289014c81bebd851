import { describe, expect, it } from "vitest";
import { Inspector, type InspectorState } from "./inspector";
import { kLogCapacity } from "../core/logBook";
import { FakeHost, settle } from "../testing/fakeHost";
import { characteristic, device, kTx, kUart } from "../testing/inspector";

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
    const inspector = new Inspector(host.bridge(), frames.schedule, () => clock++);
    const published: InspectorState[] = [];
    inspector.subscribe((state) => published.push(state));
    inspector.start();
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
    inspector.stop();
  });

  it("keeps the newest 500 entries: the 501st removes the first", () => {
    const frames = new ManualFrames();
    const inspector = new Inspector(new FakeHost().bridge(), frames.schedule);
    for (let i = 1; i <= kLogCapacity + 1; i++) inspector.core.log("info", `entry ${i}`);
    frames.run();
    const log = inspector.snapshot().log;
    expect(log).toHaveLength(500);
    expect(log[0]?.message).toBe("entry 2");
    expect(log[499]?.message).toBe("entry 501");
  });

  it("keeps the newest 500 in order across bursts that wrap the book, leaving earlier pictures as they were", () => {
    const frames = new ManualFrames();
    const inspector = new Inspector(new FakeHost().bridge(), frames.schedule);
    const pictures: [number, InspectorState["log"]][] = [];
    let added = 0;
    for (const burst of [1234, 37, 499, 1]) {
      for (let i = 0; i < burst; i++) inspector.core.log("rx", `entry ${++added}`);
      frames.run();
      pictures.push([added, inspector.snapshot().log]);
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
    const inspector = new Inspector(new FakeHost().bridge(), frames.schedule);
    inspector.core.log("tx", "before");
    inspector.log.clear();
    inspector.core.log("tx", "after");
    frames.run();
    expect(inspector.snapshot().log.map((e) => e.message)).toEqual(["after"]);
  });

  it("stops listening when stopped, also when the subscription completes afterwards", async () => {
    const host = new FakeHost();
    const inspector = new Inspector(host.bridge(), (callback) => callback());
    inspector.start();
    inspector.stop();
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
    const inspector = new Inspector(
      host.bridge(),
      (callback) => callback(),
      () => clock.now,
    );
    inspector.start();
    await inspector.gatt.connect(heart);
    await inspector.gatt.subscribeTo(heartRate);
    return { host, inspector };
  }

  const beat = (value: string) => ({ type: "characteristic_notify", device_id: "d", char_uuid: kHeartRate, value });

  it("counts notifications, measures their rate each second, and lets a stopped rate fall to zero", async () => {
    const clock = { now: 0 };
    const { host, inspector } = await connected(clock);
    for (clock.now = 0; clock.now <= 1000; clock.now += 100) host.emit("ble-event", beat("0048"));
    expect(inspector.snapshot().live[kHeartRate]).toMatchObject({ count: 11, rate: 11, subscribed: true, hex: "0048" });
    clock.now = 3500;
    await inspector.devices.poll();
    expect(inspector.snapshot().live[kHeartRate]?.rate).toBe(0);
    inspector.stop();
  });

  it("feeds a plotted characteristic's decoded numbers to its chart, and only those of the connected device", async () => {
    const clock = { now: 5000 };
    const { host, inspector } = await connected(clock);
    inspector.gatt.togglePlot(heartRate);
    host.emit("ble-event", beat("0048"));
    host.emit("ble-event", { ...beat("0050"), device_id: "other" });
    clock.now = 5500;
    host.emit("ble-event", beat("0049"));
    host.emit("ble-event", beat("01"));
    const [times, values] = inspector.snapshot().plots.get(kHeartRate)?.data() ?? [[], []];
    expect([...times]).toEqual([5, 5.5]);
    expect([...values]).toEqual([72, 73]);
    inspector.stop();
  });
});

describe("InspectorStore recording", () => {
  const file = "/home/u/Downloads/tessaly-session-2025-03-01T09-15-30Z.jsonl";
  const running = { recording: true, entries: 0, bytes: 0, file, error: null };

  it("sends the page's own entries to the recorder in order while recording, never a notification", async () => {
    const host = new FakeHost();
    const held: (() => void)[] = [];
    host
      .on("start_recording", () => running)
      .on("record_entries", () => new Promise((resolve) => held.push(() => resolve(1))))
      .on("stop_recording", () => ({ ...running, recording: false, entries: 3, bytes: 300 }));
    const frames = new ManualFrames();
    let clock = 1000;
    const inspector = new Inspector(host.bridge(), frames.schedule, () => clock++);
    inspector.start();
    await settle();
    inspector.core.log("info", "before the recording");
    await inspector.recording.toggle();

    inspector.core.log("tx", "one", { device: "d", uuid: "2a37", value: "01" });
    host.emit("ble-event", notify(1));
    inspector.core.log("error", "two");
    inspector.core.log("info", "three");
    const stopped = inspector.recording.toggle();
    await settle();
    expect(host.callsOf("stop_recording")).toHaveLength(0);
    held.shift()?.();
    await settle();
    held.shift()?.();
    await stopped;
    inspector.core.log("info", "after the recording");
    frames.run();

    const log = inspector.snapshot().log;
    const at = (message: string) => log.find((e) => e.message === message)?.timestamp;
    expect(host.callsOf("record_entries").map((call) => call.args)).toEqual([
      { entries: [{ timestamp: at("one"), direction: "tx", message: "one", device: "d", uuid: "2a37", value: "01" }] },
      {
        entries: [
          { timestamp: at("two"), direction: "error", message: "two" },
          { timestamp: at("three"), direction: "info", message: "three" },
        ],
      },
    ]);
    const order = host.calls.map((call) => call.name).filter((name) => name.includes("record"));
    expect(order).toEqual(["start_recording", "record_entries", "record_entries", "stop_recording"]);
    expect(log.map((e) => e.message).slice(-2)).toEqual([`Recording saved to ${file}`, "after the recording"]);
    expect(inspector.snapshot().recording).toEqual({ ...running, recording: false, entries: 3, bytes: 300 });
    inspector.stop();
  });

  it("shows the running count from the polls and logs once why a recording stopped by itself", async () => {
    const host = new FakeHost();
    const full = { recording: false, entries: 7, bytes: 700, file, error: "No space left on device" };
    let status: typeof running | typeof full = { ...running, entries: 5, bytes: 500 };
    host
      .on("is_scanning", () => false)
      .on("get_devices", () => [])
      .on("start_recording", () => running)
      .on("get_recording_status", () => status);
    const frames = new ManualFrames();
    const inspector = new Inspector(host.bridge(), frames.schedule);
    inspector.start();
    await inspector.devices.poll();
    expect(host.callsOf("get_recording_status")).toHaveLength(0);
    await inspector.recording.toggle();
    await inspector.devices.poll();
    frames.run();
    expect(inspector.snapshot().recording).toEqual({ ...running, entries: 5, bytes: 500 });

    status = full;
    await inspector.devices.poll();
    await inspector.devices.poll();
    frames.run();
    expect(inspector.snapshot().recording).toEqual(full);
    expect(inspector.snapshot().log.map((e) => [e.direction, e.message])).toEqual([
      ["error", "Recording stopped: No space left on device"],
    ]);
    expect(host.callsOf("get_recording_status")).toHaveLength(2);
    expect(host.callsOf("record_entries")).toHaveLength(0);
    inspector.stop();
  });

  it("takes a second press of Record while the first is on its way as the same press", async () => {
    let answer: (status: typeof running) => void = () => undefined;
    const host = new FakeHost().on("start_recording", () => new Promise((resolve) => (answer = resolve)));
    const frames = new ManualFrames();
    const inspector = new Inspector(host.bridge(), frames.schedule);
    const first = inspector.recording.toggle();
    const second = inspector.recording.toggle();
    answer(running);
    await Promise.all([first, second]);
    expect(host.callsOf("start_recording")).toHaveLength(1);
    expect(host.callsOf("stop_recording")).toHaveLength(0);
    frames.run();
    expect(inspector.snapshot().recording).toEqual(running);
    expect(inspector.snapshot().log).toEqual([]);
  });

  it.each([
    [
      "start",
      "start_recording",
      "Cannot save /ro/tessaly-session-x.jsonl: Permission denied",
      "Start recording failed",
    ],
    ["export", "export_recording_csv", "No recording to export", "Export recording failed"],
  ])("logs a failed %s as one error entry", async (action, command, reason, label) => {
    const host = new FakeHost().on(command, () => {
      throw reason;
    });
    const frames = new ManualFrames();
    const inspector = new Inspector(host.bridge(), frames.schedule);
    const exported = action === "start" ? inspector.recording.toggle() : inspector.recording.export();
    expect(await exported).toBeUndefined();
    frames.run();
    expect(inspector.snapshot().log.map((e) => [e.direction, e.message])).toEqual([["error", `${label}: ${reason}`]]);
    expect(inspector.snapshot().recording.recording).toBe(false);
  });

  it("records a lost link and the reconnect with their device and characteristic, as a first connect is", async () => {
    const heart = device();
    const tx = characteristic(kTx, { notify: true });
    const host = new FakeHost()
      .on("discover_services", () => [{ uuid: kUart, is_primary: true, characteristics: [tx] }])
      .on("start_recording", () => running)
      .on("record_entries", () => 1)
      .on("stop_recording", () => ({ ...running, recording: false }));
    const inspector = new Inspector(host.bridge(), new ManualFrames().schedule);
    inspector.start();
    await inspector.recording.toggle();
    await inspector.gatt.connect(heart);
    await inspector.gatt.subscribeTo(tx);
    host.emit("ble-event", { type: "connection_lost", id: heart.id, name: heart.name });
    await inspector.gatt.reconnect();
    await inspector.recording.toggle();

    const recorded = host
      .callsOf("record_entries")
      .flatMap((call) => (call.args as { entries: { message: string; device?: string; uuid?: string }[] }).entries)
      .map(({ message, device, uuid }) => ({ message, device, uuid }));
    expect(recorded).toEqual([
      { message: "Connected to Heart", device: heart.id, uuid: undefined },
      { message: `Subscribed to notifications on ${kTx}`, device: heart.id, uuid: kTx },
      { message: "Connection lost: Heart", device: heart.id, uuid: undefined },
      { message: "Connected to Heart", device: heart.id, uuid: undefined },
      { message: `Subscribed to notifications on ${kTx}`, device: heart.id, uuid: kTx },
    ]);
    inspector.stop();
  });
});

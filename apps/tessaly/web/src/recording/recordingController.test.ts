import { describe, expect, it } from "vitest";
import { Inspector } from "../app/inspector";
import { FakeHost, settle } from "../testing/fakeHost";
import { attributeTree, characteristic, device, kTx, kUart, notification } from "../testing/inspector";
import { ManualFrames } from "../testing/manualFrames";

describe("recording", () => {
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
    host.emit("ble-event", notification(1));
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
  ] as const)("logs a failed %s as one error entry", async (action, command, reason, label) => {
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
    const tree = attributeTree([
      { uuid: kUart, is_primary: true, characteristics: [characteristic(kTx, { notify: true })] },
    ]);
    const tx = tree[0]!.characteristics[0]!;
    const host = new FakeHost()
      .on("discover_attributes", () => tree)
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
      .flatMap(
        (call) =>
          (call.args as { entries: { message: string; device?: string; uuid?: string; handle?: number }[] }).entries,
      )
      .map(({ message, device, uuid, handle }) => ({ message, device, uuid, handle }));
    expect(recorded).toEqual([
      { message: "Connected to Heart", device: heart.id, uuid: undefined, handle: undefined },
      { message: `Subscribed to notifications on ${kTx}`, device: heart.id, uuid: kTx, handle: tx.value_handle },
      { message: "Connection lost: Heart", device: heart.id, uuid: undefined, handle: undefined },
      { message: "Connected to Heart", device: heart.id, uuid: undefined, handle: undefined },
      { message: `Subscribed to notifications on ${kTx}`, device: heart.id, uuid: kTx, handle: tx.value_handle },
    ]);
    inspector.stop();
  });
});

import { describe, expect, it } from "vitest";
import { FakeHost, settle } from "../testing/fakeHost";
import { notification } from "../testing/inspector";
import { ManualFrames } from "../testing/manualFrames";
import { Inspector, type InspectorState } from "./inspector";

describe("publishing", () => {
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

    for (let i = 0; i < 300; i++) host.emit("ble-event", notification(i));
    expect(frames.pending).toBe(1);
    frames.run();
    for (let i = 300; i < 450; i++) host.emit("ble-event", notification(i));
    frames.run();

    expect(published).toHaveLength(2);
    expect(published[0]?.log.map((e) => e.message)).toEqual(
      Array.from({ length: 300 }, (_, i) => `Notify 2a37: ${notification(i).value}`),
    );
    const last = published[1]?.log ?? [];
    expect(last).toHaveLength(450);
    expect(last.every((e, i) => e.direction === "rx" && e.message === `Notify 2a37: ${notification(i).value}`)).toBe(
      true,
    );
    expect(last.map((e) => e.timestamp)).toEqual(Array.from({ length: 450 }, (_, i) => 1000 + i));
    inspector.stop();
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

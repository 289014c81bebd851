import { describe, expect, it } from "vitest";
import { Inspector } from "../app/inspector";
import { FakeHost } from "../testing/fakeHost";

describe("live values", () => {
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

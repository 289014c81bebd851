import { describe, expect, it } from "vitest";
import { Inspector } from "../app/inspector";
import { FakeHost } from "../testing/fakeHost";
import { attributeTree, characteristic } from "../testing/inspector";
import { rateText } from "./CharacteristicRow";

describe("live values", () => {
  const kHeartRate = "00002a37-0000-1000-8000-00805f9b34fb";
  const heart = { id: "d", name: "Heart", rssi: -60, address: "d", connected: false };
  const tree = attributeTree([
    {
      uuid: "0000180d-0000-1000-8000-00805f9b34fb",
      is_primary: true,
      characteristics: [characteristic(kHeartRate, { notify: true })],
    },
  ]);
  const heartRate = tree[0]!.characteristics[0]!;
  const handle = heartRate.value_handle;

  async function connected(clock: { now: number }) {
    const host = new FakeHost().on("discover_attributes", () => tree);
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

  const beat = (value: string) => ({ type: "attribute_notify", device_id: "d", handle, char_uuid: kHeartRate, value });

  it("counts notifications, measures their rate each second, and lets a stopped rate fall to zero", async () => {
    const clock = { now: 0 };
    const { host, inspector } = await connected(clock);
    for (clock.now = 0; clock.now <= 1000; clock.now += 100) host.emit("ble-event", beat("0048"));
    expect(inspector.snapshot().live[handle]).toMatchObject({ count: 11, rate: 10, subscribed: true, hex: "0048" });
    clock.now = 3500;
    await inspector.devices.poll();
    expect(inspector.snapshot().live[handle]?.rate).toBe(0);
    inspector.stop();
  });

  it("measures one notification every three seconds as 0.3 a second, and keeps it between them", async () => {
    const clock = { now: 0 };
    const { host, inspector } = await connected(clock);
    for (clock.now = 0; clock.now <= 9000; clock.now += 3000) host.emit("ble-event", beat("0048"));
    const live = () => inspector.snapshot().live[handle];
    expect(rateText(live()!)).toBe("4 notifications \u00B7 0.3/s");
    clock.now = 11_500;
    await inspector.devices.poll();
    expect(rateText(live()!)).toBe("4 notifications \u00B7 0.3/s");
    // Twice its interval without one: it has stopped.
    clock.now = 15_000;
    await inspector.devices.poll();
    expect(rateText(live()!)).toBe("4 notifications \u00B7 0/s");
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
    const [times, values] = inspector.snapshot().plots.get(handle)?.data() ?? [[], []];
    expect([...times]).toEqual([5, 5.5]);
    expect([...values]).toEqual([72, 73]);
    inspector.stop();
  });

  it("gives a notification that names no handle to the first instance of its UUID", async () => {
    const twice = attributeTree([
      {
        uuid: "0000180d-0000-1000-8000-00805f9b34fb",
        is_primary: true,
        characteristics: [characteristic(kHeartRate, { notify: true })],
      },
      {
        uuid: "0000180d-0000-1000-8000-00805f9b34fb",
        is_primary: true,
        characteristics: [characteristic(kHeartRate, { notify: true })],
      },
    ]);
    const host = new FakeHost().on("discover_attributes", () => twice);
    const inspector = new Inspector(host.bridge(), (callback) => callback());
    inspector.start();
    await inspector.gatt.connect(heart);
    host.emit("ble-event", { type: "characteristic_notify", device_id: "d", char_uuid: kHeartRate, value: "0048" });
    const live = inspector.snapshot().live;
    expect([live[3]?.hex, live[6]?.hex]).toEqual(["0048", undefined]);
    expect(inspector.snapshot().log.at(-1)).toMatchObject({ message: `Notify ${kHeartRate}: 0048`, handle: 3 });
    inspector.stop();
  });
});

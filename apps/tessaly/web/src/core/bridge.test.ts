import { afterEach, describe, expect, it } from "vitest";
import { Bridge, errorText, progressEventName, windowBridge } from "./bridge";
import type { BleEvent, UpdateProgress } from "./records";
import { FakeHost } from "../testing/fakeHost";

const device = { id: "AA:BB:CC:DD:EE:01", name: "Heart", rssi: -60, address: "AA:BB:CC:DD:EE:01", connected: false };
const service = {
  uuid: "0000180d-0000-1000-8000-00805f9b34fb",
  is_primary: true,
  characteristics: [
    {
      uuid: "00002a37-0000-1000-8000-00805f9b34fb",
      properties: { read: false, write: false, write_without_response: false, notify: true, indicate: false },
      value: null,
    },
  ],
};

describe("Bridge.invoke", () => {
  it("sends the name and arguments and narrows the reply", async () => {
    const host = new FakeHost().on("get_devices", () => [device]).on("discover_services", () => [service]);
    const bridge = host.bridge();
    expect(await bridge.invoke("get_devices")).toEqual([device]);
    expect(await bridge.invoke("discover_services", { id: device.id })).toEqual([service]);
    expect(host.calls).toEqual([
      { name: "get_devices", args: undefined },
      { name: "discover_services", args: { id: device.id } },
    ]);
  });

  it.each([
    ["is_scanning", "yes"],
    ["get_devices", [{ ...device, rssi: "-60" }]],
    ["get_devices", {}],
    ["discover_services", [{ ...service, characteristics: [{ uuid: "x", properties: {}, value: null }] }]],
    ["read_characteristic", 12],
    ["plugin:updater|check", { version: "1.2.0" }],
    ["get_uuid_names", { standard: { "0000180d-0000-1000-8000-00805f9b34fb": "Heart Rate" } }],
    ["get_descriptors", [{ uuid: "00002902-0000-1000-8000-00805f9b34fb", flags: "read" }]],
    ["get_descriptors", [{ uuid: "00002902-0000-1000-8000-00805f9b34fb", flags: [1] }]],
    ["get_link_info", { mtu: "247" }],
    ["get_link_info", {}],
    ["read_descriptor", null],
  ] as const)("rejects a %s reply of the wrong shape", async (name, reply) => {
    const bridge = new FakeHost().onRaw(name, () => reply).bridge();
    const call = (bridge.invoke as (n: string, a?: object) => Promise<unknown>)(name, {
      id: "x",
      deviceId: "x",
      charUuid: "x",
    });
    await expect(call).rejects.toBe(`Unexpected reply to ${name}`);
  });

  it("narrows the replies of descriptors and the link", async () => {
    const descriptors = [
      { uuid: "00002902-0000-1000-8000-00805f9b34fb", flags: [] },
      { uuid: "00002901-0000-1000-8000-00805f9b34fb", flags: ["read", "encrypt-read"] },
    ];
    const host = new FakeHost()
      .on("get_descriptors", () => descriptors)
      .on("read_descriptor", () => "0100")
      .on("get_link_info", (args) => ({ mtu: (args as { id: string }).id === "up" ? 247 : null }))
      .on("write_characteristic_with", () => null)
      .on("unsubscribe_characteristic", () => null);
    const bridge = host.bridge();
    const characteristic = { deviceId: "d", charUuid: "00002a37-0000-1000-8000-00805f9b34fb" };
    expect(await bridge.invoke("get_descriptors", characteristic)).toEqual(descriptors);
    expect(await bridge.invoke("read_descriptor", { ...characteristic, descriptorUuid: descriptors[0]!.uuid })).toBe(
      "0100",
    );
    expect(await bridge.invoke("get_link_info", { id: "up" })).toEqual({ mtu: 247 });
    expect(await bridge.invoke("get_link_info", { id: "down" })).toEqual({ mtu: null });
    expect(await bridge.invoke("write_characteristic_with", { ...characteristic, value: "01", type: "command" })).toBe(
      null,
    );
    expect(await bridge.invoke("unsubscribe_characteristic", characteristic)).toBe(null);
    expect(host.calls.map((call) => call.name)).toEqual([
      "get_descriptors",
      "read_descriptor",
      "get_link_info",
      "get_link_info",
      "write_characteristic_with",
      "unsubscribe_characteristic",
    ]);
  });

  it("passes the host's error text through unchanged", async () => {
    const bridge = new FakeHost()
      .on("connect_device", () => {
        throw "Device not found: x";
      })
      .bridge();
    await expect(bridge.invoke("connect_device", { id: "x" })).rejects.toBe("Device not found: x");
  });

  it("reads the update check's answer", async () => {
    const found = { rid: 7, currentVersion: "1.0.0", version: "1.2.0", date: null, body: "Fixes", rawJson: { a: 1 } };
    expect(
      await new FakeHost()
        .on("plugin:updater|check", () => null)
        .bridge()
        .invoke("plugin:updater|check"),
    ).toBe(null);
    expect(
      await new FakeHost()
        .on("plugin:updater|check", () => found)
        .bridge()
        .invoke("plugin:updater|check"),
    ).toEqual(found);
  });
});

describe("Bridge.invoke with UUID names", () => {
  it("reads the names and sends the user's name", async () => {
    const host = new FakeHost()
      .on("get_uuid_names", () => ({ standard: { "0000180d-0000-1000-8000-00805f9b34fb": "Heart Rate" }, user: {} }))
      .on("set_uuid_name", () => null);
    const bridge = host.bridge();
    expect(await bridge.invoke("get_uuid_names")).toEqual({
      standard: new Map([["0000180d-0000-1000-8000-00805f9b34fb", "Heart Rate"]]),
      user: new Map(),
    });
    expect(await bridge.invoke("set_uuid_name", { uuid: "180d", name: "Strap" })).toBe(null);
    expect(host.calls.at(-1)).toEqual({ name: "set_uuid_name", args: { uuid: "180d", name: "Strap" } });
  });
});

describe("Bridge.listen", () => {
  it("hands over well-formed events and drops the others", async () => {
    const host = new FakeHost();
    const seen: BleEvent[] = [];
    const unlisten = await host.bridge().listen("ble-event", (event) => seen.push(event));
    const notify = { type: "characteristic_notify", device_id: "d", char_uuid: "c", value: "01ff" };
    host.emit("ble-event", notify);
    host.emit("ble-event", { type: "characteristic_notify", device_id: "d", char_uuid: "c" });
    host.emit("ble-event", { type: "no_such_event" });
    host.emit("ble-event", "scan_started");
    host.emit("ble-event", { type: "scan_started" });
    host.emit("ble-event", { type: "device_found", device });
    expect(seen).toEqual([notify, { type: "scan_started" }, { type: "device_found", device }]);
    await unlisten();
    expect(host.listenerCount("ble-event")).toBe(0);
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ["a value handle", { handle: 11 }, true],
    ["the highest handle", { handle: 0xffff }, true],
    ["handle 0, which names nothing", { handle: 0 }, false],
    ["a handle past 0xFFFF", { handle: 0x10000 }, false],
    ["a handle as text", { handle: "11" }, false],
    ["no handle", { handle: undefined }, false],
  ])("takes an attribute_notify with %s: %s", async (_, change, taken) => {
    const host = new FakeHost();
    const seen: BleEvent[] = [];
    await host.bridge().listen("ble-event", (event) => seen.push(event));
    const event = { type: "attribute_notify", device_id: "d", handle: 11, char_uuid: "c", value: "01", ...change };
    host.emit("ble-event", event);
    expect(seen).toEqual(taken ? [event] : []);
  });

  it("listens for update progress under the call's own event name", async () => {
    const host = new FakeHost();
    const seen: UpdateProgress[] = [];
    await host.bridge().listenUpdateProgress("abc-1", (progress) => seen.push(progress));
    host.emit("updater://progress/abc-1", { event: "Started", data: { contentLength: null } });
    host.emit("updater://progress/abc-1", { event: "Progress", data: { chunkLength: 10 } });
    host.emit("updater://progress/abc-1", { event: "Progress", data: {} });
    host.emit("updater://progress/other", { event: "Finished" });
    host.emit("updater://progress/abc-1", { event: "Finished" });
    expect(progressEventName("abc-1")).toBe("updater://progress/abc-1");
    expect(seen).toEqual([
      { event: "Started", data: { contentLength: null } },
      { event: "Progress", data: { chunkLength: 10 } },
      { event: "Finished" },
    ]);
  });
});

describe("windowBridge", () => {
  afterEach(() => {
    delete (window as { __TESSALY__?: unknown }).__TESSALY__;
  });

  it("uses the injected host object", async () => {
    (window as { __TESSALY__?: unknown }).__TESSALY__ = new FakeHost().on("is_scanning", () => true);
    expect(await windowBridge().invoke("is_scanning")).toBe(true);
  });

  it("fails every call with one text when there is no host", async () => {
    const bridge: Bridge = windowBridge();
    await expect(bridge.invoke("is_scanning")).rejects.toBe("Host bridge unavailable");
    await expect(bridge.listen("ble-event", () => undefined)).rejects.toBe("Host bridge unavailable");
  });
});

it.each([
  ["Failed to connect: timeout", "Failed to connect: timeout"],
  [new Error("boom"), "boom"],
  [42, "42"],
])("errorText(%j) is %j", (reason, expected) => {
  expect(errorText(reason)).toBe(expected);
});

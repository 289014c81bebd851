// The application shell through the page's bridge: window, the eleven commands with their values and
// error texts, the host's own refusals, and "ble-event" delivery.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import {
  hex,
  kDeviceInformation,
  kHeartRate,
  kHeartRateName,
  kHidden,
  kInternational,
  kInternationalName,
  kManufacturerName,
  kModelNumber,
  kNameless,
  kUart,
  kUartName,
  kUartRx,
  kUartService,
  kUartTx,
  kWorkbench,
  kWorkbenchName,
  sig,
} from "./demo.mjs";
import { launchApp } from "./harness.mjs";

let app;
before(async () => {
  app = await launchApp();
});
after(() => app?.close());

const props = (set) => ({
  read: set.includes("read"),
  write: set.includes("write"),
  write_without_response: set.includes("wwr"),
  notify: set.includes("notify"),
  indicate: set.includes("indicate"),
});

const kUartServices = [
  {
    uuid: kDeviceInformation,
    is_primary: true,
    characteristics: [
      { uuid: kModelNumber, properties: props(["read"]), value: null },
      { uuid: kManufacturerName, properties: props(["read"]), value: null },
    ],
  },
  {
    uuid: kUartService,
    is_primary: true,
    characteristics: [
      { uuid: kUartRx, properties: props(["write", "wwr"]), value: null },
      { uuid: kUartTx, properties: props(["notify"]), value: null },
    ],
  },
];

async function devices() {
  return (await app.invoke("get_devices")).ok;
}

/** Starts listening to "ble-event" in the page under `name`; the payloads collect in window.__e2e[name]. */
function listen(name) {
  return app.runAsync(async (name) => {
    window.__e2e ??= {};
    const received = (window.__e2e[name] = []);
    window.__e2eUnlisten ??= {};
    window.__e2eUnlisten[name] = await window.__TESSALY__.listen("ble-event", (payload) => received.push(payload));
  }, name);
}

function received(name) {
  return app.run((name) => window.__e2e[name], name);
}

describe("window", () => {
  it("opens one 960 x 640 window titled Tessaly showing the page", async () => {
    assert.equal(await app.session.title(), "Tessaly");
    const { stdout } = await promisify(execFile)("xwininfo", ["-root", "-tree"], {
      env: { ...process.env, DISPLAY: app.display },
    });
    const windows = stdout.split("\n").filter((line) => /"Tessaly": \(/.test(line));
    assert.equal(windows.length, 1, stdout);
    assert.match(windows[0], /\)\s+960x640\+/);
    assert.deepEqual(await app.run(() => [window.innerWidth, window.innerHeight]), [960, 640]);
    await app.screenshot("shell-window");
  });
});

describe("commands", () => {
  it("answers the scanner queries before a scan: not scanning, no devices", async () => {
    assert.deepEqual(await app.invoke("is_scanning"), { ok: false });
    assert.deepEqual(await app.invoke("get_devices"), { ok: [] });
  });

  it("starts and stops a scan, and lists what the scan found", async () => {
    assert.deepEqual(await app.invoke("init_ble"), { ok: null });
    assert.deepEqual(await app.invoke("start_scan"), { ok: null });
    assert.deepEqual(await app.invoke("is_scanning"), { ok: true });

    const listed = await devices();
    assert.ok(listed.every((device) => typeof device.rssi === "number" && typeof device.connected === "boolean"));
    // Member order as the page receives it (WebDriver does not keep the order of object members).
    const memberOrders = await app.runAsync(async () =>
      (await window.__TESSALY__.invoke("get_devices")).map((device) => Object.keys(device).join()),
    );
    assert.deepEqual(new Set(memberOrders), new Set(["id,name,rssi,address,connected"]));
    const byId = new Map(listed.map((device) => [device.id, device]));
    assert.deepEqual(
      [kHeartRate, kUart, kNameless, kWorkbench, kInternational].map((id) => [
        byId.get(id)?.name,
        byId.get(id)?.address,
      ]),
      [
        [kHeartRateName, kHeartRate],
        [kUartName, kUart],
        ["", kNameless],
        [kWorkbenchName, kWorkbench],
        [kInternationalName, kInternational],
      ],
    );
    assert.equal(byId.has(kHidden), false, "a device without properties is not listed");
    assert.equal(byId.get(kUart).connected, false);

    assert.deepEqual(await app.invoke("stop_scan"), { ok: null });
    assert.deepEqual(await app.invoke("is_scanning"), { ok: false });
    assert.ok(
      (await devices()).some((device) => device.id === kUart),
      "the listing outlives the scan",
    );
  });

  it("connects, discovers, reads, writes, subscribes and disconnects", async () => {
    assert.deepEqual(await app.invoke("connect_device", { id: kUart }), { ok: null });
    assert.equal((await devices()).find((device) => device.id === kUart).connected, true);
    assert.deepEqual(await app.invoke("discover_services", { id: kUart }), { ok: kUartServices });
    assert.deepEqual(await app.invoke("read_characteristic", { deviceId: kUart, charUuid: kManufacturerName }), {
      ok: hex("Tessaly Labs"),
    });
    assert.deepEqual(await app.invoke("write_characteristic", { deviceId: kUart, charUuid: kUartRx, value: "0102" }), {
      ok: null,
    });
    assert.deepEqual(await app.invoke("subscribe_characteristic", { deviceId: kUart, charUuid: kUartTx }), {
      ok: null,
    });
    assert.deepEqual(await app.invoke("disconnect_device", { id: kUart }), { ok: null });
    assert.equal((await devices()).find((device) => device.id === kUart).connected, false);
  });

  it("rejects with the exact error texts", async () => {
    assert.deepEqual(await app.invoke("connect_device", { id: kUart }), { ok: null });
    await app.invoke("discover_services", { id: kUart });
    const absent = sig("ffff");
    const cases = [
      ["connect_device", { id: "nope" }, "Device not found: nope"],
      ["disconnect_device", { id: "d0:5a:00:00:00:02" }, "Device not found: d0:5a:00:00:00:02"],
      ["discover_services", { id: "" }, "Device not found: "],
      ["read_characteristic", { deviceId: "nope", charUuid: kManufacturerName }, "Device not found: nope"],
      [
        "read_characteristic",
        { deviceId: kUart, charUuid: "2a29" },
        "Invalid UUID: invalid length: expected length 32 for simple format, found 4",
      ],
      ["read_characteristic", { deviceId: kUart, charUuid: absent }, `Characteristic not found: ${absent}`],
      [
        "read_characteristic",
        { deviceId: kUart, charUuid: kUartTx },
        "Failed to read: The operation is not supported: read",
      ],
      ["write_characteristic", { deviceId: "nope", charUuid: kUartRx, value: "zz" }, "Device not found: nope"],
      [
        "write_characteristic",
        { deviceId: kUart, charUuid: kUartRx, value: "abc" },
        "Hex string must have even length",
      ],
      ["write_characteristic", { deviceId: kUart, charUuid: kUartRx, value: "zz" }, "invalid digit found in string"],
      [
        "write_characteristic",
        { deviceId: kUart, charUuid: kUartTx, value: "01" },
        "Failed to write: The operation is not supported: write",
      ],
      [
        "subscribe_characteristic",
        { deviceId: kUart, charUuid: "x" },
        "Invalid UUID: invalid character: found `x` at 1",
      ],
      [
        "subscribe_characteristic",
        { deviceId: kUart, charUuid: kManufacturerName },
        "Failed to subscribe: The operation is not supported: subscribe",
      ],
    ];
    const answers = [];
    for (const [name, args] of cases) answers.push((await app.invoke(name, args)).err);
    assert.deepEqual(
      answers,
      cases.map(([, , text]) => text),
    );
    await app.invoke("disconnect_device", { id: kUart });
  });

  it("refuses bad arguments before the command runs", async () => {
    const missing = await app.invoke("connect_device", { address: kUart });
    assert.deepEqual(missing, {
      err: "invalid args `id` for command `connect_device`: command connect_device missing required key id",
    });
    const { err } = await app.invoke("read_characteristic", { deviceId: 5, charUuid: 7 });
    assert.ok(err.startsWith("invalid args `deviceId` for command `read_characteristic`: "), err);
    assert.match(err, /number.*5/);
    assert.equal(
      (await app.invoke("write_characteristic", { deviceId: kUart, charUuid: kUartRx })).err,
      "invalid args `value` for command `write_characteristic`: command write_characteristic missing required key value",
    );
  });

  it("names an unknown command and refuses a host command outside the window's permissions", async () => {
    assert.deepEqual(await app.invoke("connect"), { err: "Command connect not found" });
    assert.deepEqual(await app.invoke("Get_Devices"), { err: "Command Get_Devices not found" });
    assert.deepEqual(await app.invoke("plugin:window|set_title", { title: "x" }), {
      err: "Command plugin:window|set_title not allowed by ACL",
    });
    assert.equal(await app.session.title(), "Tessaly");
  });

  it("answers malformed messages instead of dropping them", async () => {
    const answers = await app.runAsync(async () => {
      const port = window.webkit.messageHandlers.tessaly;
      const outcomes = [];
      for (const message of [
        "not json",
        42,
        JSON.stringify({ cmd: 5 }),
        JSON.stringify({ cmd: "get_devices", args: [] }),
      ]) {
        outcomes.push(
          await port.postMessage(message).then(
            (reply) => ({ reply }),
            (error) => ({ error: String(error) }),
          ),
        );
      }
      return outcomes;
    });
    assert.equal(answers.length, 4);
    for (const answer of answers) {
      assert.match(JSON.parse(answer.reply ?? "{}").err ?? "", /^Malformed message: /, JSON.stringify(answer));
    }
  });
});

describe("ble-event", () => {
  it("reaches a listener until it unlistens", async () => {
    await app.invoke("connect_device", { id: kUart });
    await app.invoke("discover_services", { id: kUart });
    await app.invoke("subscribe_characteristic", { deviceId: kUart, charUuid: kUartTx });
    await listen("kept");
    await listen("dropped");

    await app.invoke("write_characteristic", { deviceId: kUart, charUuid: kUartRx, value: "aa01" });
    const first = { type: "characteristic_notify", device_id: kUart, char_uuid: kUartTx, value: "aa01" };
    await app.waitFor(async () => (await received("dropped")).length === 1, "the first notification");
    assert.deepEqual(await received("dropped"), [first]);
    assert.equal(await app.run(() => Object.keys(window.__e2e.dropped[0]).join()), "type,device_id,char_uuid,value");

    await app.runAsync(() => window.__e2eUnlisten.dropped());
    await app.invoke("write_characteristic", { deviceId: kUart, charUuid: kUartRx, value: "aa02" });
    // Both listeners are served by the same emission: once "kept" has the second event, "dropped" would have it too.
    await app.waitFor(async () => (await received("kept")).length === 2, "the second notification");
    assert.deepEqual(await received("kept"), [first, { ...first, value: "aa02" }]);
    assert.deepEqual(await received("dropped"), [first]);
  });

  it("delivers 300 notifications complete and in order", async () => {
    await listen("flood");
    const values = Array.from({ length: 300 }, (_, i) => i.toString(16).padStart(4, "0"));
    await app.runAsync(
      async (deviceId, charUuid, values) => {
        for (const value of values)
          await window.__TESSALY__.invoke("write_characteristic", { deviceId, charUuid, value });
      },
      kUart,
      kUartRx,
      values,
    );
    await app.waitFor(async () => (await app.run(() => window.__e2e.flood.length)) >= 300, "300 notifications");
    const flood = await received("flood");
    assert.deepEqual(
      flood.map((event) => event.value),
      values,
    );
    assert.ok(flood.every((event) => event.type === "characteristic_notify" && event.char_uuid === kUartTx));
    assert.deepEqual(await app.invoke("disconnect_device", { id: kUart }), { ok: null });
  });
});

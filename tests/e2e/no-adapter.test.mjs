// Without a Bluetooth adapter the window still opens and the page still works; scanning commands say
// why they cannot run, until an adapter appears and init_ble picks it up.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchApp } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
import { startBluezBus } from "./system-bus.mjs";

describe("no Bluetooth adapter", () => {
  let bus;
  let app;
  before(async () => {
    bus = await startBluezBus();
    app = await launchApp({ simulated: false, env: bus.env });
  });
  after(async () => {
    await app?.close();
    await bus?.stop();
  });

  it("answers the queries, refuses to scan, and warns once", async () => {
    assert.deepEqual(await app.invoke("is_scanning"), { ok: false });
    assert.deepEqual(await app.invoke("get_devices"), { ok: [] });
    assert.deepEqual(await app.invoke("start_scan"), { err: "BLE adapter not initialized" });
    assert.deepEqual(await app.invoke("stop_scan"), { err: "BLE adapter not initialized" });
    assert.deepEqual(await app.invoke("init_ble"), { err: "No BLE adapter found. Is Bluetooth enabled?" });
    // The start-up task may still be finishing its own attempt.
    await app.waitFor(async () => (await app.output()).includes("BLE init failed: "), "the start-up warning");
    const warnings = (await app.output()).split("\n").filter((line) => line.includes("BLE init failed: "));
    assert.equal(warnings.length, 1, warnings.join("\n"));
    assert.match(warnings[0], /BLE init failed: No BLE adapter found\. Is Bluetooth enabled\?/);
  });

  it("logs the page's own text for a failed scan start", async () => {
    const page = new InspectorPage(app);
    await page.clickButton("Start Scan");
    const [, label] = await page.waitForLog("Scan start failed: BLE adapter not initialized");
    assert.equal(label, "\u2717");
    await page.button("Start Scan");
  });

  it("uses an adapter that appears later once init_ble runs", async () => {
    await bus.call("/org/bluez", "org.bluez.Mock.AddAdapter", ["hci0", "e2e"]);
    assert.deepEqual(await app.invoke("init_ble"), { ok: null });
    assert.deepEqual(await app.invoke("start_scan"), { ok: null });
    assert.deepEqual(await app.invoke("is_scanning"), { ok: true });
    assert.deepEqual(await app.invoke("stop_scan"), { ok: null });
    assert.deepEqual(await app.invoke("is_scanning"), { ok: false });
  });
});

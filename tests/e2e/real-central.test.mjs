// tessaly-dev on its real BlueZ central, against python-dbusmock's BlueZ on a private system bus.
// Without an adapter the window still opens and the page still works; scanning commands say why they
// cannot run, until an adapter appears and init_ble picks it up. Then a device whose name is markup is
// listed with that name as text.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
import { startBluezBus } from "./system-bus.mjs";

const kAddress = "C0:FF:EE:00:00:01";
const kMarkupName = `<img src=x onerror="window.__injected=1"><b>Bold</b>`;

let bus;
let app;
let page;
before(async () => {
  bus = await startBluezBus();
  app = await launchApp({ simulated: false, env: bus.env });
  page = new InspectorPage(app);
});
after(async () => {
  await app?.close();
  await bus?.stop();
});

describe("no Bluetooth adapter", () => {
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

  // The page's text for a failed scan start ("Scan start failed: {error}") stays for a start the back end refuses
  // (the page's own tests press it); without an adapter the button waits for one instead, saying why.
  it("keeps Start Scan disabled while there is no adapter, the reason beside it", async () => {
    const scan = await page.button("Start Scan");
    await waitFor(() => app.run((button) => button.disabled, scan), "Start Scan disabled");
    assert.equal(await app.run((button) => button.title, scan), "No Bluetooth adapter found");
    assert.equal((await page.logMessages()).filter((message) => message.startsWith("Scan start failed")).length, 0);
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

describe("a device whose name is markup", () => {
  it("is listed with its name as literal text", async () => {
    await bus.call("/org/bluez", "org.bluez.Mock.AddDevice", ["hci0", kAddress, kMarkupName]);
    const row = await waitFor(
      async () => (await page.deviceRows()).find(([, , address]) => address === kAddress),
      "the device in the table",
    );
    assert.equal(row[1], kMarkupName);
    assert.deepEqual(
      await app.run(() => [document.querySelectorAll("table img, table b").length, window.__injected ?? null]),
      [0, null],
    );
    assert.equal(await app.run(() => document.querySelector("aside section").lastChild.textContent), "1 device found");
  });
});

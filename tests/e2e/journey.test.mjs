// A user's whole journey through the inspector page, on the simulated peripherals: scan, connect,
// read, write, notify, disconnect; both layouts and both colour schemes; clipboard and CSV export.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  hex,
  kDeviceInformation,
  kHeartRate,
  kHeartRateName,
  kInternational,
  kInternationalName,
  kLock,
  kLockName,
  kManufacturerName,
  kNameless,
  kUart,
  kUartName,
  kUartRx,
  kUartService,
  kUartTx,
  kWorkbench,
  kWorkbenchName,
} from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { Keys } from "./webdriver.mjs";
import { InspectorPage } from "./page.mjs";

// Local time far from UTC, so the CSV's local clock and the file name's UTC clock cannot be confused.
const kZone = { TZ: "Asia/Kolkata" };
const kDeviceCount = 6;

describe("the journey in the dark scheme", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp({ colorScheme: "dark", env: kZone });
    page = new InspectorPage(app);
  });
  after(() => app?.close());

  it("draws the dark scheme and the empty wide layout", async () => {
    assert.equal(await page.cssVariable("--bg"), "#09090b");
    assert.equal(
      await page.text("main"),
      "No Device SelectedStart a scan and click a device to connect and inspect its GATT services.",
    );
    assert.equal(await page.text("footer"), "Disconnected");
  });

  it("starts a scan; the devices and their counter appear", async () => {
    await page.clickButton("Start Scan");
    assert.deepEqual(await page.waitForLog("BLE scan started").then(([, label]) => label), "TX");
    await page.button("Stop Scan");
    const rows = await waitFor(async () => {
      const rows = await page.deviceRows();
      return rows.length === kDeviceCount && rows;
    }, "the devices");
    assert.deepEqual(
      rows.map(([, name, address, status]) => [name, address, status]).sort(),
      [
        ["(unknown)", kNameless, "○"],
        [kInternationalName, kInternational, "○"],
        [kHeartRateName, kHeartRate, "○"],
        [kUartName, kUart, "○"],
        [kWorkbenchName, kWorkbench, "○"],
        [kLockName, kLock, "○"],
      ].sort(),
    );
    assert.ok(
      rows.every(([rssi]) => /^-\d+$/.test(rssi)),
      JSON.stringify(rows),
    );
    assert.equal(
      await app.run(() => document.querySelector("aside section").lastChild.textContent),
      `${kDeviceCount} devices found`,
    );
  });

  it("connects by clicking a row, and shows the services", async () => {
    await page.clickDevice("Tessaly UART");
    assert.equal((await page.waitForLog("Connected to Tessaly UART"))[1], "──");
    await page.waitForCharacteristic(kUartTx);
    // In the order the peripheral declared them.
    assert.deepEqual(await page.serviceHeaders(), [
      [`Service: ${kUartService}`, kUartService, "Primary"],
      ["Service: 0x180A", kDeviceInformation, "Primary"],
    ]);
    assert.equal(
      await page.text("main > div > div"),
      "Tessaly UART" + kUart + "Refresh servicesSave device profileServe on the air…Disconnect",
    );
    assert.equal(await page.text("footer"), `Connected0ms${kDeviceCount} polls`);
    const marked = await app.run(
      (row) => {
        const style = getComputedStyle(row);
        return [style.borderLeftWidth, style.borderLeftStyle, style.borderLeftColor];
      },
      await page.deviceRow("Tessaly UART"),
    );
    assert.deepEqual(marked, ["3px", "solid", "rgb(34, 197, 94)"]);
    await page.clickButton("Stop Scan");
    await page.waitForLog("BLE scan stopped");
  });

  it("reads a value into the log", async () => {
    await page.clickButton("Read", await page.characteristicRow(kManufacturerName));
    const [, label] = await page.waitForLog(`Read ${kManufacturerName}: ${hex("Tessaly Labs")}`);
    assert.equal(label, "RX");
  });

  it("writes with Enter and with the Write button; notifications arrive once subscribed", async () => {
    const field = await page.writeField(kUartRx);
    await field.sendKeys(`0a0b${Keys.enter}`);
    await page.waitForLog(`Write to ${kUartRx}: 0a0b`);
    assert.equal(await app.run((input) => input.value, field), "");

    await page.clickButton("Notify", await page.characteristicRow(kUartTx));
    await page.waitForLog(`Subscribed to notifications on ${kUartTx}`);

    await field.sendKeys("c0ffee");
    await page.clickButton("Write", await page.characteristicRow(kUartRx));
    // The notification may be drawn before the write's reply: only the reply empties the field for the next text.
    await page.waitForLog(`Write to ${kUartRx}: c0ffee`);
    await page.waitForLog(`Notify ${kUartTx}: c0ffee`);
    await field.sendKeys(`48690a${Keys.enter}`);
    await page.waitForLog(`Write to ${kUartRx}: 48690a`);
    await page.waitForLog(`Notify ${kUartTx}: 48690a`);
    const shot = await app.screenshot("wide-dark");
    assert.deepEqual([shot.width, shot.height, shot.pixel(2, 2), shot.pixel(2, 60)], [960, 640, "#09090b", "#111113"]);
  });

  it("disconnects", async () => {
    await page.clickButton("Disconnect");
    await page.waitForLog("Disconnected from Tessaly UART");
    await waitFor(async () => (await page.text("main"))?.startsWith("No Device Selected"), "the empty main area");
    assert.equal(await page.text("footer"), "Disconnected");
  });

  it("logged the whole journey in order, with its labels", async () => {
    const lines = (await page.logLines()).map(([, label, message]) => `${label} ${message}`);
    // A notification may reach the page before or after the reply to the write that caused it.
    const notified = (line) => line.startsWith("RX Notify ");
    assert.deepEqual(
      lines.filter((line) => !notified(line)),
      [
        "TX BLE scan started",
        "── Connected to Tessaly UART",
        "RX BLE scan stopped",
        `RX Read ${kManufacturerName}: ${hex("Tessaly Labs")}`,
        `TX Write to ${kUartRx}: 0a0b`,
        `── Subscribed to notifications on ${kUartTx}`,
        `TX Write to ${kUartRx}: c0ffee`,
        `TX Write to ${kUartRx}: 48690a`,
        "── Disconnected from Tessaly UART",
      ],
    );
    assert.deepEqual(lines.filter(notified), [`RX Notify ${kUartTx}: c0ffee`, `RX Notify ${kUartTx}: 48690a`]);
    assert.ok(lines.findIndex(notified) > lines.indexOf(`── Subscribed to notifications on ${kUartTx}`));
  });

  it("shows a name with quotation marks and other scripts as it is, also in the log", async () => {
    await page.clickDevice(kInternationalName);
    await page.waitForLog(`Connected to ${kInternationalName}`);
    assert.equal(await page.text("main > div > div > div > div"), kInternationalName);
    await page.clickButton("Disconnect");
    await page.waitForLog(`Disconnected from ${kInternationalName}`);
  });

  it("copies a clicked log line to the X clipboard", async () => {
    const message = `Disconnected from ${kInternationalName}`;
    const [time] = await page.waitForLog(message);
    await (await page.logLine(message)).click();
    await waitFor(async () => (await app.readClipboard().catch(() => "")) !== "", "the clipboard");
    assert.equal(await app.readClipboard(), `${time} ── ${message}`);
  });

  it("exports the log as CSV into the Downloads folder, byte for byte", async () => {
    const lines = await page.logLines();
    const notBefore = Math.floor(Date.now() / 1000) * 1000;
    await page.clickButton("Export");
    await page.clickButton("Export to CSV");
    const saved = await waitFor(async () => {
      const names = await readdir(app.downloads);
      const done = names.length === 1 && !names[0].endsWith(".wkdownload") && names[0];
      return done && (await readFile(path.join(app.downloads, done))).length > 0 && done;
    }, "the CSV file");
    const notAfter = Date.now();

    const match = /^modbus-log-(\d{4}-\d\d-\d\d)T(\d\d)-(\d\d)-(\d\d)\.csv$/.exec(saved);
    assert.ok(match, saved);
    const named = Date.parse(`${match[1]}T${match[2]}:${match[3]}:${match[4]}Z`);
    assert.ok(named >= notBefore && named <= notAfter, `${saved} names the export's moment in UTC`);
    await page.waitForLog(`Log exported to ${saved}`);

    const bytes = await readFile(path.join(app.downloads, saved));
    const body = bytes.toString("utf8").split("\n").slice(1);
    assert.equal(body.length, lines.length);
    const expected = [
      "Timestamp,Direction,Message",
      ...lines.map(([time, label, message], i) => {
        const millis = /^\d\d:\d\d:\d\d\.(\d{3}),/.exec(body[i])?.[1] ?? "???";
        return `${time}.${millis},${label},"${message.replaceAll('"', '""')}"`;
      }),
    ].join("\n");
    assert.deepEqual(bytes, Buffer.from(expected, "utf8"));
    assert.ok(bytes.includes(Buffer.from('"Connected to Lab ""Ωμέγα"" 測定器"', "utf8")));
  });

  it("switches to the narrow layout at 767 px and back to the wide one at 768 px", async () => {
    await page.clickDevice("Tessaly UART");
    await page.waitForLog("Connected to Tessaly UART");
    await page.waitForCharacteristic(kUartTx);

    await page.setPageWidth(767);
    await waitFor(() => app.run(() => !!document.querySelector('[role="tablist"]')), "the tab bar");
    assert.equal(await app.run(() => document.querySelector("footer")), null);
    assert.equal(await app.run(() => getComputedStyle(document.body).fontSize), "14px");
    assert.equal((await app.screenshot("narrow-dark-scan")).width, 767);
    await (await app.session.findByXPath("//*[@role='tab'][normalize-space()='Device']")).click();
    // A vendor UUID is not shortened to a 16-bit number: it is shown whole, cut where the row is too narrow.
    await waitFor(async () => (await page.text("main"))?.includes(`Service: ${kUartService}`), "the device tab");
    assert.ok(!(await page.text("main")).includes("Service: 0x0001"));
    assert.equal(await app.run(() => document.querySelector('main input[placeholder="hex value"]')), null);
    await app.screenshot("narrow-dark-device");

    await page.setPageWidth(768);
    await waitFor(() => app.run(() => !document.querySelector('[role="tablist"]')), "the wide layout");
    assert.equal(await page.text("footer"), `Connected0ms${kDeviceCount} polls`);
    assert.equal(await app.run(() => getComputedStyle(document.body).fontSize), "13px");
  });
});

describe("the light scheme", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp({ colorScheme: "light" });
    page = new InspectorPage(app);
  });
  after(() => app?.close());

  it("recolours the page and keeps both layouts", async () => {
    assert.equal(await page.cssVariable("--bg"), "#fff");
    assert.equal(await app.run(() => getComputedStyle(document.body).backgroundColor), "rgb(255, 255, 255)");
    await page.clickButton("Start Scan");
    await waitFor(() => page.deviceRow("Tessaly UART").catch(() => null), "the UART device");
    await page.clickDevice("Tessaly UART");
    await page.waitForCharacteristic(kUartTx);
    await page.clickButton("Read", await page.characteristicRow(kManufacturerName));
    await page.waitForLog(`Read ${kManufacturerName}: ${hex("Tessaly Labs")}`);
    const shot = await app.screenshot("wide-light");
    assert.deepEqual([shot.pixel(2, 2), shot.pixel(2, 60)], ["#ffffff", "#f9fafb"]);
    await page.setPageWidth(767);
    await waitFor(() => app.run(() => !!document.querySelector('[role="tablist"]')), "the tab bar");
    assert.equal((await app.screenshot("narrow-light-scan")).pixel(2, 2), "#ffffff");
    await (await app.session.findByXPath("//*[@role='tab'][normalize-space()='Device']")).click();
    await waitFor(async () => (await page.text("main"))?.includes("Service: 0x180A"), "the device tab");
    await app.screenshot("narrow-light-device");
  });
});

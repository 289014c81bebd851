// The journey on the BlueZ central: `tessaly-dev` without --simulated, its system bus a private one on
// which python-dbusmock's bluez5 template, extended by tests/bluez/gatt_fixture.py, plays bluetoothd
// with a GATT peripheral. Scan, connect, read, write both ways, notifications, disconnect.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { sig } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { Keys } from "./webdriver.mjs";
import { InspectorPage } from "./page.mjs";
import { addGattCharacteristic, addGattService, addLeDevice, control, startGattBus, text } from "./system-bus.mjs";

const kAddress = "AA:BB:CC:DD:EE:01";
const kUartService = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
const kUartRx = "6e400002-b5a3-f393-e0a9-e50e24dcca9e";
const kHeartRateMeasurement = sig("2a37");
const kControlPoint = sig("2a39");
const kBatteryLevel = sig("2a19");

describe("the journey on the BlueZ central", () => {
  let bus;
  let app;
  let page;
  const paths = {};
  before(async () => {
    bus = await startGattBus();
    paths.device = await addLeDevice(bus, kAddress, "Pulse", -60);
    const addService = (handle, uuid) => addGattService(bus, paths.device, handle, uuid);
    const addCharacteristic = (...args) => addGattCharacteristic(bus, ...args);
    const battery = await addService(0x10, sig("180f"));
    paths.batteryLevel = await addCharacteristic(battery, 0x11, kBatteryLevel, ["read", "notify"], "[0x64]");
    const heartRate = await addService(0x20, sig("180d"));
    paths.heartRate = await addCharacteristic(heartRate, 0x21, kHeartRateMeasurement, ["notify"]);
    paths.controlPoint = await addCharacteristic(heartRate, 0x26, kControlPoint, ["write"]);
    const uart = await addService(0x30, kUartService);
    paths.uartRx = await addCharacteristic(uart, 0x33, kUartRx, ["write", "write-without-response"]);
    app = await launchApp({ simulated: false, env: bus.env });
    page = new InspectorPage(app);
  });
  after(async () => {
    await app?.close();
    await bus?.stop();
  });

  it("scans and lists the peripheral bluetoothd knows", async () => {
    await page.clickButton("Start Scan");
    await page.waitForLog("BLE scan started");
    const row = await waitFor(
      async () => (await page.deviceRows()).find(([, , address]) => address === kAddress),
      "the peripheral in the table",
    );
    assert.deepEqual(row, ["-60", "Pulse", kAddress, "○"]);
  });

  it("connects and shows the services in the order the peripheral declared them", async () => {
    await page.clickDevice("Pulse");
    await page.waitForLog("Connected to Pulse");
    await page.waitForCharacteristic(kUartRx);
    assert.deepEqual(await page.serviceHeaders(), [
      ["Service: 0x180F", sig("180f"), "Primary"],
      ["Service: 0x180D", sig("180d"), "Primary"],
      [`Service: ${kUartService}`, kUartService, "Primary"],
    ]);
    // Each row beside its handle, as bluetoothd names its objects.
    assert.equal(await page.text(`[data-char="${kControlPoint}"] .attribute-handle`), "0x0027");
    await page.clickButton("Stop Scan");
    await page.waitForLog("BLE scan stopped");
  });

  it("reads, and writes with and without response as the properties say", async () => {
    await page.clickButton("Read", await page.characteristicRow(kBatteryLevel));
    await page.waitForLog(`Read ${kBatteryLevel}: 64`);
    await (await page.writeField(kControlPoint)).sendKeys(`0102${Keys.enter}`);
    await page.waitForLog(`Write to ${kControlPoint}: 0102`);
    await (await page.writeField(kUartRx)).sendKeys(`6869${Keys.enter}`);
    await page.waitForLog(`Write to ${kUartRx}: 6869`);
    assert.match(
      await control(bus, "GetWrites", [text(paths.controlPoint)]),
      /\[byte 0x01, 0x02\], \{'type': <'request'>\}/,
    );
    assert.match(await control(bus, "GetWrites", [text(paths.uartRx)]), /\[byte 0x68, 0x69\], \{'type': <'command'>\}/);
  });

  it("logs notifications in the order the peripheral sent them", async () => {
    await page.clickButton("Notify", await page.characteristicRow(kHeartRateMeasurement));
    await page.waitForLog(`Subscribed to notifications on ${kHeartRateMeasurement}`);
    await control(bus, "Notify", [text(paths.heartRate), "[[0x06, 0x48], [0x06, 0x49], [0x06, 0x4a]]"]);
    await page.waitForLog(`Notify ${kHeartRateMeasurement}: 064a`);
    const notified = (await page.logMessages()).filter((message) => message.startsWith("Notify "));
    assert.deepEqual(
      notified,
      ["0648", "0649", "064a"].map((value) => `Notify ${kHeartRateMeasurement}: ${value}`),
    );
  });

  it("disconnects", async () => {
    await page.clickButton("Disconnect");
    await page.waitForLog("Disconnected from Pulse");
    await waitFor(
      async () => (await page.deviceRows()).find(([, , address, status]) => address === kAddress && status === "○"),
      "the peripheral shown disconnected",
    );
  });
});

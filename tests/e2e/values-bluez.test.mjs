// Knowing what you look at, on the BlueZ central (`tessaly-dev` without --simulated, against the fake
// bluetoothd of tests/bluez/gatt_fixture.py): names beside UUIDs, the link's MTU, a descriptor read with a
// click, a decoded beat, Stop ending one characteristic's notifications, and a write typed as text.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { hex, sig } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
import { addGattCharacteristic, addGattService, addLeDevice, control, startGattBus, text } from "./system-bus.mjs";

const kAddress = "AA:BB:CC:DD:EE:02";
const kHeartRate = sig("180d");
const kHeartRateMeasurement = sig("2a37");
const kBatteryLevel = sig("2a19");
const kClientConfig = sig("2902");
const kUartService = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
const kUartRx = "6e400002-b5a3-f393-e0a9-e50e24dcca9e";
const kLinkMtu = 247;

/** The text drawn for a characteristic: its row and what is drawn under it. */
function blockText(app, uuid) {
  return app.run((uuid) => document.querySelector(`[data-char="${uuid}"]`)?.parentElement?.textContent ?? "", uuid);
}

/** The decoded line drawn under a characteristic, if any. */
function decodedText(app, uuid) {
  return app.run(
    (uuid) =>
      document.querySelector(`[data-char="${uuid}"]`)?.parentElement?.querySelector(".char-decoded")?.textContent ??
      null,
    uuid,
  );
}

describe("names, descriptors and decoded values on the BlueZ central", () => {
  let bus;
  let app;
  let page;
  const paths = {};
  const notified = async (uuid) =>
    (await page.logMessages()).filter((message) => message.startsWith(`Notify ${uuid}: `));

  before(async () => {
    bus = await startGattBus();
    paths.device = await addLeDevice(bus, kAddress, "Pulse", -60);
    await control(bus, "SetLinkMtu", [text(paths.device), String(kLinkMtu)]);
    const addService = (handle, uuid) => addGattService(bus, paths.device, handle, uuid);
    const addCharacteristic = (...args) => addGattCharacteristic(bus, ...args);
    const heartRate = await addService(0x20, kHeartRate);
    paths.heartRate = await addCharacteristic(heartRate, 0x21, kHeartRateMeasurement, ["notify"]);
    await control(bus, "AddGattDescriptor", [text(paths.heartRate), "0x22", text(kClientConfig), "@ay []", "@as []"]);
    const battery = await addService(0x10, sig("180f"));
    paths.batteryLevel = await addCharacteristic(battery, 0x11, kBatteryLevel, ["read", "notify"], "[0x64]");
    const uart = await addService(0x30, kUartService);
    paths.uartRx = await addCharacteristic(uart, 0x33, kUartRx, ["write", "write-without-response"]);
    app = await launchApp({ simulated: false, env: bus.env });
    page = new InspectorPage(app);
    await page.scanUntil((rows) => rows.some(([, , address]) => address === kAddress), "the peripheral in the table");
    await page.clickDevice("Pulse");
    await page.waitForLog("Connected to Pulse");
    await page.waitForCharacteristic(kUartRx);
    await page.clickButton("Stop Scan");
    await page.waitForLog("BLE scan stopped");
  });
  after(async () => {
    await app?.close();
    await bus?.stop();
  });

  it("names the service and the characteristic beside their UUIDs, and shows the link's MTU", async () => {
    const serviceText = () =>
      app.run(
        (uuid) =>
          [...document.querySelectorAll("main section")].find(
            (box) => box.querySelector(".service-uuid")?.title === uuid,
          )?.textContent ?? "",
        kHeartRate,
      );
    await waitFor(async () => (await serviceText()).includes("Heart Rate"), "the service's name");
    assert.ok((await serviceText()).includes("Service: 0x180D"));
    await waitFor(
      async () => (await blockText(app, kHeartRateMeasurement)).includes("Heart Rate Measurement"),
      "the characteristic's name",
    );
    assert.equal(await page.shownUuid(kHeartRateMeasurement), "0x2A37");
    await waitFor(
      async () => (await app.run(() => document.body.textContent)).includes(`MTU ${kLinkMtu}`),
      "the link's MTU",
    );
  });

  it("decodes a heart rate measurement the peripheral notifies", async () => {
    await page.clickButton("Notify", await page.characteristicRow(kHeartRateMeasurement));
    await page.waitForLog(`Subscribed to notifications on ${kHeartRateMeasurement}`);
    await control(bus, "Notify", [text(paths.heartRate), "[[0x06, 0x48]]"]);
    await page.waitForLog(`Notify ${kHeartRateMeasurement}: 0648`);
    await waitFor(
      async () => (await decodedText(app, kHeartRateMeasurement)) === "72 bpm, contact detected",
      "the decoded beat",
    );
  });

  it("reads the client configuration descriptor with one click", async () => {
    await (await page.session.find(`[aria-label^="Read descriptor ${kClientConfig} ("]`)).click();
    // Subscribed to notifications: bluetoothd wrote 0x0001 into the configuration.
    await page.waitForLog(`Read descriptor ${kClientConfig} of ${kHeartRateMeasurement}: 0100`);
    const shown = await app.run(
      (uuid) => document.querySelector(`[data-descriptor="${uuid}"] .descriptor-value`)?.textContent ?? null,
      kClientConfig,
    );
    assert.equal(shown, "0100");
  });

  it("Stop ends that characteristic's notifications while another still notifies", async () => {
    await page.clickButton("Notify", await page.characteristicRow(kBatteryLevel));
    await page.waitForLog(`Subscribed to notifications on ${kBatteryLevel}`);
    await page.clickButton("Stop", await page.characteristicRow(kHeartRateMeasurement));
    await page.waitForLog(`Unsubscribed from notifications on ${kHeartRateMeasurement}`);
    await page.button("Notify", await page.characteristicRow(kHeartRateMeasurement));
    const before = await notified(kHeartRateMeasurement);
    // The peripheral sends in this order; the battery's value arriving means the beats had their chance.
    await control(bus, "Notify", [text(paths.heartRate), "[[0x06, 0x50], [0x06, 0x51]]"]);
    await control(bus, "Notify", [text(paths.batteryLevel), "[[0x63]]"]);
    await page.waitForLog(`Notify ${kBatteryLevel}: 63`);
    assert.deepEqual(await notified(kHeartRateMeasurement), before);
    assert.equal(await decodedText(app, kHeartRateMeasurement), "72 bpm, contact detected");
  });

  it("writes text typed as text as its UTF-8 bytes", async () => {
    await page.writeText(kUartRx, "Hé!");
    await page.waitForLog(`Write to ${kUartRx}: ${hex("Hé!")}`);
    assert.match(await control(bus, "GetWrites", [text(paths.uartRx)]), /\[\(\[byte 0x48, 0xc3, 0xa9, 0x21\], /);
  });
});

// Bluetooth as it is on a desktop, on the BlueZ central (`tessaly-dev` without --simulated, against the fake
// bluetoothd of tests/bluez/gatt_fixture.py): the window opens before there is an adapter and says so; an adapter
// plugged in later is used without a restart; switched off, it is turned on from the page; and a link that drops
// while subscribed says "Connection lost" until Reconnect brings the notifications back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { sig } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
import { addGattCharacteristic, addGattService, addLeDevice, control, startGattBus, text } from "./system-bus.mjs";

const kAddress = "AA:BB:CC:DD:EE:03";
const kHeartRateMeasurement = sig("2a37");

describe("adapters and links on the BlueZ central", () => {
  let bus;
  let app;
  let page;
  let device;
  let measurement;
  const notice = () => app.run(() => document.querySelector(".adapter-notice")?.textContent ?? null);
  const notified = async () =>
    (await page.logMessages()).filter((message) => message.startsWith(`Notify ${kHeartRateMeasurement}: `));

  before(async () => {
    bus = await startGattBus({ adapter: false });
    app = await launchApp({ simulated: false, env: bus.env });
    page = new InspectorPage(app);
  });
  after(async () => {
    await app?.close();
    await bus?.stop();
  });

  it("says there is no adapter, and scans with one plugged in later without a restart", async () => {
    await waitFor(async () => (await notice())?.startsWith("No Bluetooth adapter found"), "the no-adapter notice");
    await control(bus, "AddLeAdapter", [text("hci0")]);
    await waitFor(async () => (await notice()) === null, "the notice gone once the adapter is there");
    device = await addLeDevice(bus, kAddress, "Pulse", -60);
    const service = await addGattService(bus, device, 0x20, sig("180d"));
    measurement = await addGattCharacteristic(bus, service, 0x21, kHeartRateMeasurement, ["notify"]);
    await page.clickButton("Start Scan");
    await page.waitForLog("BLE scan started");
    await waitFor(
      async () => (await page.deviceRows()).some(([, , address]) => address === kAddress),
      "the peripheral in the table",
    );
    await page.clickButton("Stop Scan");
    await page.waitForLog("BLE scan stopped");
  });

  it("says Bluetooth is off and turns it on from the page", async () => {
    await control(bus, "SetProperty", [
      text("/org/bluez/hci0"),
      text("org.bluez.Adapter1"),
      text("Powered"),
      "<false>",
    ]);
    await waitFor(async () => (await notice())?.startsWith("Bluetooth is off"), "the powered-off notice");
    await page.clickButton("Turn on", await app.session.find(".adapter-notice"));
    await waitFor(async () => (await notice()) === null, "the notice gone once the adapter is on");
  });

  it("shows a link dropped while subscribed as lost, and Reconnect brings the notifications back", async () => {
    await page.clickDevice("Pulse");
    await page.waitForLog("Connected to Pulse");
    await page.waitForCharacteristic(kHeartRateMeasurement);
    await page.clickButton("Notify", await page.characteristicRow(kHeartRateMeasurement));
    await page.waitForLog(`Subscribed to notifications on ${kHeartRateMeasurement}`);
    await control(bus, "Notify", [text(measurement), "[[0x06, 0x48]]"]);
    await page.waitForLog(`Notify ${kHeartRateMeasurement}: 0648`);

    await control(bus, "DropLink", [text(device)]);
    const [, label] = await page.waitForLog("Connection lost: Pulse");
    assert.equal(label, "\u2717");
    assert.equal(await page.text(".status-state"), "Disconnected");
    assert.equal(await app.run(() => document.querySelector(".service-list.link-lost") !== null), true);

    await page.clickButton("Reconnect");
    await waitFor(
      async () =>
        (await page.logMessages()).filter((m) => m === `Subscribed to notifications on ${kHeartRateMeasurement}`)
          .length === 2,
      "the subscription made again",
    );
    assert.equal(await page.text(".status-state"), "Connected");
    await control(bus, "Notify", [text(measurement), "[[0x06, 0x49]]"]);
    await page.waitForLog(`Notify ${kHeartRateMeasurement}: 0649`);
    assert.deepEqual(await notified(), [
      `Notify ${kHeartRateMeasurement}: 0648`,
      `Notify ${kHeartRateMeasurement}: 0649`,
    ]);
  });
});

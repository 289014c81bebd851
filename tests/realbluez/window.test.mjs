// The window's journey on the real stack: tessaly-dev --automation on this machine, under the end-to-end
// harness's Xvfb and WebKitWebDriver, with its BlueZ central on the rig guest's bluetoothd (its system bus
// relayed here, TESSALY_RIG_BUS), and a test peripheral in the guest (TESSALY_RIG_PERIPHERAL is its address).
// rig.py's window group sets both; scripts/real-bluez --groups window runs it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchApp, waitFor } from "../e2e/harness.mjs";
import { InspectorPage } from "../e2e/page.mjs";

const kGreeting = "a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kCounter = "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3";

describe("the window on the real stack", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp({
      simulated: false,
      env: { DBUS_SYSTEM_BUS_ADDRESS: process.env.TESSALY_RIG_BUS },
    });
    page = new InspectorPage(app);
  });
  after(async () => {
    await app?.close();
  });

  it("scans, connects, reads, subscribes, refreshes the services and disconnects", async () => {
    await page.scanUntil(
      (rows) => rows.some((cells) => cells.includes("Pulse")),
      "the rig's peripheral listed",
    );
    await page.clickDevice("Pulse");
    await page.waitForLog("Connected to Pulse");
    await page.waitForCharacteristic(kGreeting);

    await page.clickButton("Read", await page.characteristicRow(kGreeting));
    assert.equal(
      (await page.waitForLog(`Read ${kGreeting}: 68656c6c6f`))[1],
      "RX",
    );

    await page.clickButton("Notify", await page.characteristicRow(kCounter));
    await page.waitForLog(`Subscribed to notifications on ${kCounter}`);
    await waitFor(
      async () =>
        (await page.logMessages()).some((message) =>
          message.startsWith(`Notify ${kCounter}: `),
        ),
      "a notification of the counter",
    );

    // bluetoothd forgets the device and hears it again; the tree comes back, the counter is subscribed again and
    // notifies again.
    await page.clickButton("Refresh services");
    await waitFor(async () => {
      const messages = await page.logMessages();
      const refreshed = messages.lastIndexOf("Services refreshed: Pulse");
      const subscribed = messages.indexOf(
        `Subscribed to notifications on ${kCounter}`,
        refreshed,
      );
      return (
        refreshed >= 0 &&
        subscribed > refreshed &&
        messages
          .slice(subscribed)
          .some((message) => message.startsWith(`Notify ${kCounter}: `))
      );
    }, "the counter subscribed again and notifying after the refresh");
    await page.waitForCharacteristic(kGreeting);

    await page.clickButton("Disconnect");
    await page.waitForLog("Disconnected from Pulse");
  });
});

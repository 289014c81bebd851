// Knowing what you look at, on the simulated peripherals: names beside UUIDs, descriptors read with a click,
// decoded values, Stop and Plot on a notifying characteristic, and a write typed as text.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { hex, kHeartRateMeasurement, kHeartRateName, kUartName, kUartRx, kUartTx } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";

/** The text drawn for a characteristic: its row and what is drawn under it. */
function blockText(app, uuid) {
  return app.run((uuid) => document.querySelector(`[data-char="${uuid}"]`)?.parentElement?.textContent ?? "", uuid);
}

describe("names, descriptors and decoded values", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp();
    page = new InspectorPage(app);
    await page.scanUntil((rows) => rows.some(([, name]) => name === kHeartRateName), "the devices");
  });
  after(() => app?.close());

  it("names the heart rate measurement beside its UUID and decodes its beats", async () => {
    await page.clickDevice(kHeartRateName);
    await waitFor(
      async () => (await blockText(app, kHeartRateMeasurement)).includes("Heart Rate Measurement"),
      "the name",
    );
    // A Bluetooth SIG UUID by its number, the full UUID on hover.
    assert.equal(await page.shownUuid(kHeartRateMeasurement), "0x2A37");
    await page.clickButton("Notify", await page.characteristicRow(kHeartRateMeasurement));
    await page.waitForLog(`Subscribed to notifications on ${kHeartRateMeasurement}`);
    await waitFor(async () => / bpm/.test(await blockText(app, kHeartRateMeasurement)), "a decoded beat");
  });

  it("plots the beats, and Stop ends their notifications", async () => {
    await page.clickButton("Plot", await page.characteristicRow(kHeartRateMeasurement));
    await waitFor(
      () =>
        app.run(
          (uuid) =>
            !!document.querySelector(`[data-char="${uuid}"]`)?.parentElement?.querySelector(".live-plot canvas"),
          kHeartRateMeasurement,
        ),
      "the chart",
    );
    await page.clickButton("Stop", await page.characteristicRow(kHeartRateMeasurement));
    await page.waitForLog(`Unsubscribed from notifications on ${kHeartRateMeasurement}`);
    await page.button("Notify", await page.characteristicRow(kHeartRateMeasurement));
  });

  it("reads a descriptor with one click", async () => {
    const descriptor = await waitFor(
      () => app.run(() => document.querySelector("[data-descriptor]")?.getAttribute("data-descriptor") ?? null),
      "a descriptor",
    );
    // The first list holds the first descriptor, and its label names the characteristic.
    const charUuid = await app.run(
      (uuid) =>
        document
          .querySelector(`[data-descriptor="${uuid}"]`)
          .closest("ul")
          .getAttribute("aria-label")
          .slice("Descriptors of ".length, "Descriptors of ".length + 36),
      descriptor,
    );
    await (await page.session.find(`[aria-label^="Read descriptor ${descriptor} ("]`)).click();
    await waitFor(
      async () =>
        (await page.logMessages()).find((message) =>
          message.startsWith(`Read descriptor ${descriptor} of ${charUuid}: `),
        ),
      "the descriptor's value in the log",
    );
  });

  it("writes text typed as text to the UART, which echoes it", async () => {
    await page.clickButton("Disconnect");
    await page.clickDevice(kUartName);
    await page.waitForCharacteristic(kUartTx);
    await page.clickButton("Notify", await page.characteristicRow(kUartTx));
    await page.waitForLog(`Subscribed to notifications on ${kUartTx}`);
    await page.writeText(kUartRx, "Hi!");
    await page.waitForLog(`Write to ${kUartRx}: ${hex("Hi!")}`);
    await page.waitForLog(`Notify ${kUartTx}: ${hex("Hi!")}`);
  });
});

// Several devices at once on the simulated peripherals: a second connection keeps the first in the strip of
// connected devices, with its subscription; the demo lock pairs through the pairing dialog; each device disconnects
// on its own.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { kLockName, kUartName, kUartRx, kUartTx } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
import { Keys } from "./webdriver.mjs";

const kLockPasskey = "394172";

describe("several devices at once", () => {
  let app;
  let page;
  const chips = () =>
    app.run(() =>
      [...document.querySelectorAll(".connected-chip")].map(
        (chip) => `${chip.querySelector(".connected-chip-show").textContent}${chip.matches(".shown") ? " shown" : ""}`,
      ),
    );
  const flags = () =>
    app.run(() => [...document.querySelectorAll(".pairing-flag")].map((flag) => flag.textContent).join(" "));

  before(async () => {
    app = await launchApp();
    page = new InspectorPage(app);
    await page.scanUntil((rows) => rows.some(([, name]) => name === kLockName), "the demo lock");
    await page.clickButton("Stop Scan");
  });
  after(() => app?.close());

  it("keeps the first device and its notifications while the second is shown", async () => {
    await page.clickDevice(kUartName);
    await page.waitForLog(`Connected to ${kUartName}`);
    await page.waitForCharacteristic(kUartTx);
    await page.clickButton("Notify", await page.characteristicRow(kUartTx));
    await page.waitForLog(`Subscribed to notifications on ${kUartTx}`);

    await page.clickDevice(kLockName);
    await page.waitForLog(`Connected to ${kLockName}`);
    await waitFor(async () => (await page.text(".device-name")) === kLockName, "the lock in the pane");
    assert.deepEqual(await chips(), [kUartName, `${kLockName} shown`]);
  });

  it("pairs the lock through the dialog, confirming its passkey", async () => {
    await page.clickButton("Pair", await app.session.find(".pairing-panel"));
    const dialog = await waitFor(() => app.session.find(".pairing-dialog").catch(() => null), "the pairing dialog");
    assert.equal(await page.text(".pairing-question"), "Does the device show this passkey?");
    assert.equal(await page.text(".pairing-code"), kLockPasskey);
    await page.clickButton("Yes, it matches", dialog);
    await waitFor(async () => (await flags()).startsWith("Paired Bonded"), "the lock paired and bonded");
    assert.equal(await app.run(() => document.querySelector(".pairing-dialog")), null);
    await app.screenshot("devices-at-once");
  });

  it("shows the first device again as it was left, still subscribed", async () => {
    await page.clickButton(kUartName, await app.session.find(".connected-strip"));
    await waitFor(async () => (await page.text(".device-name")) === kUartName, "the UART device in the pane");
    await page.button("Stop", await page.characteristicRow(kUartTx));
    const field = await page.writeField(kUartRx);
    await field.sendKeys(`0badcafe${Keys.enter}`);
    await page.waitForLog(`Notify ${kUartTx}: 0badcafe`);
  });

  it("disconnects the device that is not shown from the strip", async () => {
    await (await app.session.find(`button[aria-label="Disconnect ${kLockName}"]`)).click();
    await page.waitForLog(`Disconnected from ${kLockName}`);
    await waitFor(async () => (await chips()).length === 0, "the strip gone with one device left");
    assert.equal(await page.text(".device-name"), kUartName);
    assert.equal((await page.text("footer"))?.startsWith("Connected"), true);
  });
});

// Two characteristics with one UUID, as the demo's "Tessaly Workbench" declares them: each row is its own instance,
// read, subscribed and shown by its handle.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { kWorkbench, kWorkbenchName, kWorkbenchUuids } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";

const kDemo = kWorkbenchUuids;

/** The value handles of the characteristics with the UUID, in handle order, as the back end reports the tree. */
async function handlesOf(app, uuid) {
  const { ok: tree } = await app.invoke("discover_attributes", {
    id: kWorkbench,
  });
  return tree
    .flatMap((service) => service.characteristics)
    .filter((c) => c.uuid === uuid)
    .map((c) => c.value_handle);
}

const rowValue = (app, uuid, handle) =>
  app.run(
    (uuid, handle) => document.querySelector(`[data-char="${uuid}"][data-handle="${handle}"] .char-value`)?.textContent,
    uuid,
    handle,
  );

describe("every instance its own row", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp();
    page = new InspectorPage(app);
    await page.scanUntil((rows) => rows.some(([, name]) => name === kWorkbenchName), "the devices");
    await page.clickButton("Stop Scan");
    await page.clickDevice(kWorkbenchName);
    await page.waitForCharacteristic(kDemo.Shared);
  });
  after(() => app?.close());

  it("shows both rows of one UUID in handle order, and reads 41 and 42 into their own rows", async () => {
    const [primary, secondary] = await handlesOf(app, kDemo.Shared);
    assert.ok(primary < secondary);
    const drawn = await app.run(
      (uuid) => [...document.querySelectorAll(`[data-char="${uuid}"]`)].map((row) => Number(row.dataset.handle)),
      kDemo.Shared,
    );
    assert.deepEqual(drawn, [primary, secondary]);
    const label = (handle) => `0x${handle.toString(16).toUpperCase().padStart(4, "0")}`;
    assert.equal(
      await (await (await page.characteristicRow(kDemo.Shared, primary)).find(".attribute-handle")).text(),
      label(primary),
    );

    await page.clickButton("Read", await page.characteristicRow(kDemo.Shared, primary));
    await waitFor(async () => (await rowValue(app, kDemo.Shared, primary)) === "41", "41 in the primary service's row");
    await page.clickButton("Read", await page.characteristicRow(kDemo.Shared, secondary));
    await waitFor(async () => (await rowValue(app, kDemo.Shared, secondary)) === "42", "42 in the secondary's row");
    assert.equal(await rowValue(app, kDemo.Shared, primary), "41");
    const reads = (await page.logMessages()).filter((message) => message.startsWith(`Read ${kDemo.Shared}: `));
    assert.deepEqual(reads, [`Read ${kDemo.Shared}: 41`, `Read ${kDemo.Shared}: 42`]);
  });

  it("subscribes one instance only: its row counts what arrives, the other stays as it was", async () => {
    const [first, second] = await handlesOf(app, kDemo.Channel);
    await page.clickButton("Notify", await page.characteristicRow(kDemo.Channel, second));
    await page.waitForLog(`Subscribed to notifications on ${kDemo.Channel}`);
    // The second channel counts up from 0x20; the first, from 0x10, is never subscribed.
    await waitFor(
      async () => /^2[0-9a-f]$/.test((await rowValue(app, kDemo.Channel, second)) ?? ""),
      "a value of channel 2",
    );
    await page.button("Stop", await page.characteristicRow(kDemo.Channel, second));
    await page.button("Notify", await page.characteristicRow(kDemo.Channel, first));
    assert.equal(await rowValue(app, kDemo.Channel, first), null);
    const notified = (await page.logMessages()).filter((message) => message.startsWith(`Notify ${kDemo.Channel}: `));
    assert.ok(notified.length > 0);
    assert.ok(
      notified.every((message) => /: 2[0-9a-f]$/.test(message)),
      notified.join(", "),
    );
  });
});

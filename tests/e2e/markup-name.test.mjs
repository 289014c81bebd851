// Peripheral names are shown as text, never as markup: a device on a private BlueZ bus (python-dbusmock)
// whose name is HTML, listed through the real BlueZ central.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
import { startBluezBus } from "./system-bus.mjs";

const kAddress = "C0:FF:EE:00:00:01";
const kMarkupName = `<img src=x onerror="window.__injected=1"><b>Bold</b>`;

describe("a device whose name is markup", () => {
  let bus;
  let app;
  before(async () => {
    bus = await startBluezBus();
    await bus.call("/org/bluez", "org.bluez.Mock.AddAdapter", ["hci0", "e2e"]);
    await bus.call("/org/bluez", "org.bluez.Mock.AddDevice", ["hci0", kAddress, kMarkupName]);
    app = await launchApp({ simulated: false, env: bus.env });
  });
  after(async () => {
    await app?.close();
    await bus?.stop();
  });

  it("is listed with its name as literal text", async () => {
    const page = new InspectorPage(app);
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

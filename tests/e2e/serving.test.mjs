// Serving on the air in the demo: the heart-rate sensor served from a second simulated adapter with "Serve on the
// air…", used from the first as a remote central would, its doings in the log, and Stop; and a profile served from
// the start with tessaly-dev --sim-serve.
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import { kHeartRateName, sig } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";

const kServed = "5A:00:00:00:00:01";
const kCentral = "5A:00:00:00:00:00";
const kBodySensorLocation = sig("2a38");
const kHandWritten = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../docs/examples/hand-written-profile.json",
);

describe("serving on the air", () => {
  let app;
  after(() => app?.close());

  it("serves the shown sensor from a second adapter, logs what the first does with it, and stops", async () => {
    app = await launchApp();
    const page = new InspectorPage(app);
    await page.scanUntil((rows) => rows.some(([, name]) => name === kHeartRateName), "the sensor");
    await page.clickDevice(kHeartRateName);
    await page.waitForCharacteristic(kBodySensorLocation);
    // At the default width the header's buttons leave the device's address in view.
    await page.setPageWidth(960);
    const covering = await app.run(() => {
      const address = document.querySelector(".device-header .device-address").getBoundingClientRect();
      return [...document.querySelectorAll(".device-header button")]
        .filter((button) => {
          const box = button.getBoundingClientRect();
          return (
            box.left < address.right && box.right > address.left && box.top < address.bottom && box.bottom > address.top
          );
        })
        .map((button) => button.textContent);
    });
    assert.deepEqual(covering, []);
    await page.clickButton("Serve on the air…");
    const dialog = await waitFor(
      () => app.session.findByXPath("//*[@role='dialog'][@aria-label='Serve on the air']").catch(() => null),
      "the serve dialog",
    );
    await page.clickButton("Serve", dialog);
    await page.waitForLog(`Serving ${kHeartRateName} on the air from ${kServed}`);
    await waitFor(
      async () =>
        (await app.run(() => document.querySelector(".serving-title")?.textContent)) ===
        `On the air: ${kHeartRateName}`,
      "the serving above the device pane",
    );

    // The first adapter hears it and uses it as a remote central would.
    await waitFor(
      async () => (await page.deviceRows()).filter(([, name]) => name === kHeartRateName).length === 2,
      "the served sensor beside the sensor",
    );
    assert.deepEqual(await app.invoke("connect_device", { id: kServed }), {
      ok: null,
    });
    assert.ok((await app.invoke("discover_services", { id: kServed })).ok);
    const read = await app.invoke("read_characteristic", {
      deviceId: kServed,
      charUuid: kBodySensorLocation,
    });
    await page.waitForLog(`Central ${kCentral} connected`);
    await page.waitForLog(`Central read ${kBodySensorLocation} (0x0006): ${read.ok}`);

    await page.clickButton("Stop", await app.session.find(".serving-panel"));
    await page.waitForLog(`Stopped serving ${kHeartRateName}`);
    await page.waitForLog(`Central ${kCentral} disconnected`);
    assert.equal(await app.run(() => document.querySelector(".serving-panel")), null);
    await app.close();
    app = null;
  });

  it("serves a profile given with --sim-serve from the start", async () => {
    app = await launchApp({ args: ["--sim-serve", kHandWritten] });
    const page = new InspectorPage(app);
    await waitFor(
      async () =>
        (await app.run(() => document.querySelector(".serving-title")?.textContent)) === "On the air: Hand Sensor",
      "the serving from the start",
    );
    await page.scanUntil((rows) => rows.some(([, name]) => name === "Hand Sensor"), "the served profile");
  });
});

// Device profiles on the simulated peripherals: the heart-rate sensor saved from its device pane with the beats it
// sent, and the file opened again with "Open device profile…" as a twin that answers as the sensor did.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after, before, describe, it } from "node:test";
import { kHeartRate, kHeartRateMeasurement, kHeartRateName, sig } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";

const kBodySensorLocation = sig("2a38");
const kTwin = `${kHeartRate} (twin)`;

describe("device profiles", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp();
    page = new InspectorPage(app);
    await page.scanUntil((rows) => rows.some(([, name]) => name === kHeartRateName), "the devices");
  });
  after(() => app?.close());

  it("saves the sensor with its beats and opens the file again as a twin that answers the same", async () => {
    await page.clickDevice(kHeartRateName);
    await page.waitForCharacteristic(kHeartRateMeasurement);
    await page.clickButton("Notify", await page.characteristicRow(kHeartRateMeasurement));
    const beatPrefix = `Notify ${kHeartRateMeasurement}: `;
    const beats = async () =>
      (await page.logMessages()).filter((m) => m.startsWith(beatPrefix)).map((m) => m.slice(beatPrefix.length));
    await waitFor(async () => (await beats()).length >= 3, "three beats");
    await page.clickButton("Stop", await page.characteristicRow(kHeartRateMeasurement));
    await page.waitForLog(`Unsubscribed from notifications on ${kHeartRateMeasurement}`);
    const sent = await beats();

    await page.clickButton("Save device profile");
    const savedPrefix = "Device profile saved to ";
    const saved = await waitFor(
      async () => (await page.logMessages()).find((m) => m.startsWith(savedPrefix)),
      "the saved profile in the log",
    );
    const file = saved.slice(savedPrefix.length);
    assert.equal(file, `${app.downloads}/tessaly-profile-D0-5A-00-00-00-01.json`);
    const profile = JSON.parse(await readFile(file, "utf8"));
    assert.equal(profile.version, 2);
    assert.equal(profile.id, kHeartRate);
    assert.equal(profile.name, kHeartRateName);
    // Each notification names the instance that sent it: the measurement's value handle.
    assert.deepEqual(
      profile.notifications.map((n) => [n.handle, n.uuid, n.value]),
      sent.map((value) => [3, kHeartRateMeasurement, value]),
    );

    await (await page.session.find('[data-testid="profile-file"]')).sendKeys(file);
    await page.waitForLog(`Device profile opened: ${kTwin}`);
    await waitFor(
      async () => (await page.deviceRows()).filter(([, name]) => name === kHeartRateName).length === 2,
      "the twin beside the sensor",
    );

    // The twin answers through the page's own bridge as the sensor did.
    assert.deepEqual(await app.invoke("connect_device", { id: kTwin }), { ok: null });
    const services = (await app.invoke("discover_services", { id: kTwin })).ok;
    assert.deepEqual(services, (await app.invoke("discover_services", { id: kHeartRate })).ok);
    assert.deepEqual(
      await app.invoke("read_characteristic", { deviceId: kTwin, charUuid: kBodySensorLocation }),
      await app.invoke("read_characteristic", { deviceId: kHeartRate, charUuid: kBodySensorLocation }),
    );
    await app.runAsync(async () => {
      window.__twinBeats = [];
      window.__twinUnlisten = await window.__TESSALY__.listen("ble-event", (event) => {
        if (event.type === "characteristic_notify" && event.device_id.endsWith("(twin)"))
          window.__twinBeats.push(event.value);
      });
    });
    assert.deepEqual(
      await app.invoke("subscribe_characteristic", { deviceId: kTwin, charUuid: kHeartRateMeasurement }),
      { ok: null },
    );
    const replayed = await waitFor(async () => {
      const values = await app.run(() => window.__twinBeats);
      return values.length >= sent.length ? values : null;
    }, "the twin's beats");
    assert.deepEqual(replayed.slice(0, sent.length), sent);
  });
});

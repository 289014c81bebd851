// What devices advertise, seen without connecting: a row's details on the fake bluetoothd and on the simulated
// peripherals, the RSSI chart, and the filter above the table.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { kHeartRateName } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
import { addLeDevice, getProperty, setProperty, startGattBus } from "./system-bus.mjs";

const kDevice1 = "org.bluez.Device1";
const kBeacon = "C0:FF:EE:00:00:59";

/** The texts of a details region's entries: "Nordic Semiconductor ASA (0x0059) 01 02 03" and so on. */
function detailEntries(app, region) {
  return app.run((element) => [...element.querySelectorAll("li")].map((entry) => entry.textContent), region);
}

describe("advertisement details on the BlueZ central", () => {
  let bus;
  let app;
  let page;
  let beacon;
  before(async () => {
    bus = await startGattBus();
    beacon = await addLeDevice(bus, kBeacon, "Beacon", -58);
    app = await launchApp({ simulated: false, env: bus.env });
    page = new InspectorPage(app);
  });
  after(async () => {
    await app?.close();
    await bus?.stop();
  });

  it("names the company of a device's manufacturer data, and leaves the device unconnected", async () => {
    await page.clickButton("Start Scan");
    await waitFor(async () => (await page.deviceRows()).some(([, , address]) => address === kBeacon), "the beacon");
    await setProperty(bus, beacon, kDevice1, "ManufacturerData", "<@a{qv} {0x0059: <[byte 0x01, 0x02, 0x03]>}>");
    const region = await page.openDetails("Beacon");
    const entries = await waitFor(async () => {
      const shown = await detailEntries(app, region);
      return shown.some((entry) => entry.startsWith("Nordic Semiconductor ASA")) && shown;
    }, "the company's name");
    assert.ok(
      entries.some((entry) => /^Nordic Semiconductor ASA \(0x0059\)\s*01 ?02 ?03/i.test(entry)),
      String(entries),
    );
    assert.equal(await getProperty(bus, beacon, kDevice1, "Connected"), "(<false>,)");
    assert.ok(!(await page.logMessages()).some((message) => message.startsWith("Connected to")));
    const row = (await page.deviceRows()).find(([, , address]) => address === kBeacon);
    assert.equal(row[3], "○");
  });
});

describe("advertisement details and the filter on the simulated peripherals", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp();
    page = new InspectorPage(app);
    await page.scanUntil((rows) => rows.length >= 5, "the devices");
  });
  after(() => app?.close());

  it("opens a device's details with its chart and company names, without connecting", async () => {
    const region = await page.openDetails(kHeartRateName);
    await waitFor(
      () => app.run((element) => element.querySelector(".rssi-chart canvas") !== null, region),
      "the chart",
    );
    // The demo's heart-rate sensor advertises Nordic's company identifier and the Heart Rate service.
    const entries = await waitFor(async () => {
      const shown = await detailEntries(app, region);
      return shown.length > 0 && shown;
    }, "the advertised entries");
    assert.ok(
      entries.some((entry) => entry.startsWith("Nordic Semiconductor ASA (0x0059)")),
      JSON.stringify(entries),
    );
    assert.ok(
      entries.some((entry) => entry.startsWith("Heart Rate 0000180d")),
      JSON.stringify(entries),
    );
    assert.ok(!(await page.logMessages()).some((message) => message.startsWith("Connected to")));
  });

  it("narrows the rows to the devices matching the filter, and says how many it shows", async () => {
    const total = (await page.deviceRows()).length;
    await (await app.session.find('input[aria-label="Filter devices"]')).sendKeys(kHeartRateName);
    const rows = await waitFor(async () => {
      const shown = await page.deviceRows();
      return shown.length < total && shown;
    }, "fewer rows");
    assert.deepEqual(
      rows.map(([, name]) => name),
      [kHeartRateName],
    );
    const counter = await app.run(() => document.querySelector(".device-count").textContent);
    assert.equal(counter, `${total} devices found`);
    assert.equal(await app.run(() => document.querySelector(".device-shown").textContent), `Showing 1 of ${total}`);
  });
});

// The communication log of the real window on the simulated peripherals: reading it while a flood of notifications
// arrives (following, stopped by scrolling away, paused), the device of each line and the device filter, and the
// export with details written to the Downloads folder byte for byte.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  hex,
  kBatteryLevel,
  kHeartRateMeasurement,
  kHeartRateName,
  kInternationalName,
  kUart,
  kUartName,
  kUartRx,
  kUartTx,
} from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { Keys } from "./webdriver.mjs";
import { InspectorPage } from "./page.mjs";

// Local time far from UTC, so that the offset the export writes is not the UTC one.
const kZone = { TZ: "Asia/Kolkata" };
const kFixture = JSON.parse(await readFile(new URL("./fixtures/log_details_csv.json", import.meta.url), "utf8"));

/** The log's state as the header shows it: the count of new entries while it does not follow, and Pause. */
function following(app) {
  return app.run(() => {
    const jump = [...document.querySelectorAll(".log-jump")][0];
    const pause = document.querySelector(".log-pause");
    return {
      arrived: jump ? Number(jump.textContent.split(" ")[0].replaceAll(",", "")) : null,
      paused: pause?.getAttribute("aria-pressed") === "true",
    };
  });
}

/** The log body's scroll position and what is drawn in it. */
function logView(app) {
  return app.run(() => {
    const body = document.querySelector(".log-body");
    const messages = [...body.querySelectorAll(".log-line")].map(
      (line) => line.querySelector(".log-message").textContent,
    );
    return {
      top: body.scrollTop,
      atEnd: body.scrollHeight - body.scrollTop - body.clientHeight <= 2,
      messages,
    };
  });
}

/** Scrolls the log's body by `dy` pixels, as the wheel would. */
function scrollLog(app, dy) {
  return app.run((dy) => {
    const body = document.querySelector(".log-body");
    body.scrollTop = Math.max(0, Math.min(body.scrollHeight, body.scrollTop + dy));
  }, dy);
}

const notified = (message) => message.startsWith(`Notify ${kHeartRateMeasurement}: `);

describe("the log under a flood of notifications", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp({ args: ["--sim-notify-hz", "5000"] });
    page = new InspectorPage(app);
    await page.scanUntil((rows) => rows.some(([, name]) => name.includes(kHeartRateName)), "the heart-rate sensor");
    await page.clickDevice(kHeartRateName);
    await page.waitForCharacteristic(kHeartRateMeasurement);
    await page.clickButton("Notify", await page.characteristicRow(kHeartRateMeasurement));
  });
  after(() => app?.close());

  it("follows the newest notifications", async () => {
    const first = await waitFor(async () => {
      const view = await logView(app);
      return view.messages.some(notified) && view;
    }, "the first notifications");
    await waitFor(async () => {
      const view = await logView(app);
      return view.atEnd && view.messages.at(-1) !== first.messages.at(-1);
    }, "newer notifications at the end of the log");
    assert.deepEqual(await following(app), { arrived: null, paused: false });
  });

  it("stops following when scrolled away: the lines stand while the count of new ones grows", async () => {
    await scrollLog(app, -60);
    const stopped = await waitFor(async () => (await following(app)).arrived !== null, "the count of new entries");
    assert.ok(stopped);
    const held = await logView(app);
    await waitFor(async () => (await following(app)).arrived > 2000, "two thousand new entries");
    assert.deepEqual(await logView(app), held);
  });

  it("copies the clicked line, which stays where it was", async () => {
    const lines = await page.logLines();
    const [time, label, message] = lines[lines.length - 3];
    await (await app.session.findAll(".log-line"))[lines.length - 3].click();
    await waitFor(async () => (await app.readClipboard().catch(() => "")) !== "", "the clipboard");
    assert.equal(await app.readClipboard(), `${time} ${label} ${message}`);
  });

  it("jumps to the latest and follows them again", async () => {
    const held = await logView(app);
    await (await app.session.find(".log-jump")).click();
    await waitFor(async () => {
      const view = await logView(app);
      return (await following(app)).arrived === null && view.atEnd && view.messages.at(-1) !== held.messages.at(-1);
    }, "the newest notifications, followed");
  });

  it("holds the lines under Pause, also scrolled to the end, and shows the newest, capped, once released", async () => {
    await page.clickButton("Pause");
    await waitFor(async () => (await following(app)).arrived > 2000, "two thousand new entries");
    const held = await logView(app);
    await scrollLog(app, 100_000);
    await waitFor(async () => (await following(app)).arrived > 4000, "four thousand new entries");
    assert.deepEqual((await logView(app)).messages, held.messages);
    assert.deepEqual((await following(app)).paused, true);

    await page.clickButton("Pause");
    const resumed = await waitFor(async () => {
      const view = await logView(app);
      return (await following(app)).arrived === null && view.messages.at(-1) !== held.messages.at(-1) && view;
    }, "the newest notifications");
    assert.ok(resumed.messages.length <= 500);
  });
});

describe("the device of each line, the device filter and the export with details", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp({ env: kZone });
    page = new InspectorPage(app);
  });
  after(() => app?.close());

  it("names the device of each line in its own column, and how each write went", async () => {
    await page.scanUntil((rows) => rows.length >= 6, "the devices");
    await page.clickDevice(kInternationalName);
    await page.waitForCharacteristic(kBatteryLevel);
    await page.clickButton("Read", await page.characteristicRow(kBatteryLevel));
    await page.waitForLog(`Read ${kBatteryLevel}: 4d`);

    await page.clickDevice(kUartName);
    await page.waitForCharacteristic(kUartTx);
    await page.clickButton("Notify", await page.characteristicRow(kUartTx));
    await page.waitForLog(`Subscribed to notifications on ${kUartTx}`);
    const field = await page.writeField(kUartRx);
    await field.sendKeys(`${hex("hi")}${Keys.enter}`);
    // The notification may be drawn before the write's reply: only the reply empties the field for the next text.
    await page.waitForLog(`Write to ${kUartRx}: 6869`);
    await page.waitForLog(`Notify ${kUartTx}: 6869`);
    await app.run((uuid) => {
      const kind = document.querySelector(`[aria-label="Write kind for ${uuid}"]`);
      kind.value = "request";
      kind.dispatchEvent(new Event("change", { bubbles: true }));
    }, kUartRx);
    await field.sendKeys(`21${Keys.enter}`);
    await page.waitForLog(`Write to ${kUartRx}: 21`);
    await page.waitForLog(`Notify ${kUartTx}: 21`);

    const rows = await page.logRows();
    const shown = (message) => rows.find((row) => row.message === message);
    assert.deepEqual(
      rows.map(({ device }) => device),
      ["", ...Array(2).fill(kInternationalName), ...Array(rows.length - 3).fill(kUartName)],
    );
    assert.equal(shown(`Read ${kBatteryLevel}: 4d`).decoded, "77%");
    // Offering both, it is written without response until the user chooses, as the back end chooses.
    assert.equal(shown(`Write to ${kUartRx}: 6869`).kind, "without response");
    assert.equal(shown(`Write to ${kUartRx}: 21`).kind, "with response");
  });

  it("exports with details, byte for byte, the records in the order the log drew them", async () => {
    const drawn = await page.logLines();
    // The day of the export in the zone, or the one before when it ran over midnight.
    const days = [Date.now(), Date.now() - 86_400_000].map((at) =>
      new Date(at).toLocaleDateString("sv-SE", { timeZone: kZone.TZ }),
    );
    await page.clickButton("Export");
    await page.clickButton("Export with details (CSV)");
    const saved = await waitFor(async () => {
      const names = await readdir(app.downloads);
      const done = names.length === 1 && !names[0].endsWith(".wkdownload") && names[0];
      return done && (await readFile(path.join(app.downloads, done))).length > 0 && done;
    }, "the CSV file");
    assert.match(saved, /^tessaly-log-details-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.csv$/);
    await page.waitForLog(`Log exported to ${saved}`);

    const bytes = await readFile(path.join(app.downloads, saved));
    const times = bytes
      .toString("utf8")
      .split("\r\n")
      .slice(1, -1)
      .map((record) => record.slice(0, record.indexOf(",")));
    assert.equal(times.length, drawn.length);
    const expected = [
      "Time,Device,Handle,UUID,Direction,Value,Decoded,Message",
      ...drawn.map(([time, , message], i) => {
        // The drawn time is the record's to the second; the date is today's, the offset the zone's.
        assert.match(times[i], new RegExp(`^\\d{4}-\\d\\d-\\d\\dT${time}\\.\\d{3}\\+05:30$`));
        assert.ok(days.includes(times[i].slice(0, 10)), times[i]);
        const record = kFixture.demo.records.find((candidate) => candidate.endsWith(csvField(message)));
        assert.ok(record, message);
        return record.replace("{time}", times[i]);
      }),
    ]
      .map((record) => `${record}\r\n`)
      .join("");
    assert.deepEqual(bytes, Buffer.from(expected, "utf8"));
    assert.equal(drawn.length, kFixture.demo.records.length);
  });

  it("shows one device's lines under the device filter and says how many it hides", async () => {
    const all = await page.logLines();
    await app.run((id) => {
      const select = document.querySelector('select[aria-label="Device"]');
      select.value = id;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    }, kUart);
    const uart = await waitFor(async () => {
      const rows = await page.logRows();
      return rows.length < all.length && rows;
    }, "the UART's lines");
    assert.deepEqual(new Set(uart.map(({ device }) => device)), new Set([kUartName]));
    assert.equal(await page.text(".log-filter-hidden"), `${all.length - uart.length} hidden by the filter`);
  });
});

/** A message as the export writes its field. */
function csvField(text) {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

// Recording a session from the log panel's Record toggle: the file in the Downloads folder holds what the log showed
// while it ran, each entry once, and its CSV export reads as the log's own export of the same entries.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { kUartName, kUartRx, kUartTx } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { Keys } from "./webdriver.mjs";
import { InspectorPage } from "./page.mjs";

// Local time far from UTC, so the CSV's local clock cannot pass for the file name's UTC clock.
const kZone = { TZ: "Asia/Kolkata" };

/** Waits for the one finished file of the Downloads folder whose name matches `pattern`. */
function downloaded(app, pattern) {
  return waitFor(async () => {
    const names = (await readdir(app.downloads)).filter((name) => pattern.test(name));
    if (names.length !== 1) return false;
    const bytes = await readFile(path.join(app.downloads, names[0]));
    return bytes.length > 0 && [names[0], bytes.toString("utf8")];
  }, `a download named like ${pattern}`);
}

/** A CSV record without its time: the rest is the same whichever clock stamped the entry. */
const withoutTime = (record) => record.slice(record.indexOf(","));

describe("recording a session", () => {
  let app;
  let page;
  let recording;
  const during = [];
  before(async () => {
    app = await launchApp({ env: kZone });
    page = new InspectorPage(app);
  });
  after(() => app?.close());

  it("records the page's entries and the notifications while Record is on, and says where the file is", async () => {
    await page.clickButton("Start Scan");
    await page.waitForLog("BLE scan started");
    await page.clickButton("Record");
    await waitFor(async () => (await page.text(".record-state")) === "0 entries \u00b7 0 B", "the recording");

    await waitFor(async () => (await page.deviceRows()).some(([, name]) => name === kUartName), "the UART device");
    await page.clickDevice(kUartName);
    await page.waitForLog(`Connected to ${kUartName}`);
    await page.waitForCharacteristic(kUartTx);
    await page.clickButton("Notify", await page.characteristicRow(kUartTx));
    await page.waitForLog(`Subscribed to notifications on ${kUartTx}`);
    const field = await page.writeField(kUartRx);
    await field.sendKeys(`c0ffee${Keys.enter}`);
    await page.waitForLog(`Notify ${kUartTx}: c0ffee`);
    await page.waitForLog(`Write to ${kUartRx}: c0ffee`);
    // The panel's count follows the file as the recorder writes it.
    await waitFor(
      async () => /^[1-9]\d* entries \u00b7 \d+ B$/.test((await page.text(".record-state")) ?? ""),
      "the running count",
    );

    await page.clickButton("Record");
    const state = await waitFor(async () => {
      const text = (await page.text(".record-state")) ?? "";
      return text.startsWith("Saved: ") && text;
    }, "the stopped recording");
    recording = state.slice("Saved: ".length);
    assert.equal(path.dirname(recording), app.downloads);
    assert.match(path.basename(recording), /^tessaly-session-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.jsonl$/);
    await page.waitForLog(`Recording saved to ${recording}`);

    const messages = await page.logMessages();
    during.push(
      ...messages.slice(messages.indexOf("BLE scan started") + 1, messages.indexOf(`Recording saved to ${recording}`)),
    );
    const lines = (await readFile(recording, "utf8")).split("\n");
    assert.equal(lines.pop(), "", "the file ends with a whole line");
    const entries = lines.map((line) => JSON.parse(line));
    // The page's entries reach the recorder after the notifications the back end records itself: same entries,
    // each once, in an order of their own.
    assert.deepEqual(entries.map((entry) => entry.message).sort(), [...during].sort());
    assert.ok(during.includes(`Notify ${kUartTx}: c0ffee`), JSON.stringify(during));
    const notified = entries.find((entry) => entry.message === `Notify ${kUartTx}: c0ffee`);
    assert.deepEqual(
      {
        direction: notified.direction,
        uuid: notified.uuid,
        value: notified.value,
      },
      { direction: "rx", uuid: kUartTx, value: "c0ffee" },
    );
    assert.ok(Number.isInteger(notified.timestamp) && notified.timestamp > 1e15, String(notified.timestamp));
  });

  it("exports the recording as CSV, each record as the log's export writes the same entry", async () => {
    await page.clickButton("Export");
    await page.clickButton("Export Recording to CSV");
    const csvPath = recording.replace(/\.jsonl$/, ".csv");
    await page.waitForLog(`Recording exported to ${csvPath}`);
    const [, recorded] = await downloaded(app, /^tessaly-session-.*\.csv$/);

    await page.clickButton("Export");
    await page.clickButton("Export to CSV");
    const [, logged] = await downloaded(app, /^modbus-log-.*\.csv$/);

    const [recordedHeader, ...recordedRows] = recorded.split("\n");
    const [loggedHeader, ...loggedRows] = logged.split("\n");
    assert.equal(recordedHeader, loggedHeader);
    assert.equal(recordedRows.length, during.length);
    for (const row of recordedRows) {
      // A notification is stamped by the back end as it passes, the page's entries by the page: those are the same.
      const same = row.includes(',RX,"Notify ')
        ? loggedRows.some((logRow) => withoutTime(logRow) === withoutTime(row))
        : loggedRows.includes(row);
      assert.ok(same, `${row} is not in the log's export`);
    }
  });
});

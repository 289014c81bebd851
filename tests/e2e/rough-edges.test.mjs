// What a user debugging hardware sees in the demo: every column of the device table at the default width, the log's
// Clear and Export on screen with a sidebar kept from a wider window, Start Scan waiting for Bluetooth with the
// reason beside it, a pairing dialog readable in both schemes that names the device, and Forget that asks first.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { kLockName, kLockPasskey } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";

/** The element's box in the page: { left, right, top, bottom }. */
const boxOf = (app, element) =>
  app.run((element) => {
    const { left, right, top, bottom } = element.getBoundingClientRect();
    return { left, right, top, bottom };
  }, element);

/** The WCAG contrast ratio of two computed colours ("rgb(r, g, b)"). */
function contrast(a, b) {
  const luminance = (colour) => {
    const [r, g, b] = colour
      .match(/[\d.]+/g)
      .slice(0, 3)
      .map((channel) => {
        const c = Number(channel) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

describe("the sidebar and the device table", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp();
    page = new InspectorPage(app);
    await page.setPageWidth(960);
    await page.scanUntil((rows) => rows.some(([, name]) => name === kLockName), "the devices");
  });
  after(() => app?.close());

  it("shows every column of the device table at the default width, the addresses whole", async () => {
    const table = await app.session.find(".device-table-box");
    const shown = await boxOf(app, table);
    for (const label of ["RSSI", "Name", "Address", "Status"]) {
      const header = await app.session.findByXPath(`//table/thead//th[normalize-space()='${label}']`);
      const box = await boxOf(app, header);
      assert.ok(box.left >= shown.left && box.right <= shown.right, `${label} in view: ${JSON.stringify(box)}`);
    }
    // An address is never cut: its text fits its cell.
    const cut = await app.run(() =>
      [...document.querySelectorAll("tbody .device-cell-address")].some((cell) => cell.scrollWidth > cell.clientWidth),
    );
    assert.equal(cut, false);
  });

  it("keeps the log's Clear and Export on screen at 960 px with a sidebar width kept from a wider screen", async () => {
    assert.deepEqual(await app.invoke("set_preference", { key: "sidebar_width", value: 900 }), { ok: null });
    await app.session.command("POST", "/refresh", {});
    await waitFor(
      () => app.run(() => document.readyState === "complete" && !!document.querySelector(".sidebar")),
      "the page again",
    );
    await waitFor(
      async () => (await app.run(() => document.querySelector(".sidebar").getBoundingClientRect().width)) === 360,
      "the kept width clamped to the window",
    );
    // The log shows Clear and Export once it has entries.
    await page.clickButton("Start Scan");
    await page.waitForLog("BLE scan started");
    const width = await app.run(() => window.innerWidth);
    for (const label of ["Clear", "Export"]) {
      const box = await boxOf(app, await page.button(label, await app.session.find(".log-panel")));
      assert.ok(box.left >= 0 && box.right <= width, `${label} on screen: ${JSON.stringify(box)}`);
    }
    // Wider again, the sidebar takes the width that was kept.
    await page.setPageWidth(1600);
    await waitFor(
      async () => (await app.run(() => document.querySelector(".sidebar").getBoundingClientRect().width)) === 900,
      "the kept width once the window allows it",
    );
  });
});

describe("Start Scan while Bluetooth is off", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp({ args: ["--sim-adapter", "off"] });
    page = new InspectorPage(app);
  });
  after(() => app?.close());

  it("is disabled with the reason beside it, and works once Turn on has switched Bluetooth on", async () => {
    const scan = await page.button("Start Scan");
    await waitFor(() => app.run((button) => button.disabled, scan), "Start Scan disabled");
    const reason = await app.run(
      (button) => [button.title, document.getElementById(button.getAttribute("aria-describedby"))?.textContent],
      scan,
    );
    assert.deepEqual(reason, ["Bluetooth is off", "Bluetooth is offTurn on"]);
    await page.clickButton("Turn on", await app.session.find(".adapter-notice"));
    await waitFor(() => app.run((button) => !button.disabled, scan), "Start Scan enabled");
    await scan.click();
    await page.waitForLog("BLE scan started");
    assert.equal((await page.logMessages()).filter((message) => message.startsWith("Scan start failed")).length, 0);
  });
});

for (const colorScheme of ["dark", "light"]) {
  describe(`pairing and Forget in the ${colorScheme} scheme`, () => {
    let app;
    let page;
    before(async () => {
      app = await launchApp({ colorScheme });
      page = new InspectorPage(app);
      await page.scanUntil((rows) => rows.some(([, name]) => name === kLockName), "the devices");
      await page.clickDevice(kLockName);
      await page.waitForLog(`Connected to ${kLockName}`);
    });
    after(() => app?.close());

    it("asks in a dialog that names the device and is readable", async () => {
      await page.clickButton("Pair");
      const dialog = await waitFor(
        () => app.session.find(`[role="dialog"][aria-label="Pairing with ${kLockName}"]`).catch(() => null),
        "the pairing dialog",
      );
      const colours = await app.run((dialog) => {
        const colourOf = (selector) => getComputedStyle(dialog.querySelector(selector)).color;
        return {
          background: getComputedStyle(dialog).backgroundColor,
          texts: [".pairing-device", ".pairing-question", ".pairing-code"].map(colourOf),
          heading: dialog.querySelector(".pairing-device").textContent,
          code: dialog.querySelector(".pairing-code").textContent,
        };
      }, dialog);
      assert.equal(colours.heading, `Pairing with ${kLockName}`);
      assert.equal(colours.code, kLockPasskey);
      for (const text of colours.texts) {
        const ratio = contrast(text, colours.background);
        assert.ok(ratio >= 4.5, `${text} on ${colours.background}: ${ratio.toFixed(2)}`);
      }
      await page.clickButton("Yes, it matches", dialog);
      await waitFor(
        async () =>
          (await app.run(() => [...document.querySelectorAll(".pairing-flag")].map((f) => f.textContent))).includes(
            "Paired",
          ),
        "the device paired",
      );
    });

    it("asks before Forget, logs it and leaves the pane disconnected; the device is listed again", async () => {
      await page.clickButton("Forget");
      const question = await app.session.find(`[role="alertdialog"][aria-label="Forget ${kLockName}?"]`);
      await page.clickButton("Forget it", question);
      await page.waitForLog(`Forgot ${kLockName}`);
      await waitFor(async () => (await page.text("main"))?.includes("No Device Selected"), "the pane emptied");
      assert.equal(await page.text("footer"), "Disconnected");
      // The scan still runs and the lock still advertises: it is heard, and listed, again.
      await waitFor(
        async () => (await page.deviceRows()).some(([, name, , status]) => name === kLockName && status === "\u25CB"),
        "the lock listed again",
      );
    });
  });
}

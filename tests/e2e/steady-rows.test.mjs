// A device's rows stay where they are drawn, so a click lands on the button it was aimed at: the rows come with
// their descriptor lists, and neither the link's MTU nor a decoded value, arriving later, moves anything. The page's replies to the commands
// that bring these details are held back here until the test lets them go.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { kBatteryLevel, kHeartRateMeasurement, kHeartRateName, kWorkbenchName, kWorkbenchUuids } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";

const kDemo = kWorkbenchUuids;

/** Holds the page's replies to `commands` until `release(command)`; `asked(command)` counts the calls. */
async function holdReplies(app, commands) {
  await app.run((commands) => {
    const port = window.webkit.messageHandlers.tessaly;
    const post = port.postMessage.bind(port);
    const held = {};
    for (const command of commands) {
      let open;
      held[command] = { asked: 0, gate: new Promise((resolve) => (open = resolve)), open };
    }
    window.__e2eHeld = held;
    port.postMessage = (text) => {
      const answer = post(text);
      const hold = held[JSON.parse(text).cmd];
      if (hold === undefined) return answer;
      hold.asked += 1;
      return hold.gate.then(() => answer);
    };
  }, commands);
  return {
    asked: (command) => app.run((command) => window.__e2eHeld[command].asked, command),
    release: (command) => app.run((command) => window.__e2eHeld[command].open(), command),
  };
}

/** The pointer over `element`, pressed (or released with `up`), in one WebDriver input source kept between calls. */
const pointer = (app, actions) =>
  app.session.command("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
  });

describe("rows that stay where they are drawn", () => {
  let app;
  let page;
  before(async () => {
    app = await launchApp();
    page = new InspectorPage(app);
    await page.scanUntil((rows) => rows.some(([, name]) => name === kWorkbenchName), "the devices");
    await page.clickButton("Stop Scan");
  });
  after(() => app?.close());

  it("draws a device's rows with their descriptor lists, and a press held while the MTU arrives still subscribes", async () => {
    const held = await holdReplies(app, ["discover_attributes", "get_link_info"]);
    await page.clickDevice(kHeartRateName);
    await page.waitForLog(`Connected to ${kHeartRateName}`);
    await waitFor(async () => (await held.asked("discover_attributes")) > 0, "the attributes asked for");
    // Two frames drawn since: nothing is drawn before the tree arrives.
    await app.runAsync(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await app.run(() => document.querySelectorAll("[data-char]").length), 0);
    await held.release("discover_attributes");
    await page.waitForCharacteristic(kBatteryLevel);
    // The frame that drew the rows drew their descriptor lists too.
    assert.ok(
      await app.run(
        (uuid) => !!document.querySelector(`[data-char="${uuid}"]`).parentElement.querySelector(".descriptor-list"),
        kHeartRateMeasurement,
      ),
    );

    // The battery level's Notify, below the heart rate measurement and its descriptor list, is pressed before the
    // MTU is known and let go once it is shown.
    const notify = await page.button("Notify", await page.characteristicRow(kBatteryLevel));
    await app.run((button) => button.scrollIntoView({ block: "center" }), notify);
    await pointer(app, [
      { type: "pointerMove", origin: notify.toJSON(), x: 0, y: 0 },
      { type: "pointerDown", button: 0 },
    ]);
    await held.release("get_link_info");
    await waitFor(async () => (await page.text(".device-link")) === "MTU 247", "the MTU shown");
    await pointer(app, [{ type: "pointerUp", button: 0 }]);
    await app.session.command("DELETE", "/actions");
    await page.waitForLog(`Subscribed to notifications on ${kBatteryLevel}`);
  });

  it("keeps the rows under a value still when its Presentation Format arrives and decodes it", async () => {
    await page.clickButton("Disconnect");
    await page.waitForLog(`Disconnected from ${kHeartRateName}`);
    const held = await holdReplies(app, ["read_descriptor_at"]);
    await page.clickDevice(kWorkbenchName);
    await page.waitForCharacteristic(kDemo.Climate);
    // The thermometer's value, read before its Presentation Format is known, is shown undecoded.
    await page.clickButton("Read", await page.characteristicRow(kDemo.Thermo));
    await waitFor(
      () =>
        app.run(
          (uuid) => !!document.querySelector(`[data-char="${uuid}"]`).parentElement.querySelector(".char-time"),
          kDemo.Thermo,
        ),
      "the thermometer's value",
    );
    // A Notify below it is pressed before the format arrives and let go once the value is decoded.
    const notify = await page.button("Notify", await page.characteristicRow(kDemo.Channel));
    await app.run((button) => button.scrollIntoView({ block: "center" }), notify);
    await pointer(app, [
      { type: "pointerMove", origin: notify.toJSON(), x: 0, y: 0 },
      { type: "pointerDown", button: 0 },
    ]);
    await held.release("read_descriptor_at");
    await waitFor(
      async () =>
        / \u00b0C$/.test(
          await app.run(
            (uuid) =>
              document.querySelector(`[data-char="${uuid}"]`).parentElement.querySelector(".char-decoded")
                ?.textContent ?? "",
            kDemo.Thermo,
          ),
        ),
      "the decoded temperature",
    );
    await pointer(app, [{ type: "pointerUp", button: 0 }]);
    await app.session.command("DELETE", "/actions");
    await page.waitForLog(`Subscribed to notifications on ${kDemo.Channel}`);
  });
});

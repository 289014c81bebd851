// A device's rows stay where they are drawn, so a click lands on the button it was aimed at: the rows come with
// their descriptor lists, and the link's MTU, arriving later, moves nothing. The page's replies to the commands
// that bring these details are held back here until the test lets them go.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { kBatteryLevel, kHeartRateName, kWorkbenchName } from "./demo.mjs";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";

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
    const held = await holdReplies(app, ["get_descriptors", "get_link_info"]);
    await page.clickDevice(kHeartRateName);
    await page.waitForLog(`Connected to ${kHeartRateName}`);
    await waitFor(async () => (await held.asked("get_descriptors")) > 0, "the descriptors asked for");
    // Two frames drawn since: a row that came without its list would be on screen by now.
    await app.runAsync(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await app.run(() => document.querySelectorAll("[data-char]").length), 0);
    await held.release("get_descriptors");
    await page.waitForCharacteristic(kBatteryLevel);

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
});

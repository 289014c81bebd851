// The page's start: the frame index.html holds is painted from the page alone (its looks are written into it, no
// request for a style sheet), the module comes after and puts the inspector in its place, and a reload through the
// application's scheme shows what the host holds, not what the frame was.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchApp, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";

const inspectorUp = () =>
  document.readyState === "complete" && !!document.querySelector("header") && !document.querySelector(".startup-frame");

describe("the page's first paint", () => {
  let app;
  let page;

  before(async () => {
    app = await launchApp();
    page = new InspectorPage(app);
  });
  after(() => app?.close());

  it("comes from the page itself: its looks are written into it, its module is started from its end", async () => {
    await app.waitFor(() => app.run(inspectorUp), "the inspector in the frame's place");
    const sheets = await app.run(() => [...document.styleSheets].map((sheet) => sheet.href));
    assert.deepEqual(sheets, [null]);
    assert.equal(await app.run(() => document.querySelectorAll("link").length), 0);
    const scripts = await app.run(() =>
      [...document.scripts].map((script) => [script.type, script.src, script.parentElement.tagName]),
    );
    assert.deepEqual(scripts, [["", "", "BODY"]]);
    assert.equal(await page.text(".title-bar-title"), "Tessaly");
  });

  it("after a reload shows the scan the host runs", async () => {
    const listed = () => !!document.querySelector("table tbody tr.data-row");
    const stopOffered = () =>
      [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Stop Scan");
    await page.clickButton("Start Scan");
    await app.waitFor(() => app.run(listed), "listed devices");
    await app.run(() => location.reload());
    // While the page reloads a script may find no page to run in: that is no answer yet.
    const settled = (check) => () => app.run(check).catch(() => false);
    await waitFor(settled(inspectorUp), "the inspector after the reload");
    await waitFor(settled(stopOffered), "Stop Scan after the reload");
    await waitFor(settled(listed), "the devices again");
  });
});

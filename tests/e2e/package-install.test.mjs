// A copy that is not a release folder (a Debian package, `make install`, here the build tree itself) is updated by
// whoever installed it: against a loopback feed that offers a newer release, no request reaches the feed, no
// banner shows, the update commands refuse, and the about dialog says that the system's package manager updates it.
import assert from "node:assert/strict";
import { after, before, it } from "node:test";
import { launchApp, repoRoot } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
import { UpdateServer } from "./update.mjs";

const kAboutLine = "Updates come from the system's package manager.";
const kRefusal = "This copy of Tessaly is updated by the system's package manager";

let server;
let app;
let page;
before(async () => {
  server = await UpdateServer.start(repoRoot);
  await server.publish({ version: "1.1.0", executable: "tessaly-dev", route: "/file/", repoRoot });
  app = await launchApp({
    args: server.appSwitches(),
  });
  page = new InspectorPage(app);
});
after(async () => {
  try {
    await app?.close();
  } finally {
    await server?.stop();
  }
});

it("asks the feed nothing, offers nothing and says the package manager updates it", async () => {
  assert.deepEqual(await app.invoke("plugin:updater|install_kind"), { ok: "package" });
  // The page learns how it was installed where a release folder would check; the dialog shows it once it has.
  await page.clickButton("i");
  await app.waitFor(
    async () => (await page.text('[role="dialog"]'))?.includes(kAboutLine),
    "the about dialog's package manager line",
  );
  assert.equal(await app.run(() => document.body.textContent.includes("Update available")), false);

  assert.deepEqual(await app.invoke("plugin:updater|check"), { err: kRefusal });
  assert.deepEqual(await app.invoke("plugin:updater|download_and_install", { rid: 1, progressEvent: "p-1" }), {
    err: kRefusal,
  });
  assert.deepEqual(await server.requests(), []);
});

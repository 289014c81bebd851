// The update flow on the real application: the banner offers a release from a loopback HTTPS server, the button
// shows the download's percentages, a release that fails its signature check says so and offers "Retry", and a
// successful installation restarts into the release's own executable with the same switches.
import assert from "node:assert/strict";
import { access, readFile, rm } from "node:fs/promises";
import path from "node:path";
import { after, before, it } from "node:test";
import { appPath, launchApp, repoRoot, waitFor } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
import { makeAppFolder, UpdateServer } from "./update.mjs";

const percent = (received, total) => Math.floor((200 * received + total) / (2 * total));
const exists = (file) =>
  access(file).then(
    () => true,
    () => false,
  );
/** The arguments a running process was started with, its program excepted. */
const argumentsOf = async (pid) => (await readFile(`/proc/${pid}/cmdline`, "utf8")).split("\0").slice(1, -1);
/** True once the process has ended (gone, or a zombie waiting for its parent). */
const ended = async (pid) => {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => null);
  return stat === null || stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
};

let server;
let appFolder;
let app;
let page;
let release;
let untamper;
before(async () => {
  // The updater replaces only the application folder the executable runs from: the application under test runs
  // from a copy in a folder of its own.
  appFolder = await makeAppFolder(appPath);
  server = await UpdateServer.start(repoRoot);
  release = await server.publish({
    version: "1.1.0",
    executable: path.basename(appFolder.executable),
    route: "/gated/",
    repoRoot,
  });
  untamper = await server.tamper(release.name);
  app = await launchApp({
    program: appFolder.executable,
    args: server.appSwitches(),
  });
  page = new InspectorPage(app);
});
after(async () => {
  try {
    await app?.close();
  } finally {
    await server?.stop();
    if (appFolder) await rm(appFolder.root, { recursive: true, force: true });
  }
});

const bannerText = () => page.text('[role="status"] > span');
const buttonText = () => page.text('[role="status"] button[aria-label="Update to version 1.1.0"]');

/** Starts recording every text the update button shows, in order, including ones replaced within one task. */
function recordButtonTexts() {
  return app.run(() => {
    const button = document.querySelector('button[aria-label="Update to version 1.1.0"]');
    window.__buttonTexts = [button.textContent];
    const seen = (text) => {
      const texts = window.__buttonTexts;
      if (texts[texts.length - 1] !== text) texts.push(text);
    };
    new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === "characterData") seen(record.oldValue);
        for (const node of record.removedNodes) seen(node.textContent);
      }
      seen(button.textContent);
    }).observe(button, { subtree: true, childList: true, characterData: true, characterDataOldValue: true });
  });
}

it("offers the release, shows the download and a refused signature, then installs and restarts on Retry", async () => {
  await waitFor(async () => (await bannerText()) === "Update available: v1.1.0", "the update banner");
  assert.equal(await buttonText(), "Update");
  assert.deepEqual(await server.requests(), ["/file/manifest.json"]);

  // The server holds the last third back: the percentage of the first two thirds stays on the button.
  await recordButtonTexts();
  await page.clickButton("Update");
  const twoThirds = `Downloading... ${percent(Math.floor(release.size / 3) * 2, release.size)}%`;
  await waitFor(async () => (await buttonText()) === twoThirds, twoThirds);
  assert.equal(
    await app.run(() => document.querySelector('button[aria-label="Update to version 1.1.0"]').disabled),
    true,
  );

  // The first download arrives with a changed byte: the signature check refuses it.
  await server.openGate(release.name);
  await waitFor(async () => (await buttonText()) === "Retry", "the Retry button");
  assert.equal(await bannerText(), "Update failed");
  // The page draws at most once a frame, so "Installing..." shows only when the signature check outlasts one;
  // what matters is that the button never stays on it: the failure replaces it with "Retry".
  const texts = await app.run(() => window.__buttonTexts);
  const shown = texts.filter((text) => text !== "Installing...");
  assert.ok(
    texts.indexOf("Installing...") === -1 || texts.indexOf("Installing...") === texts.length - 2,
    texts.join(" | "),
  );
  // Likewise "Downloading..." before the first percentage shows only when no progress arrived within a frame.
  assert.equal(shown[0], "Update", texts.join(" | "));
  assert.equal(shown[shown.length - 1], "Retry", texts.join(" | "));
  const downloading = shown.slice(1, -1);
  if (downloading[0] === "Downloading...") downloading.shift();
  const percentages = downloading.map((text) => Number(/^Downloading\.\.\. (\d+)%$/.exec(text)?.[1]));
  assert.ok(percentages.length >= 1 && percentages.every((p) => p >= 0 && p <= 100), texts.join(" | "));
  assert.deepEqual(
    percentages,
    [...percentages].sort((a, b) => a - b),
  );
  assert.ok(texts.includes(twoThirds), texts.join(" | "));
  await page.waitForLog("Update failed: The update signature does not match the downloaded archive");
  assert.equal(
    (await readFile(path.join(appFolder.folder, ".tessaly-app"), "utf8")).trim(),
    "com.ondrevy.tessaly 1.0.0",
  );

  // With the signed bytes served again, Retry installs: the release's executable starts with the same switches.
  await untamper();
  const switches = await argumentsOf(app.appPid);
  assert.ok(switches.includes("--update-endpoint"), switches.join(" "));
  await page.clickButton("Retry");
  const restarted = path.join(appFolder.folder, "restarted-with");
  await waitFor(() => exists(restarted), "the restarted release executable");
  assert.deepEqual((await readFile(restarted, "utf8")).split("\n").slice(0, -1), switches);
  await waitFor(() => ended(app.appPid), "the previous process to end");
  assert.equal(
    (await readFile(path.join(appFolder.folder, ".tessaly-app"), "utf8")).trim(),
    "com.ondrevy.tessaly 1.1.0",
  );
  assert.deepEqual(await server.requests(), [
    "/file/manifest.json",
    `/gated/${release.name}`,
    `/gated/${release.name}`,
  ]);
});

// The window shows the application's own pages only: a script that leads it to another site is refused, and a
// web link the user clicks opens in the desktop's browser (here a stand-in that writes down what it was given)
// while the window keeps the inspector and its bridge.
import assert from "node:assert/strict";
import { chmod, mkdir, readFile, writeFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchApp, waitFor } from "./harness.mjs";

/** Makes `browser` the desktop's handler of http and https links in the app's HOME; it writes the link to `opened`. */
async function installBrowser(app, opened) {
  const browser = path.join(app.home, "browser");
  await writeFile(browser, `#!/bin/sh\nprintf '%s' "$1" > '${opened}'\n`);
  await chmod(browser, 0o755);
  const applications = path.join(app.env.XDG_DATA_HOME, "applications");
  await mkdir(applications, { recursive: true });
  await writeFile(
    path.join(applications, "e2e-browser.desktop"),
    "[Desktop Entry]\nType=Application\nName=Browser\n" +
      `Exec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  await writeFile(
    path.join(app.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n",
  );
}

describe("only the application's own pages", () => {
  let app;
  let site;
  let origin;
  const asked = [];
  const bridgeAnswers = async () => (await app.invoke("is_scanning")).ok === false;

  before(async () => {
    // Another site, on this machine: it notes every request it gets.
    site = http.createServer((request, response) => {
      asked.push(request.url);
      response.setHeader("Content-Type", "text/html");
      response.end("<p>another site</p>");
    });
    await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
    origin = `http://127.0.0.1:${site.address().port}`;
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
    site?.close();
  });

  it("refuses a script that leads the window to another site", async () => {
    const target = `${origin}/by-script`;
    await app.run((target) => setTimeout(() => (location.href = target), 0), target);
    await waitFor(
      async () => (await app.output()).includes(`refused to leave the application's pages for ${target}`),
      "the refusal",
    );
    assert.equal(await app.session.command("GET", "/url"), "tessaly://localhost/index.html");
    assert.ok(await bridgeAnswers());
    assert.deepEqual(asked, []);
  });

  it("opens a web link the user clicks in the desktop's browser", async () => {
    const opened = path.join(app.home, "opened.txt");
    await installBrowser(app, opened);
    const target = `${origin}/clicked`;
    await app.run((target) => {
      const link = document.createElement("a");
      link.id = "e2e-link";
      link.href = target;
      link.textContent = "release notes";
      document.body.prepend(link);
    }, target);
    await (await app.session.find("#e2e-link")).click();
    assert.equal(await waitFor(() => readFile(opened, "utf8").catch(() => null), "the browser"), target);
    assert.equal(await app.session.command("GET", "/url"), "tessaly://localhost/index.html");
    assert.ok(await bridgeAnswers());
    assert.deepEqual(asked, []);
  });
});

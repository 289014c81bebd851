// End-to-end harness: the real application under a private Xvfb, driven through WebKitWebDriver.
//
// Every *.test.mjs file in this folder is run by `npm test` (Node's test runner, one file at a time, each
// test bounded at 3 minutes so that a hang fails instead of stalling the run);
// scripts/tests.d/e2e.sh runs them all. A test file uses the harness like this:
//
//   import { launchApp } from "./harness.mjs";
//   const app = await launchApp();                       // tessaly-dev --simulated --automation
//   const app = await launchApp({ simulated: false,      // the BlueZ central instead ...
//                                 args: ["--some-switch"],   // ... extra switches after the default ones
//                                 env: { DBUS_SYSTEM_BUS_ADDRESS: bus },  // extra environment
//                                 colorScheme: "light",    // the GTK theme variant (default dark)
//                                 program: "/path/to/tessaly-dev",  // default TESSALY_E2E_APP
//                                 ready: () => document.readyState === "complete" });  // page check
//                                                        // (default: the inspector is up with its bridge)
//   await app.invoke("get_devices")                     // { ok: value } or { err: "error text" }
//   await app.run((a, b) => a + b, 1, 2)                 // a function run in the page (its source is sent)
//   await app.runAsync(async () => ...)                  // the same, awaited in the page
//   await app.waitFor(() => app.run(...), "what")        // polls until truthy; the bound only stops hangs
//   app.session                                          // the WebDriver session (webdriver.mjs)
//   app.home, app.downloads, app.display, app.env        // the private HOME, its Downloads folder, DISPLAY
//   await app.screenshot("name")                         // the window from the X server into <shots>/name.png;
//                                                        // .pixel(x, y) reads it
//   await app.readClipboard()                            // the X clipboard as the app holds it
//   await app.close()                                    // ends everything; fails on a sanitizer report
//
// system-bus.mjs adds a private system bus with python-dbusmock's BlueZ template for runs on the BlueZ
// central (see real-central.test.mjs); demo.mjs names the simulated peripherals; page.mjs reads and drives
// the inspector page as a user sees it.
//
// Each launch gets its own Xvfb, driver, HOME (with XDG folders and a Downloads folder registered in
// user-dirs.dirs) and XDG_RUNTIME_DIR, all removed by close(). Environment:
//   TESSALY_E2E_APP    the application to drive (default build/apps/tessaly/tessaly-dev)
//   TESSALY_E2E_SHOTS  where screenshots go (default build/e2e-shots)
//   TESSALY_E2E_KEEP   when set, the temporary folders are kept (their path is printed)

import { spawn, execFile } from "node:child_process";
import { createWriteStream } from "node:fs";
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { PNG } from "pngjs";
import { Session, driverReady } from "./webdriver.mjs";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const appPath = path.resolve(repoRoot, process.env.TESSALY_E2E_APP || "build/apps/tessaly/tessaly-dev");
export const shotsDir = path.resolve(repoRoot, process.env.TESSALY_E2E_SHOTS || "build/e2e-shots");

// Generous: the sanitizer build on a busy machine is many times slower than the normal one.
const kGuardMs = 60_000;
const kSanitizerReport = /ERROR: (Address|Leak|Thread)Sanitizer|runtime error: /;

/** Polls `check` until it returns a truthy value, which it returns. The bound only keeps a broken run from hanging. */
export async function waitFor(check, what, guardMs = kGuardMs) {
  const deadline = Date.now() + guardMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await sleep(25);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Starts Xvfb on the first free display; resolves with the child and its DISPLAY. */
function startXvfb(log) {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  child.stderr.pipe(log, { end: false });
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve({ child, display: `:${text.trim()}` });
    });
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`Xvfb ended with status ${code}`)));
  });
}

async function makeHome(root) {
  const home = path.join(root, "home");
  const downloads = path.join(home, "Downloads");
  const config = path.join(home, ".config");
  const runtime = path.join(root, "run");
  for (const dir of [downloads, config, path.join(home, ".cache"), path.join(home, ".local/share"), runtime]) {
    await mkdir(dir, { recursive: true });
  }
  await chmod(runtime, 0o700);
  // GLib finds the Downloads folder only through this file.
  await writeFile(path.join(config, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  return {
    home,
    downloads,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_CACHE_HOME: path.join(home, ".cache"),
      XDG_DATA_HOME: path.join(home, ".local/share"),
      XDG_RUNTIME_DIR: runtime,
    },
  };
}

function terminate(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  return ended.finally(() => clearTimeout(timer));
}

/** Process ids whose parent is `parent`. */
export async function childrenOf(parent) {
  const found = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      // The command name is in parentheses and may hold blanks; the parent id follows the state after it.
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === parent) found.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return found;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

const kInvokeScript = `
  const [name, args, done] = arguments;
  const call = args === null ? window.__TESSALY__.invoke(name) : window.__TESSALY__.invoke(name, args);
  call.then(
    (value) => done({ ok: value === undefined ? null : value }),
    (error) => done({ err: typeof error === "string" ? error : { notText: String(error) } }),
  );`;

const kRunAsyncScript = (source) => `
  const done = arguments[arguments.length - 1];
  const args = Array.prototype.slice.call(arguments, 0, -1);
  Promise.resolve()
    .then(() => (${source}).apply(null, args))
    .then((value) => done({ ok: value === undefined ? null : value }), (error) => done({ err: String(error) }));`;

class App {
  constructor(parts) {
    Object.assign(this, parts);
  }

  /** Calls a command through the page's bridge: { ok: value } or { err: the rejection text }. */
  invoke(name, args = null) {
    return this.session.executeAsync(kInvokeScript, [name, args]);
  }

  /** Runs `fn` in the page with `args` (JSON values or elements) and returns its result. */
  run(fn, ...args) {
    return this.session.execute(`return (${fn}).apply(null, arguments);`, args);
  }

  /** Runs `fn` in the page and awaits the promise it returns there. */
  async runAsync(fn, ...args) {
    const outcome = await this.session.executeAsync(kRunAsyncScript(fn.toString()), args);
    if ("err" in outcome) throw new Error(`in the page: ${outcome.err}`);
    return outcome.ok;
  }

  waitFor(check, what, guardMs) {
    return waitFor(check, what, guardMs);
  }

  /**
   * Saves the window as the X server shows it, as <shots>/name.png; returns a reader of its pixels: pixel(x, y)
   * gives "#rrggbb". The view paints on the CPU, where the driver's own screenshot never answers, so the picture
   * comes from the X server, taken once the page has drawn its next two frames.
   */
  async screenshot(name) {
    await mkdir(shotsDir, { recursive: true });
    await this.runAsync(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const env = { ...process.env, DISPLAY: this.display };
    const { stdout: tree } = await promisify(execFile)("xwininfo", ["-root", "-tree"], { env });
    const window = tree.match(/^\s*(0x[0-9a-f]+) "Tessaly": /m);
    if (!window) throw new Error(`no window titled "Tessaly" on ${this.display}:\n${tree}`);
    const { stdout: bytes } = await promisify(execFile)("import", ["-window", window[1], "png:-"], {
      env,
      encoding: "buffer",
      maxBuffer: 64 * 1024 * 1024,
    });
    await writeFile(path.join(shotsDir, `${name}.png`), bytes);
    const image = PNG.sync.read(bytes);
    return {
      width: image.width,
      height: image.height,
      pixel(x, y) {
        const at = (y * image.width + x) * 4;
        return `#${[...image.data.subarray(at, at + 3)].map((c) => c.toString(16).padStart(2, "0")).join("")}`;
      },
    };
  }

  async readClipboard() {
    const { stdout } = await promisify(execFile)("xclip", ["-o", "-selection", "clipboard"], {
      env: { ...process.env, DISPLAY: this.display },
      encoding: "buffer",
    });
    return stdout.toString("utf8");
  }

  /** What the driver and the application wrote so far. */
  output() {
    return readFile(this.logFile, "utf8").catch(() => "");
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    await this.session?.delete().catch(() => undefined);
    // Closing the session closes the window, which ends the application.
    if (this.appPid) await waitFor(() => !alive(this.appPid), "the application to end", 10_000).catch(() => undefined);
    if (this.appPid && alive(this.appPid)) process.kill(this.appPid, "SIGKILL");
    await terminate(this.driver);
    await terminate(this.xvfb);
    await new Promise((resolve) => this.log.end(resolve));
    const output = await this.output();
    if (process.env.TESSALY_E2E_KEEP) console.log(`e2e: kept ${this.root}`);
    else await rm(this.root, { recursive: true, force: true });
    const report = output.match(kSanitizerReport);
    if (report) {
      throw new Error(`sanitizer report from the application:\n${output.slice(Math.max(0, report.index - 200))}`);
    }
  }
}

/** True in the page once the inspector is up with its bridge. */
const kInspectorUp = () =>
  document.readyState === "complete" && "__TESSALY__" in window && !!document.querySelector("header");

/**
 * Starts Xvfb, WebKitWebDriver and the application, and waits until the page is up with its bridge.
 * Options: program (default: TESSALY_E2E_APP), simulated (default true), args (extra switches),
 * env (extra environment), colorScheme "dark" (default) or "light" (the GTK theme variant the web view follows),
 * ready (a function run in the page until it returns true; default: the inspector is up with its bridge).
 */
export async function launchApp(options = {}) {
  const {
    program = appPath,
    simulated = true,
    args = [],
    env = {},
    colorScheme = "dark",
    ready = kInspectorUp,
  } = options;
  const root = await mkdtemp(path.join(os.tmpdir(), "tessaly-e2e-"));
  const logFile = path.join(root, "output.log");
  const log = createWriteStream(logFile);
  const app = new App({ root, logFile, log, closed: false });
  try {
    const { child: xvfb, display } = await startXvfb(log);
    Object.assign(app, { xvfb, display });
    const { home, downloads, env: homeEnv } = await makeHome(root);
    const appEnv = {
      ...process.env,
      ...homeEnv,
      DISPLAY: display,
      NO_AT_BRIDGE: "1",
      GTK_THEME: colorScheme === "light" ? "Adwaita" : "Adwaita:dark",
      ...env,
    };
    delete appEnv.WAYLAND_DISPLAY;
    Object.assign(app, { home, downloads, env: appEnv });

    // The driver starts the application with its own environment.
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: appEnv, stdio: ["ignore", "pipe", "pipe"] });
    driver.stdout.pipe(log, { end: false });
    driver.stderr.pipe(log, { end: false });
    app.driver = driver;
    const base = `http://127.0.0.1:${port}`;
    await waitFor(() => driver.exitCode === null && driverReady(base), "WebKitWebDriver");

    const switches = [...(simulated ? ["--simulated"] : []), "--automation", ...args];
    const capabilities = { "webkitgtk:browserOptions": { binary: program, args: switches } };
    app.session = await Session.create(base, capabilities);
    app.appPid = (await childrenOf(driver.pid))[0];
    await app.session.setTimeouts({ script: 60_000 });
    await waitFor(() => app.run(ready), "the page");
    return app;
  } catch (error) {
    const output = await app.output();
    await app.close().catch(() => undefined);
    error.message += `\n--- driver and application output ---\n${output}`;
    throw error;
  }
}

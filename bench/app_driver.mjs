// Drives whole-application benchmarks through the end-to-end suite's harness (tests/e2e): each launch gets
// its own Xvfb, WebKitWebDriver, HOME and runtime folder. On top of it: the process tree of a driven program,
// its memory and CPU time as the kernel accounts them, the in-page probe (app_probe.js) and the verdicts the
// benchmarks print.

import { execFileSync, spawnSync } from "node:child_process";
import { accessSync, constants, readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { kHeartRate, kHeartRateMeasurement, kStream, kStreamSequence } from "../tests/e2e/demo.mjs";
import { childrenOf, launchApp, repoRoot } from "../tests/e2e/harness.mjs";

export { kHeartRate, kHeartRateMeasurement, kStream, kStreamSequence };

const build = path.resolve(repoRoot, process.env.TESSALY_BUILD_DIR || "build");
export const kApp = path.resolve(
  repoRoot,
  process.env.TESSALY_BENCH_APP || path.join(build, "apps/tessaly/tessaly-dev"),
);
export const kReference = path.join(build, "bench/reference_window");

const kClockTicks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

/** Launches `program` with --automation and `args`; `ready` is the page check that ends the launch. */
export function launch(program, { simulated = true, args = [], ready } = {}) {
  return launchApp({ program, simulated, args, ...(ready ? { ready } : {}) });
}

/** Runs `body(app)` on a fresh launch and closes it afterwards, also when `body` fails. */
export async function driven(program, options, body) {
  const app = await launch(program, options);
  try {
    return await body(app);
  } finally {
    await app.close();
  }
}

/** tessaly-dev's switches for the simulated environment (apps/tessaly/dev/switches.cpp), after --simulated. */
export function appArgs({ extraDevices, notifyHz } = {}) {
  return [
    ...(extraDevices === undefined ? [] : ["--sim-extra-devices", String(extraDevices)]),
    ...(notifyHz === undefined ? [] : ["--sim-notify-hz", String(notifyHz)]),
  ];
}

export function executable(file) {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/** Ends the benchmark when the application is not built or lacks a switch it needs. */
export function requireApp(name, ...switches) {
  if (!executable(kApp)) {
    console.error(`${name}: ${kApp} is not built`);
    process.exit(1);
  }
  // tessaly-dev prints its usage, naming every switch, for one it does not know.
  const shown = spawnSync(kApp, ["--list-switches"], {
    encoding: "utf8",
    timeout: 30_000,
  });
  const usage = `${shown.stdout}${shown.stderr}`;
  const missing = switches.filter((name) => !usage.includes(name));
  if (missing.length) {
    console.log(`${name}: skipped, tessaly-dev has no ${missing.join(" ")}`);
    process.exit(0);
  }
}

// The process tree, from /proc.

async function statFields(pid) {
  const text = await readFile(`/proc/${pid}/stat`, "utf8");
  // The command name may hold blanks and parentheses; the fields after it do not.
  return text.slice(text.lastIndexOf(")") + 2).split(" ");
}

export async function descendants(pid) {
  const pending = [pid];
  const found = [];
  while (pending.length) {
    for (const child of await childrenOf(pending.pop())) {
      found.push(child);
      pending.push(child);
    }
  }
  return found;
}

export async function processName(pid) {
  return (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "?")).trim();
}

/** The process's start as wall-clock milliseconds. */
export async function processStartMs(pid) {
  const ticks = Number((await statFields(pid))[19]);
  const sinceBoot = Number((await readFile("/proc/uptime", "utf8")).split(" ")[0]);
  return (Date.now() / 1000 - sinceBoot + ticks / kClockTicks) * 1000;
}

export async function cpuSeconds(pid) {
  const fields = await statFields(pid);
  return (Number(fields[11]) + Number(fields[12])) / kClockTicks;
}

/**
 * { Rss, Pss, Uss } in kib from /proc/<pid>/smaps_rollup: USS, the unique set, is the memory only this process holds
 * (its private clean and dirty pages), what ending it would give back.
 */
async function memoryKib(pid) {
  const values = { Uss: 0 };
  for (const line of (await readFile(`/proc/${pid}/smaps_rollup`, "utf8")).split("\n")) {
    const [key, rest] = line.split(":");
    const kib = () => Number(rest.trim().split(/\s+/)[0]);
    if (key === "Rss" || key === "Pss") values[key] = kib();
    if (key === "Private_Clean" || key === "Private_Dirty") values.Uss += kib();
  }
  return values;
}

/** Memory of a program and every process it started (its WebKit web and network processes): [pid, name, kib]. */
export async function treeMemory(pid) {
  const rows = [];
  for (const member of [pid, ...(await descendants(pid))]) {
    try {
      rows.push([member, await processName(member), await memoryKib(member)]);
    } catch {
      // The process ended while we looked.
    }
  }
  return rows;
}

// Numbers as the benchmarks print them.

/** `value` with `digits` decimals, right-aligned in `width`. */
export const fixed = (value, digits, width = 0) => value.toFixed(digits).padStart(width);
/** A rounded number with thousands separators: 12,345. */
export const grouped = (value) => Math.round(value).toLocaleString("en-US");

/** The one-minute load average and the core count: whole-application numbers depend on both. */
export const machineLoad = () => `load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`;

/**
 * The benchmark's verdict line: what it measured, its goal and whether it was met, with the machine's load, for
 * example "pipeline: 0.86x the plain window (612,000/s against 711,000/s); goal >= 0.8x: PASS   (load ...)".
 */
export function verdict(name, figure, goal, met) {
  console.log(`${name}: ${figure}; goal ${goal}: ${met ? "PASS" : "MISSED"}   (${machineLoad()})`);
  return met;
}

/** The value at fraction `q` of the sorted `values`. */
export function percentile(values, q) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

/** The address of the `index`-th benchmark stream (tessaly-dev --sim-streams), counting from 0. */
export function streamId(index) {
  const parts = kStream.split(":");
  const last = parseInt(parts[5], 16) + index;
  parts[4] = (parseInt(parts[4], 16) + (last >> 8)).toString(16).toUpperCase().padStart(2, "0");
  parts[5] = (last & 0xff).toString(16).toUpperCase().padStart(2, "0");
  return parts.join(":");
}

/** Scans, connects to the first `count` benchmark streams, discovers and subscribes to each, as the page's buttons do. */
export async function subscribeStreams(app, count) {
  await invoke(app, "start_scan");
  const ids = Array.from({ length: count }, (_, i) => streamId(i));
  const listed = async () => {
    const devices = new Set((await invoke(app, "get_devices")).map((device) => device.id));
    return ids.every((id) => devices.has(id));
  };
  await app.waitFor(listed, `${count} streams to be listed`, 30_000);
  for (const id of ids) {
    await invoke(app, "connect_device", { id });
    await invoke(app, "discover_services", { id });
    await invoke(app, "subscribe_characteristic", {
      deviceId: id,
      charUuid: kStreamSequence,
    });
  }
  return ids;
}

/** The WebKit web processes a program started. */
export async function webProcesses(pid) {
  const found = [];
  for (const child of await descendants(pid)) {
    if ((await processName(child)).startsWith("WebKitWebProces")) found.push(child);
  }
  return found;
}

/** CPU seconds of one thread of `pid` (its main thread when `tid` is `pid`). */
export async function threadCpuSeconds(pid, tid = pid) {
  const text = await readFile(`/proc/${pid}/task/${tid}/stat`, "utf8");
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / kClockTicks;
}

/**
 * Whether every stream in `devices` (the probe's per-device record) sent `expected` values, each once and in order:
 * [text, met].
 */
export function streamVerdict(devices, ids, expected) {
  const problems = [];
  let received = 0;
  for (const id of ids) {
    const device = devices[id];
    if (!device) {
      problems.push(`${id}: none received`);
      continue;
    }
    received += device.count;
    if (device.broken) {
      const [at, before, after] = device.firstBreak;
      problems.push(`${id}: ${device.broken} breaks (first after ${grouped(at)}: ${before} then ${after})`);
    }
    if (expected !== undefined && device.count !== expected)
      problems.push(`${id}: ${grouped(device.count)} of ${grouped(expected)} received`);
  }
  const sent = expected === undefined ? "" : ` of ${grouped(expected * ids.length)} sent`;
  const text = `received ${grouped(received)}${sent}, ${problems.length ? problems.join("; ") : "every value once, in order"}`;
  return [text, problems.length === 0 && received > 0];
}

export function median(values) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** Prints each process's memory and the totals; returns the totals in kib: { Uss, Pss, Rss }. */
export function printMemory(title, rows) {
  console.log(`${title}:`);
  for (const [pid, name, values] of rows) {
    console.log(
      `  ${name.padEnd(16)} pid ${String(pid).padStart(7)}  USS ${fixed(values.Uss / 1024, 1, 7)} MiB  ` +
        `PSS ${fixed(values.Pss / 1024, 1, 7)} MiB  RSS ${fixed(values.Rss / 1024, 1, 7)} MiB`,
    );
  }
  const sum = (key) => rows.reduce((total, [, , values]) => total + values[key], 0);
  const totals = { Uss: sum("Uss"), Pss: sum("Pss"), Rss: sum("Rss") };
  console.log(
    `  ${"total".padEnd(16)} ${"".padEnd(11)}  USS ${fixed(totals.Uss / 1024, 1, 7)} MiB  ` +
      `PSS ${fixed(totals.Pss / 1024, 1, 7)} MiB`,
  );
  return totals;
}

// The application through the page's bridge.

/** A command's value; a rejection fails the benchmark. */
export async function invoke(app, name, args = null) {
  const reply = await app.invoke(name, args);
  if ("err" in reply) throw new Error(`${name} failed: ${JSON.stringify(reply.err)}`);
  return reply.ok;
}

export async function listedDevices(app) {
  return (await invoke(app, "get_devices")).length;
}

export async function waitForDevices(app, count, guardMs = 30_000) {
  await app.waitFor(async () => (await listedDevices(app)) >= count, `${count} devices listed`, guardMs);
}

const kProbe = readFileSync(new URL("app_probe.js", import.meta.url), "utf8");

/** Installs app_probe.js; `log: false` leaves the log's lines unwatched, where a benchmark measures the page's thread. */
export async function installProbe(app, characteristic = kHeartRateMeasurement, { log = true } = {}) {
  const answer = await app.session.executeAsync(kProbe, [characteristic, kStreamSequence, log]);
  if (answer !== true) throw new Error(`probe not installed: ${answer}`);
}

/** Scan, connect to the heart-rate sensor, discover and subscribe, as the page's buttons do. */
export async function subscribeHeartRate(app) {
  await invoke(app, "start_scan");
  const listed = async () => (await invoke(app, "get_devices")).some((device) => device.id === kHeartRate);
  await app.waitFor(listed, "the heart-rate sensor to be listed", 30_000);
  await invoke(app, "connect_device", { id: kHeartRate });
  await invoke(app, "discover_services", { id: kHeartRate });
  await invoke(app, "subscribe_characteristic", {
    deviceId: kHeartRate,
    charUuid: kHeartRateMeasurement,
  });
}

export const probeReport = (app) => app.session.execute("return window.__probe.report()");

/** Waits until the page's listener receives no more notifications. */
export async function drain(app) {
  let count = -1;
  for (;;) {
    const now = (await probeReport(app)).events.count;
    if (now === count) return;
    count = now;
    await sleep(500);
  }
}

export function sequenceVerdict(sequence) {
  if (sequence.count === 0) return "none received";
  if (sequence.broken) {
    const [at, before, after] = sequence.firstBreak;
    return `${sequence.broken} breaks in the sequence (first after ${grouped(at)}: ${before} then ${after})`;
  }
  return "complete and in order";
}

/**
 * [text, met] for the page's drawn log against what the listener received: every line drawn in order up to the
 * newest, apart from entries the 500-entry log had already dropped before a frame could draw them.
 */
export function logVerdict(events, log) {
  const capped = log.capped ?? 0;
  let text = `log lines drawn: ${grouped(log.count)} of ${grouped(events.count)}, ${sequenceVerdict(log)}`;
  if (capped) text += `; ${capped} drawings started after entries the 500-entry cap had already dropped`;
  const complete = log.count === events.count || capped > 0;
  const met = log.broken === 0 && log.count > 0 && log.last === events.last && complete;
  return [text, met];
}

// The page's device poll over a crowded room: tessaly-dev --sim-crowd 5000, scanning, polled from the page every
// 500 ms as the page polls. Each poll is timed in the page from the invoke to the parsed reply in hand, so it counts
// the back end's listing, the JSON text, the bridge and the page's JSON parse. First get_devices, then the
// incremental get_device_listing from the version each answer gives (its first, complete answer left out of the
// incremental figures and shown on its own). Per command: median, p99 and max per poll, and the reply's size.
// Goals: an incremental poll's p99 within one frame at 60 Hz, a whole get_devices' p99 within three.

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

const kCrowd = Number(process.env.TESSALY_BENCH_CROWD || "5000");
const kPolls = Number(process.env.TESSALY_BENCH_POLLS || "60");
const kPollMs = 500;

// One poll from the page: [milliseconds from invoke to the parsed value, devices in it, characters of its JSON].
const kPoll = async (name, args) => {
  const started = performance.now();
  const value = await (args === null ? window.__TESSALY__.invoke(name) : window.__TESSALY__.invoke(name, args));
  const took = performance.now() - started;
  const devices = Array.isArray(value) ? value.length : value.devices.length;
  return [took, devices, JSON.stringify(value).length, Array.isArray(value) ? null : value.version];
};

const kFrameMs = 1000 / 60;

function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
}

async function polls(app, name, next) {
  const rows = [];
  let args = next(null);
  for (let i = 0; i < kPolls; ++i) {
    const row = await app.runAsync(kPoll, name, args);
    rows.push(row);
    args = next(row);
    await sleep(kPollMs);
  }
  return rows;
}

function report(title, rows) {
  const times = rows.map(([took]) => took);
  const devices = rows.map(([, count]) => count);
  const sizes = rows.map(([, , size]) => size);
  console.log(
    `${title.padEnd(34)} median ${d.fixed(d.median(times), 2, 7)} ms  p99 ${d.fixed(percentile(times, 0.99), 2, 7)} ms` +
      `  max ${d.fixed(Math.max(...times), 2, 7)} ms  devices/poll median ${d.grouped(d.median(devices))}` +
      `  JSON median ${d.grouped(d.median(sizes) / 1024)} KiB`,
  );
}

d.requireApp("app_listing", "--sim-crowd");
const measured = await d.driven(d.kApp, { args: ["--sim-crowd", String(kCrowd)] }, async (app) => {
  await d.invoke(app, "start_scan");
  await d.waitForDevices(app, kCrowd, 60_000);
  const devices = await polls(app, "get_devices", () => null);
  const listing = await polls(app, "get_device_listing", (row) => ({
    since: row === null ? 0 : row[3],
  }));
  return { devices, listing };
});

console.log(`${d.grouped(kCrowd)} crowd devices, ${kPolls} polls each, ${kPollMs} ms apart   (${d.machineLoad()})`);
report("get_devices", measured.devices);
report("get_device_listing, first (complete)", measured.listing.slice(0, 1));
report("get_device_listing, incremental", measured.listing.slice(1));
const p99 = (rows) =>
  percentile(
    rows.map(([took]) => took),
    0.99,
  );
const incremental = p99(measured.listing.slice(1));
const whole = p99(measured.devices);
d.verdict(
  "app_listing",
  `p99 incremental ${incremental.toFixed(1)} ms, get_devices ${whole.toFixed(1)} ms over ${d.grouped(kCrowd)} devices`,
  `<= ${kFrameMs.toFixed(1)} ms and <= ${(3 * kFrameMs).toFixed(1)} ms`,
  incremental <= kFrameMs && whole <= 3 * kFrameMs,
);

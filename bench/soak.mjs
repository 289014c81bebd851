// The soak run behind bench/soak.sh; see there. Settings from the environment: TESSALY_SOAK_SECONDS (600),
// TESSALY_BUILD_DIR (build) or TESSALY_BENCH_APP (the program).

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

const kSeconds = Number(process.env.TESSALY_SOAK_SECONDS || "600");
const kSampleEvery = 10;
const kSettleSeconds = 60;
const kNotifyHz = 2000;
const kDevices = 200;
const kDemoListed = 5;
// Growth after the first minute, projected over the whole run, that still counts as flat.
const kFlatFraction = 0.05;
const kFlatFloorKib = 8 * 1024;

// Clicks a log filter and resolves with the milliseconds until the page shows it pressed.
const kPressed = `
const [label, clicked, done] = arguments;
const start = performance.now();
const check = () => {
  const button = [...document.querySelectorAll("button[aria-pressed]")].find((b) => b.textContent === label);
  if (button && button.getAttribute("aria-pressed") === "true") done(performance.now() - clicked);
  else if (performance.now() - start > 10000) done(null);
  else requestAnimationFrame(check);
};
check();
`;

/** Clicks a filter button of the log; the milliseconds until it shows pressed, or null. */
async function clickFilter(app, label) {
  const button = await app.session.findByXPath(`//button[@aria-pressed and text()='${label}']`);
  const clicked = await app.session.execute("return performance.now();");
  await button.click();
  return app.session.executeAsync(kPressed, [label, clicked]);
}

/** Least-squares slope of [seconds, kib] samples, in kib a minute. */
function slopeKibPerMinute(samples) {
  const n = samples.length;
  if (n < 2) return 0;
  const meanT = samples.reduce((sum, [t]) => sum + t, 0) / n;
  const meanV = samples.reduce((sum, [, v]) => sum + v, 0) / n;
  const spread = samples.reduce((sum, [t]) => sum + (t - meanT) ** 2, 0);
  if (spread === 0) return 0;
  return (samples.reduce((sum, [t, v]) => sum + (t - meanT) * (v - meanV), 0) / spread) * 60;
}

function flatness(name, samples, seconds) {
  const after = samples.filter(([t]) => t >= Math.min(kSettleSeconds, seconds / 2));
  if (!after.length) return true;
  const [firstT, base] = after[0];
  const [lastT, last] = after.at(-1);
  const slope = slopeKibPerMinute(after);
  const growth = (slope * (lastT - firstT)) / 60;
  const flat = growth <= Math.max(kFlatFraction * base, kFlatFloorKib);
  const trend = slope / 1024;
  console.log(
    `  ${name.padEnd(15)} at ${firstT.toFixed(0)} s ${d.fixed(base / 1024, 1, 7)} MiB, at ${lastT.toFixed(0)} s ` +
      `${d.fixed(last / 1024, 1, 7)} MiB, trend ${trend >= 0 ? "+" : ""}${trend.toFixed(2)} MiB/min: ` +
      `${flat ? "flat" : "GROWING"}`,
  );
  return flat;
}

d.requireApp("soak", "--sim-extra-devices", "--sim-notify-hz");
const rss = [];
const pss = [];
const clicks = [];
let unanswered = 0;
const byProcess = new Map();
const options = {
  args: d.appArgs({
    extraDevices: kDevices - kDemoListed,
    notifyHz: kNotifyHz,
  }),
};
const [frames, report] = await d.driven(d.kApp, options, async (app) => {
  await d.installProbe(app);
  await app.session.execute("window.__probe.watchFrames();");
  await d.subscribeHeartRate(app);
  await d.waitForDevices(app, kDevices);
  const start = performance.now();
  const sinceStart = () => (performance.now() - start) / 1000;
  console.log(
    `soak: ${await d.listedDevices(app)} devices listed, heart rate notifying ${kNotifyHz}/s, ${kSeconds.toFixed(0)} s`,
  );
  for (let elapsed = sinceStart(); elapsed < kSeconds; elapsed = sinceStart()) {
    const rows = await d.treeMemory(app.appPid);
    rss.push([elapsed, rows.reduce((sum, [, , values]) => sum + values.Rss, 0)]);
    pss.push([elapsed, rows.reduce((sum, [, , values]) => sum + values.Pss, 0)]);
    for (const [, name, values] of rows) {
      if (!byProcess.has(name)) byProcess.set(name, []);
      byProcess.get(name).push([elapsed, values.Pss]);
    }
    const shares = rows.map(([, name, values]) => `${name.slice(0, 10)} ${(values.Pss / 1024).toFixed(0)}`).join("  ");
    for (const label of ["RX", "All"]) {
      const answered = await clickFilter(app, label);
      if (answered === null) unanswered += 1;
      else clicks.push(answered);
    }
    const received = (await d.probeReport(app)).events.count;
    console.log(
      `  ${d.fixed(elapsed, 0, 5)} s  RSS ${d.fixed(rss.at(-1)[1] / 1024, 1, 7)} MiB  ` +
        `PSS ${d.fixed(pss.at(-1)[1] / 1024, 1, 7)} MiB (${shares})  received ${d.grouped(received)}`,
    );
    await sleep(Math.max(0, kSampleEvery - (sinceStart() - elapsed)) * 1000);
  }
  await d.invoke(app, "disconnect_device", { id: d.kHeartRate });
  await sleep(2000);
  return [await app.session.execute("return window.__probe.stopFrames();"), await d.probeReport(app)];
});

const { events, log } = report;
console.log(`notifications: ${d.grouped(events.count)}, ${d.sequenceVerdict(events)}`);
const [logText, loggedAll] = d.logVerdict(events, log);
console.log(logText);
console.log(
  `frames: ${d.grouped(frames.count)}, gap p99 ${frames.p99.toFixed(1)} ms, max ${frames.maxGap.toFixed(1)} ms, ` +
    `${frames.over100} over 100 ms`,
);
clicks.sort((a, b) => a - b);
if (clicks.length) {
  console.log(
    `clicks answered: ${clicks.length}, median ${d.median(clicks).toFixed(0)} ms, max ${clicks.at(-1).toFixed(0)} ms; ` +
      `unanswered: ${unanswered}`,
  );
}
console.log("memory of the application and its web processes after the first minute:");
const rssFlat = flatness("RSS", rss, kSeconds);
const pssFlat = flatness("PSS", pss, kSeconds);
console.log("PSS of each process after the first minute:");
for (const [name, samples] of byProcess) flatness(name.slice(0, 15), samples, kSeconds);
const intact = events.broken === 0 && events.count > 0 && loggedAll;
const met = rssFlat && pssFlat && intact && unanswered === 0 && clicks.length > 0;
console.log(`soak: ${met ? "passed" : "FAILED"}   (${d.machineLoad()})`);
process.exitCode = met ? 0 : 1;

// Ten devices at 2,000 notifications a second each (`tessaly-dev --sim-streams 10`): all ten connected and
// subscribed, the page logging every notification. Measured over the run: the share of one core the web process's
// main thread uses (it runs the page's script, style, layout and paint), the other processes' shares, and the gaps
// between animation frames; afterwards, every stream's values once and in order. Goals: the web main thread at most
// half a core, no frame gap over 33 ms (two frames at 60 Hz).

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

const kDevices = 10;
const kHz = 2000;
const kWarmUpSeconds = 3;
const kSeconds = Number(process.env.TESSALY_BENCH_SECONDS || "20");
const kGoalShare = 0.5;
const kGoalGapMs = 33;

d.requireApp("app_streams", "--sim-streams");
const args = ["--sim-streams", String(kDevices), "--sim-stream-hz", String(kHz)];
const measured = await d.driven(d.kApp, { args }, async (app) => {
  await d.installProbe(app, d.kStreamSequence, { log: false });
  const ids = await d.subscribeStreams(app, kDevices);
  await sleep(kWarmUpSeconds * 1000);
  const [web] = await d.webProcesses(app.appPid);
  const members = [app.appPid, web];
  const before = new Map();
  for (const member of members) before.set(member, await d.cpuSeconds(member));
  const mainBefore = await d.threadCpuSeconds(web);
  const [countBefore] = await app.session.execute(
    "window.__probe.watchFrames(); return [window.__probe.events.count];",
  );
  const started = performance.now();
  await sleep(kSeconds * 1000);
  const frames = await app.session.execute("return window.__probe.stopFrames();");
  const [countAfter] = await app.session.execute("return [window.__probe.events.count];");
  const elapsed = (performance.now() - started) / 1000;
  const mainShare = ((await d.threadCpuSeconds(web)) - mainBefore) / elapsed;
  const shares = [];
  for (const member of members) {
    shares.push([await d.processName(member), ((await d.cpuSeconds(member)) - before.get(member)) / elapsed]);
  }
  const report = await d.probeReport(app);
  return {
    ids,
    frames,
    mainShare,
    shares,
    rate: (countAfter - countBefore) / elapsed,
    report,
  };
});

const { ids, frames, mainShare, shares, rate, report } = measured;
const [text, complete] = d.streamVerdict(report.devices, ids);
console.log(`${kDevices} streams at ${d.grouped(kHz)}/s each: ${d.grouped(rate)}/s to the page listener; ${text}`);
for (const [name, share] of shares) console.log(`  cpu ${name.padEnd(16)} ${d.fixed(share * 100, 0, 5)}% of one core`);
console.log(`  cpu web main thread    ${d.fixed(mainShare * 100, 0, 5)}% of one core`);
console.log(
  `frames: ${d.grouped(frames.count)}, gap median ${frames.median.toFixed(1)} ms, p99 ${frames.p99.toFixed(1)} ms, ` +
    `max ${frames.maxGap.toFixed(1)} ms`,
);
d.verdict(
  "app_streams",
  `web main thread ${(mainShare * 100).toFixed(0)}% of a core, frame gap max ${frames.maxGap.toFixed(1)} ms`,
  `<= ${kGoalShare * 100}% and <= ${kGoalGapMs} ms, lossless`,
  mainShare <= kGoalShare && frames.maxGap <= kGoalGapMs && complete && frames.count > 0,
);

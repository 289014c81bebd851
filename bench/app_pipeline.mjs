// Pipeline capacity: notifications as a "ble-event" listener in the page receives them, in the application and in
// the plain window of bench/reference_window.cpp, one after the other in the same run.
//
// The application: one benchmark stream (`tessaly-dev --sim-streams 1 --sim-stream-hz max`) notifies its sequence
// number as fast as the application takes its notifications, a fixed count in all, through the forwarder, the event
// channel, the event forwarder, the host's outbox and the web view, while the page's own inspector runs as usual
// (its listener logs every notification too). The plain window (`reference_window --stream`) sends the same events
// through the host's outbox and delivery script into a page that has nothing but the bridge and the probe: what the
// engine itself can take in.
//
// Both runs: the rate between a fifth and nine tenths of the count received, in the page's own clock (samples every
// 250 ms); then, once the stream has ended and nothing more arrives, the count received against the count sent,
// every sequence number once and in order. CPU of each process over the run. Goal: the application at least 0.8
// times the plain window's rate, both complete.

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

const kCount = Number(process.env.TESSALY_BENCH_COUNT || "3000000");
const kGoalRatio = 0.8;
const kSampleMs = 250;
// What one BLE link can carry at most: about 2,000 notifications/s on the 2M PHY.
const kLinkCeiling = 2_000;

const kSample = "return [window.__probe.events.count, performance.now()];";

/** Samples the listener's count until the stream is complete or nothing arrives for a few seconds. */
async function follow(app, members) {
  const samples = [];
  const cpuBefore = new Map();
  for (const member of members) cpuBefore.set(member, await d.cpuSeconds(member));
  const started = performance.now();
  let stalledSince = performance.now();
  for (;;) {
    const [count, at] = await app.session.execute(kSample);
    if (samples.length && count !== samples.at(-1)[0]) stalledSince = performance.now();
    samples.push([count, at]);
    if (count >= kCount || performance.now() - stalledSince > 5000) break;
    await sleep(kSampleMs);
  }
  const elapsed = (performance.now() - started) / 1000;
  const cpu = new Map();
  for (const [member, before] of cpuBefore) cpu.set(member, ((await d.cpuSeconds(member)) - before) / elapsed);
  const from = samples.find(([count]) => count >= kCount * 0.2);
  const to = samples.findLast(([count]) => count <= kCount * 0.9) ?? samples.at(-1);
  const rate = from && to && to[1] > from[1] ? ((to[0] - from[0]) / (to[1] - from[1])) * 1000 : 0;
  return { rate, cpu, report: await d.probeReport(app) };
}

async function run(name, program, options, start) {
  return d.driven(program, options, async (app) => {
    await d.installProbe(app, d.kStreamSequence, { log: false });
    await start(app);
    const members = [app.appPid, ...(await d.webProcesses(app.appPid))];
    const names = new Map();
    for (const member of members) names.set(member, await d.processName(member));
    const measured = await follow(app, members);
    const [text, complete] = d.streamVerdict(measured.report.devices, [d.kStream], kCount);
    console.log(`${name}: ${d.grouped(measured.rate)} events/s to the page listener; ${text}`);
    for (const [member, share] of measured.cpu) {
      console.log(`  cpu ${names.get(member).padEnd(16)} ${d.fixed(share * 100, 0, 5)}% of one core`);
    }
    return { ...measured, complete };
  });
}

d.requireApp("app_pipeline", "--sim-streams");
console.log(
  `${d.grouped(kCount)} notifications of one stream, as fast as each program takes them   (${d.machineLoad()})`,
);
const plain = await run(
  "plain window ",
  d.kReference,
  {
    simulated: false,
    args: ["--stream", String(kCount)],
    ready: () => document.readyState === "complete",
  },
  (app) => d.invoke(app, "start_stream"),
);
const tessaly = await run(
  "tessaly-dev  ",
  d.kApp,
  {
    args: ["--sim-streams", "1", "--sim-stream-hz", "max", "--sim-stream-count", String(kCount)],
  },
  (app) => d.subscribeStreams(app, 1),
);
const ratio = plain.rate > 0 ? tessaly.rate / plain.rate : 0;
const times = (tessaly.rate / kLinkCeiling).toFixed(0);
console.log(
  `the application carries ${times} times what one BLE link does (~${d.grouped(kLinkCeiling)}/s on the 2M PHY)`,
);
d.verdict(
  "app_pipeline",
  `${ratio.toFixed(2)}x the plain window (${d.grouped(tessaly.rate)}/s against ${d.grouped(plain.rate)}/s), ` +
    `${tessaly.complete && plain.complete ? "both lossless and in order" : "NOT lossless"}`,
  `>= ${kGoalRatio}x, lossless`,
  ratio >= kGoalRatio && tessaly.complete && plain.complete,
);

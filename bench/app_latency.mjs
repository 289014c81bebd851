// Produced to painted: one benchmark stream notifies 2,000 times a second (`tessaly-dev --sim-streams 1`), each value
// carrying the moment it was made; the page's communication log draws a line for each. For every line drawn, the
// time from the value being made to the end of the frame that drew it (see app_probe.js): the whole way through the
// forwarder, the event channel, the event forwarder, the host's outbox, the web view, the page's store and its log,
// and the frame's layout and paint. Goal: p99 at most 17 ms, about one frame at 60 Hz.

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

const kHz = 2000;
const kWarmUpSeconds = 3;
const kSeconds = Number(process.env.TESSALY_BENCH_SECONDS || "15");
const kGoalMs = 17;

d.requireApp("app_latency", "--sim-streams");
const args = ["--sim-streams", "1", "--sim-stream-hz", String(kHz)];
const measured = await d.driven(d.kApp, { args }, async (app) => {
  await d.installProbe(app, d.kStreamSequence);
  await d.subscribeStreams(app, 1);
  await sleep(kWarmUpSeconds * 1000);
  await app.session.execute("window.__probe.takeLatencies();");
  await sleep(kSeconds * 1000);
  const latency = await app.session.execute("return window.__probe.takeLatencies();");
  const report = await d.probeReport(app);
  return { latency, report };
});

const { latency, report } = measured;
const [text, complete] = d.streamVerdict(report.devices, [d.kStream]);
console.log(`stream at ${d.grouped(kHz)}/s for ${kSeconds} s: ${text}`);
console.log(
  `produced -> painted over ${d.grouped(latency.count)} log lines: median ${latency.median.toFixed(1)} ms, ` +
    `p99 ${latency.p99.toFixed(1)} ms, max ${latency.max.toFixed(1)} ms`,
);
d.verdict(
  "app_latency",
  `p99 ${latency.p99.toFixed(1)} ms from a value made to the frame that shows it`,
  `<= ${kGoalMs} ms, lossless`,
  latency.p99 <= kGoalMs && complete && latency.count > 0,
);

// Rendering under a notification flood: the simulated heart-rate sensor notifies 5,000 times a second while the
// page's inspector logs them.
//
// In the page: the gaps between animation frames (requestAnimationFrame timestamps), every value a "ble-event"
// listener receives, and every log line the page draws, each checked to follow the one before, the newest
// included. The log keeps 500 entries, so when more arrive between two frames the oldest of them are dropped
// before any frame draws them; those gaps are counted, not failed (see app_probe.js). Target: no frame gap over
// 100 ms, every entry logged in order.

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

const kNotifyHz = 5000;
const kFloodSeconds = Number(process.env.TESSALY_BENCH_SECONDS || "20");
const kMaxGapMs = 100;

d.requireApp("app_flood", "--sim-notify-hz");
const [frames, report] = await d.driven(d.kApp, { args: d.appArgs({ notifyHz: kNotifyHz }) }, async (app) => {
  await d.installProbe(app);
  await app.session.execute("window.__probe.watchFrames();");
  await d.subscribeHeartRate(app);
  await sleep(kFloodSeconds * 1000);
  await d.invoke(app, "disconnect_device", { id: d.kHeartRate });
  await sleep(1000);
  return [await app.session.execute("return window.__probe.stopFrames();"), await d.probeReport(app)];
});

const { events, log } = report;
const span = (report.lastAt - report.firstAt) / 1000;
const rate = span > 0 ? (events.count - 1) / span : 0;
console.log(`flood: ${d.grouped(events.count)} notifications in ${span.toFixed(1)} s (${d.grouped(rate)}/s)`);
console.log(`listener: ${d.sequenceVerdict(events)}`);
const [logText, loggedAll] = d.logVerdict(events, log);
console.log(logText);
console.log(
  `frames: ${d.grouped(frames.count)}, gap median ${frames.median.toFixed(1)} ms, p99 ${frames.p99.toFixed(1)} ms, ` +
    `max ${frames.maxGap.toFixed(1)} ms, ${frames.over100} over ${kMaxGapMs} ms`,
);
d.verdict(
  "app_flood",
  `frame gap max ${frames.maxGap.toFixed(1)} ms, ${loggedAll && events.broken === 0 ? "every entry logged in order" : "entries NOT logged in order"}`,
  `no gap over ${kMaxGapMs} ms, every entry logged in order`,
  loggedAll && events.broken === 0 && frames.over100 === 0 && events.count > 0,
);

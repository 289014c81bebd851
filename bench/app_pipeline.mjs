// Pipeline capacity: notifications of the simulated heart-rate sensor, set to notify as fast as the application
// takes them (`--sim-notify-hz max`), as a "ble-event" listener in the page receives them.
//
// The sensor always has more ready than the pipeline carries, so the rate measured is the pipeline's own. The
// page's own inspector runs as usual (its listener logs every notification too). The rate is taken between two
// samples after a warm-up, in the page's own clock; afterwards the sensor is disconnected, the stream drained, and
// every value received is checked to follow the one before. Target: at least 100,000 events/s, complete and in
// order.

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

// "max", or a rate to check the pipeline at a set pace.
const kNotifyHz = process.env.TESSALY_BENCH_NOTIFY_HZ || "max";
const kWarmUpSeconds = 2;
const kMeasureSeconds = Number(process.env.TESSALY_BENCH_SECONDS || "5");
const kTarget = 100_000;
// What one BLE link can carry at most: about 2,000 notifications/s on the 2M PHY.
const kLinkCeiling = 2_000;

const kSample = "return [window.__probe.events.count, performance.now()];";

d.requireApp("app_pipeline", "--sim-notify-hz");
const measured = await d.driven(d.kApp, { args: d.appArgs({ notifyHz: kNotifyHz }) }, async (app) => {
  await d.installProbe(app);
  await d.subscribeHeartRate(app);
  await sleep(kWarmUpSeconds * 1000);
  const pid = app.appPid;
  const webs = [];
  for (const child of await d.descendants(pid)) {
    if ((await d.processName(child)).startsWith("WebKitWebProces")) webs.push(child);
  }
  const names = new Map();
  for (const member of [pid, ...webs]) names.set(member, await d.processName(member));
  const cpuBefore = new Map();
  for (const member of names.keys()) cpuBefore.set(member, await d.cpuSeconds(member));
  const [countBefore, pageBefore] = await app.session.execute(kSample);
  await sleep(kMeasureSeconds * 1000);
  const [countAfter, pageAfter] = await app.session.execute(kSample);
  const cpuUsed = new Map();
  for (const [member, before] of cpuBefore) cpuUsed.set(member, (await d.cpuSeconds(member)) - before);
  await d.invoke(app, "disconnect_device", { id: d.kHeartRate });
  await d.drain(app);
  const report = await d.probeReport(app);
  return { names, cpuUsed, countBefore, pageBefore, countAfter, pageAfter, report };
});

const { names, cpuUsed, report } = measured;
const elapsed = (measured.pageAfter - measured.pageBefore) / 1000;
const rate = (measured.countAfter - measured.countBefore) / elapsed;
let sensor = "sensor notifying as fast as the pipeline takes them";
if (kNotifyHz !== "max") {
  const bounded = rate >= 0.97 * Number(kNotifyHz) ? " (the sensor's rate bounds it)" : "";
  sensor = `sensor set to ${d.grouped(Number(kNotifyHz))}/s${bounded}`;
}
console.log(`delivered to the page listener: ${d.grouped(rate)} events/s over ${elapsed.toFixed(1)} s; ${sensor}`);
const times = (rate / kLinkCeiling).toLocaleString("en-US", { minimumFractionDigits: 1, maximumFractionDigits: 1 });
console.log(`that is ${times} times what one BLE link carries (~${d.grouped(kLinkCeiling)}/s on the 2M PHY)`);
console.log(`received in all: ${d.grouped(report.events.count)}, ${d.sequenceVerdict(report.events)}`);
for (const [member, seconds] of cpuUsed) {
  console.log(`  cpu ${names.get(member).padEnd(16)} ${d.fixed((seconds / elapsed) * 100, 0, 5)}% of one core`);
}
const complete = report.events.broken === 0 && report.events.count > 0;
const verdict = rate >= kTarget && complete ? "met" : "MISSED";
console.log(`target >= ${d.grouped(kTarget)} events/s complete and in order: ${verdict}   (${d.machineLoad()})`);

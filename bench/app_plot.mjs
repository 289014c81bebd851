// Rendering with a live chart: the simulated heart-rate sensor notifies 2,000 times a second while the page
// plots its measurement. Connected, subscribed and plotted through the page's own buttons, as a person would.
//
// In the page: the gaps between animation frames (requestAnimationFrame timestamps, see app_probe.js) and the
// number of samples the chart is fed, read from the series its component holds, at the start and the end. Outside
// it: the CPU time of the application and its web process over the same span. Target: no frame gap over 100 ms.

import { setTimeout as sleep } from "node:timers/promises";
import { kHeartRateName } from "../tests/e2e/demo.mjs";
import { waitFor } from "../tests/e2e/harness.mjs";
import { InspectorPage } from "../tests/e2e/page.mjs";
import * as d from "./app_driver.mjs";

const kNotifyHz = 2000;
const kPlotSeconds = Number(process.env.TESSALY_BENCH_SECONDS || "20");
const kMaxGapMs = 100;

// The samples the chart of `uuid` is fed: its component's series, found by walking the page's rendered tree from
// the root (Preact keeps a node's children in __k), or -1 when no chart of it is drawn.
const kPlotted = (uuid) => {
  const pending = [document.getElementById("root")?.__k];
  while (pending.length) {
    const node = pending.pop();
    if (!node) continue;
    const { series, uuid: plotted } = node.props ?? {};
    if (plotted === uuid && typeof series?.data === "function") return series.length;
    pending.push(...(node.__k ?? []));
  }
  return -1;
};

async function cpuOf(members) {
  const seconds = new Map();
  for (const member of members) seconds.set(member, await d.cpuSeconds(member));
  return seconds;
}

d.requireApp("app_plot", "--sim-notify-hz");
const measured = await d.driven(d.kApp, { args: d.appArgs({ notifyHz: kNotifyHz }) }, async (app) => {
  const page = new InspectorPage(app);
  const uuid = d.kHeartRateMeasurement;
  await d.installProbe(app);
  await page.clickButton("Start Scan");
  await waitFor(async () => (await page.deviceRows()).some(([, name]) => name === kHeartRateName), "the sensor");
  await page.clickDevice(kHeartRateName);
  const drawn = () =>
    page.characteristicRow(uuid).then(
      () => true,
      () => false,
    );
  await waitFor(drawn, "the heart rate measurement's row");
  await page.clickButton("Notify", await page.characteristicRow(uuid));
  await page.waitForLog(`Subscribed to notifications on ${uuid}`);
  await page.clickButton("Plot", await page.characteristicRow(uuid));
  await waitFor(async () => (await app.run(kPlotted, uuid)) > 0, "the chart's first points");

  const members = [app.appPid];
  for (const child of await d.descendants(app.appPid)) {
    if ((await d.processName(child)).startsWith("WebKitWebProces")) members.push(child);
  }
  const names = new Map();
  for (const member of members) names.set(member, await d.processName(member));
  const cpuBefore = await cpuOf(members);
  const plottedBefore = await app.run(kPlotted, uuid);
  await app.session.execute("window.__probe.watchFrames();");
  const startedAt = performance.now();
  await sleep(kPlotSeconds * 1000);
  const frames = await app.session.execute("return window.__probe.stopFrames();");
  const plottedAfter = await app.run(kPlotted, uuid);
  const elapsed = (performance.now() - startedAt) / 1000;
  const cpuAfter = await cpuOf(members);
  const cpu = [...cpuAfter].map(([member, seconds]) => [names.get(member), seconds - cpuBefore.get(member)]);
  const report = await d.probeReport(app);
  return { frames, plottedBefore, plottedAfter, elapsed, cpu, report };
});

const { frames, plottedBefore, plottedAfter, elapsed, cpu, report } = measured;
console.log(`sensor set to ${d.grouped(kNotifyHz)}/s, measured for ${elapsed.toFixed(1)} s   (${d.machineLoad()})`);
console.log(`received by a page listener in all: ${d.grouped(report.events.count)}`);
const grew = plottedAfter > plottedBefore;
console.log(
  `plotted samples: ${d.grouped(plottedBefore)} -> ${d.grouped(plottedAfter)} ` +
    `(${d.grouped((plottedAfter - plottedBefore) / elapsed)}/s)${grew ? "" : ", NOT growing"}`,
);
for (const [name, seconds] of cpu) {
  console.log(`  cpu ${name.padEnd(16)} ${d.fixed((seconds / elapsed) * 100, 0, 5)}% of one core`);
}
console.log(
  `frames: ${d.grouped(frames.count)}, gap median ${frames.median.toFixed(1)} ms, p99 ${frames.p99.toFixed(1)} ms, ` +
    `max ${frames.maxGap.toFixed(1)} ms, ${frames.over100} over ${kMaxGapMs} ms`,
);
d.verdict(
  "app_plot",
  `frame gap max ${frames.maxGap.toFixed(1)} ms, the chart ${grew ? "growing" : "NOT growing"}`,
  `no gap over ${kMaxGapMs} ms, the chart growing`,
  frames.over100 === 0 && frames.count > 0 && grew,
);

// A crowded room: tessaly-dev --simulated --sim-crowd 20000 lists 20,000 advertisers (a busy trade-show floor) whose RSSI drifts every second
// while some appear and leave, and the page polls the listing every 500 ms on its own for a minute.
//
// In the page: the gaps between animation frames; a click on a device row, a sort and a filter, each timed from the
// event to the first frame after it (and whether that frame already shows the change); for the sort and the filter
// also their work, from the event to the end of the rendering it caused, against one frame at 60 Hz. Outside: the
// WebKit web process's memory (PSS, the median of five samples) after the minute, against the same run with 200
// advertisers.
// Goals, for the crowd: frame gap p99 under 50 ms and none over 100 ms; each interaction drawn by the first frame
// after it, the filter's work within one frame. For the 200: frame gap p99 under 20 ms and none over 50 ms.

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

const kCrowd = Number(process.env.TESSALY_BENCH_CROWD || "20000");
const kSmallCrowd = 200;
const kSeconds = Number(process.env.TESSALY_BENCH_SECONDS || "60");
const kP99TargetMs = 50;
const kMaxGapMs = 100;
const kSmallP99Ms = 20;
const kSmallMaxGapMs = 50;
const kClicks = 5;
const kFrameMs = 1000 / 60;

/**
 * Times an interaction from its event (seen in the capture phase, before the page handles it) to the first animation
 * frame after it, and tells whether `shownSelector` matched by then: `act` is the WebDriver action. Its work is the
 * time from the event to the end of the rendering that made `shownSelector` match: the page renders in a microtask
 * after the handler, and a mutation observer's callback comes after that rendering, before the frame lays it out.
 */
async function timed(app, eventName, shownSelector, act) {
  await app.run(
    (eventName, shownSelector) => {
      window.__interaction = null;
      const arm = () => {
        const start = performance.now();
        let workMs = null;
        const rendered = new MutationObserver(() => {
          if (document.querySelector(shownSelector) === null) return;
          workMs = performance.now() - start;
          rendered.disconnect();
        });
        rendered.observe(document.body, {
          subtree: true,
          childList: true,
          attributes: true,
          characterData: true,
        });
        requestAnimationFrame(() => {
          window.__interaction = {
            ms: performance.now() - start,
            shown: document.querySelector(shownSelector) !== null,
            workMs,
          };
          rendered.disconnect();
        });
      };
      document.addEventListener(eventName, arm, { capture: true, once: true });
    },
    eventName,
    shownSelector,
  );
  await act();
  return app.waitFor(() => app.run(() => window.__interaction), "the frame after the interaction", 10_000);
}

const kMemorySamples = 5;
const kMemorySampleGapMs = 2000;

/**
 * The web process's PSS, the median of a few samples: its JavaScript heap grows and shrinks with its collections,
 * and one sample may catch it just before or just after one.
 */
async function webProcessPss(app) {
  const samples = [];
  for (let i = 0; i < kMemorySamples; i++) {
    if (i > 0) await sleep(kMemorySampleGapMs);
    const rows = await d.treeMemory(app.appPid);
    if (i === 0) d.printMemory("  process tree", rows);
    samples.push(
      rows.filter(([, name]) => name.startsWith("WebKitWebProces")).reduce((sum, [, , m]) => sum + m.Pss, 0),
    );
  }
  console.log(`  web process PSS samples: ${samples.map((kib) => (kib / 1024).toFixed(1)).join(", ")} MiB`);
  return d.median(samples);
}

async function crowdRun(count, interact) {
  return d.driven(d.kApp, { args: ["--sim-crowd", String(count)] }, async (app) => {
    await d.installProbe(app);
    await d.invoke(app, "start_scan");
    // Devices come and go: most of the crowd listed is enough.
    await d.waitForDevices(app, Math.floor(count * 0.9), 120_000);
    await app.session.execute("window.__probe.watchFrames();");
    const started = performance.now();
    const interactions = interact ? await interactWith(app) : [];
    await sleep(Math.max(0, kSeconds * 1000 - (performance.now() - started)));
    const frames = await app.session.execute("return window.__probe.stopFrames();");
    const listed = await d.listedDevices(app);
    console.log(
      `${count} advertisers (${listed} listed) after ${((performance.now() - started) / 1000).toFixed(0)} s:`,
    );
    const pss = await webProcessPss(app);
    return { frames, interactions, pss };
  });
}

async function interactWith(app) {
  const results = [];
  await sleep(5000);
  for (let i = 0; i < kClicks; i++) {
    const cells = await app.session.findAll("table tbody tr.data-row td:nth-child(2)");
    const cell = cells[2 + i];
    if (!cell) break;
    const index = await app.run((element) => element.closest("tr").dataset.index, cell);
    const selected = `tr.data-row.selected[data-index="${index}"]`;
    results.push(["row click", await timed(app, "click", selected, () => cell.click())]);
    await sleep(1000);
  }
  const header = await app.session.findByXPath("//th[normalize-space()='Name']");
  results.push(["sort by name", await timed(app, "click", "th[aria-sort]", () => header.click())]);
  await sleep(1000);
  const field = await app.session.find('input[aria-label="Filter devices"]');
  results.push(["filter", await timed(app, "input", ".device-shown", () => field.sendKeys("a"))]);
  return results;
}

d.requireApp("app_crowd", "--sim-crowd");
console.log(`machine: ${d.machineLoad()}`);
const crowd = await crowdRun(kCrowd, true);
const small = await crowdRun(kSmallCrowd, false);

const framesText = (count, frames) =>
  `frames with ${count}: ${d.grouped(frames.count)}, gap median ${frames.median.toFixed(1)} ms, ` +
  `p99 ${frames.p99.toFixed(1)} ms, max ${frames.maxGap.toFixed(1)} ms, ${frames.over100} over ${kMaxGapMs} ms`;
const { frames } = crowd;
console.log(framesText(kCrowd, frames));
console.log(framesText(kSmallCrowd, small.frames));
let drawnInTime = true;
let filterInFrame = false;
for (const [what, { ms, shown, workMs }] of crowd.interactions) {
  drawnInTime &&= shown;
  console.log(
    `  ${what.padEnd(13)} ${ms.toFixed(1).padStart(6)} ms to the next frame, ${shown ? "drawn" : "NOT drawn"} by it`,
  );
  if (what === "row click") continue;
  const work = workMs === null ? "  none" : workMs.toFixed(1).padStart(6);
  const verdict = workMs !== null && workMs < kFrameMs ? "under" : "NOT under";
  if (what === "filter") filterInFrame = workMs !== null && workMs < kFrameMs;
  console.log(`  ${what.padEnd(13)} ${work} ms of work (event to the end of its rendering), ${verdict} one frame`);
}
const ratio = crowd.pss / small.pss;
console.log(
  `web process PSS: ${(crowd.pss / 1024).toFixed(1)} MiB with ${kCrowd}, ${(small.pss / 1024).toFixed(1)} MiB with ` +
    `${kSmallCrowd}: ratio ${ratio.toFixed(2)}`,
);
d.verdict(
  "app_crowd",
  `${d.grouped(kCrowd)} advertisers: gap p99 ${frames.p99.toFixed(1)} ms, ${frames.over100} over ${kMaxGapMs} ms, ` +
    `${drawnInTime ? "every interaction drawn by the next frame" : "NOT every interaction drawn by the next frame"}, ` +
    `filter ${filterInFrame ? "within" : "NOT within"} one frame`,
  `p99 < ${kP99TargetMs} ms, none over ${kMaxGapMs} ms, drawn by the next frame, filter within one frame`,
  frames.p99 < kP99TargetMs && frames.over100 === 0 && drawnInTime && filterInFrame,
);
d.verdict(
  "app_crowd_200",
  `${kSmallCrowd} advertisers: gap p99 ${small.frames.p99.toFixed(1)} ms, max ${small.frames.maxGap.toFixed(1)} ms`,
  `p99 < ${kSmallP99Ms} ms, max <= ${kSmallMaxGapMs} ms`,
  small.frames.p99 < kSmallP99Ms && small.frames.maxGap <= kSmallMaxGapMs,
);

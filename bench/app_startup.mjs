// Cold start to first paint: tessaly-dev --simulated against the reference window.
//
// Both programs are launched by WebKitWebDriver, alternately, and timed the same way: from the process's start
// (as the kernel records it, 10 ms resolution) to the page's first contentful paint (the page's own paint timing,
// read back once the session is up). Cold: before each launch the kernel's page cache is dropped (written back
// first), so both read their libraries and files from the disk; where the benchmark may not do that (it needs root)
// it says it measured warm starts, after one launch of each. Goal: the application within 10% of the reference.

import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import * as d from "./app_driver.mjs";

const kRounds = Number(process.env.TESSALY_BENCH_ROUNDS || "5");
const kTargetRatio = 1.1;

/** Drops the page cache; false where this process may not. */
function dropPageCache() {
  try {
    execFileSync("sync");
    writeFileSync("/proc/sys/vm/drop_caches", "3\n");
    return true;
  } catch {
    return false;
  }
}

// Resolves with the navigation's start as wall-clock milliseconds and the first contentful paint in milliseconds
// after it.
const kFirstPaint = `
const done = arguments[arguments.length - 1];
const report = (entry) => done([performance.timeOrigin, entry.startTime]);
const painted = performance.getEntriesByName("first-contentful-paint")[0];
if (painted) {
  report(painted);
} else {
  new PerformanceObserver((list, observer) => {
    const entry = list.getEntriesByName("first-contentful-paint")[0];
    if (entry) { observer.disconnect(); report(entry); }
  }).observe({ type: "paint", buffered: true });
}
`;

/** [process start to first paint, process start to the page's navigation] in milliseconds. */
function firstPaintMs(program, options) {
  if (cold) dropPageCache();
  return d.driven(program, options, async (app) => {
    const started = await d.processStartMs(app.appPid);
    const [navigation, paint] = await app.session.executeAsync(kFirstPaint);
    return [navigation + paint - started, navigation - started];
  });
}

for (const program of [d.kApp, d.kReference]) {
  if (!d.executable(program)) {
    console.error(`app_startup: ${program} is not built`);
    process.exit(1);
  }
}
const programs = {
  "reference window": [d.kReference, { simulated: false, ready: () => document.readyState === "complete" }],
  "tessaly-dev --simulated": [d.kApp, {}],
};
const samples = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
const navigations = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
const cold = dropPageCache();
if (!cold) {
  console.log("the page cache cannot be dropped here (it needs root): warm starts, after one launch of each");
  for (const launch of Object.values(programs)) await firstPaintMs(...launch);
}
for (let round = 0; round < kRounds; round += 1) {
  for (const [name, launch] of Object.entries(programs)) {
    const [painted, navigated] = await firstPaintMs(...launch);
    samples[name].push(painted);
    navigations[name].push(navigated);
  }
}
for (const [name, values] of Object.entries(samples)) {
  const shown = values.map((value) => value.toFixed(0)).join(" ");
  console.log(
    `${name.padEnd(26)} first paint median ${d.fixed(d.median(values), 0, 7)} ms   (runs: ${shown}); ` +
      `page navigation starts at ${d.median(navigations[name]).toFixed(0)} ms`,
  );
}
const ratio = d.median(samples["tessaly-dev --simulated"]) / d.median(samples["reference window"]);
d.verdict(
  "app_startup",
  `${cold ? "cold" : "warm"} start to first paint ${ratio.toFixed(2)}x the plain window`,
  `<= ${kTargetRatio.toFixed(2)}x`,
  ratio <= kTargetRatio,
);

// Memory after a minute of polling: tessaly-dev --simulated with 200 listed devices against the reference window.
//
// USS (the unique set: pages only the process holds) and PSS (proportional set size) from /proc/<pid>/smaps_rollup,
// of the program and every process it started (WebKit's web and network processes). The two programs run one after
// the other, never together, so neither takes a share of the other's libraries. USS is the gate: PSS also moves with
// what other programs on the machine happen to share. Goal: the application's USS at most 1.15 times the window's.

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

const kPollSeconds = Number(process.env.TESSALY_BENCH_POLL_SECONDS || "60");
const kReferenceSettleSeconds = 5;
const kDevices = 200;
// The demo lists five named or nameless devices of its own (the sixth holds no properties).
const kDemoListed = 5;
const kGoalRatio = 1.15;

function reference() {
  const options = {
    simulated: false,
    ready: () => document.readyState === "complete",
  };
  return d.driven(d.kReference, options, async (app) => {
    await app.session.executeAsync("const done = arguments[0]; requestAnimationFrame(() => done(true));");
    await sleep(kReferenceSettleSeconds * 1000);
    return d.printMemory(`reference window after ${kReferenceSettleSeconds} s`, await d.treeMemory(app.appPid));
  });
}

function application() {
  const options = { args: d.appArgs({ extraDevices: kDevices - kDemoListed }) };
  return d.driven(d.kApp, options, async (app) => {
    // The page polls the scanning flag and the device listing every 500 ms on its own.
    await d.invoke(app, "start_scan");
    await d.waitForDevices(app, kDevices);
    const started = performance.now();
    await sleep(kPollSeconds * 1000);
    const listed = await d.listedDevices(app);
    const rows = await d.treeMemory(app.appPid);
    const polled = (performance.now() - started) / 1000;
    return d.printMemory(`tessaly-dev --simulated, ${listed} devices, after ${polled.toFixed(0)} s of polling`, rows);
  });
}

d.requireApp("app_memory", "--sim-extra-devices");
const plain = await reference();
const app = await application();
const uss = app.Uss / plain.Uss;
const pss = app.Pss / plain.Pss;
console.log(
  `application / reference: USS ${uss.toFixed(2)} (+${((app.Uss - plain.Uss) / 1024).toFixed(1)} MiB), ` +
    `PSS ${pss.toFixed(2)} (+${((app.Pss - plain.Pss) / 1024).toFixed(1)} MiB)`,
);
d.verdict(
  "app_memory",
  `USS ${uss.toFixed(2)}x the plain window (${(app.Uss / 1024).toFixed(1)} against ${(plain.Uss / 1024).toFixed(1)} MiB)`,
  `<= ${kGoalRatio}x`,
  uss <= kGoalRatio,
);

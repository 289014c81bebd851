// Memory after a minute of polling: tessaly-dev --simulated with 200 listed devices against the reference window.
//
// PSS (proportional set size, /proc/<pid>/smaps_rollup) of the program and every process it started (WebKit's web
// and network processes). The two programs run one after the other, never together, so neither takes a share of
// the other's libraries.

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";

const kPollSeconds = Number(process.env.TESSALY_BENCH_POLL_SECONDS || "60");
const kReferenceSettleSeconds = 5;
const kDevices = 200;
// The demo lists five named or nameless devices of its own (the sixth holds no properties).
const kDemoListed = 5;

function referencePss() {
  const options = {
    simulated: false,
    ready: () => document.readyState === "complete",
  };
  return d.driven(d.kReference, options, async (app) => {
    await app.session.executeAsync(
      "const done = arguments[0]; requestAnimationFrame(() => done(true));",
    );
    await sleep(kReferenceSettleSeconds * 1000);
    return d.printMemory(
      `reference window after ${kReferenceSettleSeconds} s`,
      await d.treeMemory(app.appPid),
    );
  });
}

function applicationPss() {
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
    return d.printMemory(
      `tessaly-dev --simulated, ${listed} devices, after ${polled.toFixed(0)} s of polling`,
      rows,
    );
  });
}

d.requireApp("app_memory", "--sim-extra-devices");
const reference = await referencePss();
const application = await applicationPss();
console.log(
  `application / reference PSS: ${(application / reference).toFixed(2)} ` +
    `(+${((application - reference) / 1024).toFixed(1)} MiB; ${d.machineLoad()})`,
);

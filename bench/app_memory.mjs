// Memory after a minute of polling: tessaly-dev --simulated with 200 listed devices against the reference window.
//
// USS (the unique set: pages only the process holds) and PSS (proportional set size) from /proc/<pid>/smaps_rollup,
// of the program and every process it started (WebKit's web and network processes). The two programs run side by
// side and are measured at the same moment: the WebKit and GTK library pages both map are then shared in either's
// figures, whatever else runs on the machine. (Measured alone, those pages counted as unique or not depending on
// whether some other WebKit program happened to run: the window's USS moved between 67 and 96 MiB from run to run.)
// USS is the gate; PSS also moves with what other programs share. The written pages (private dirty: heaps, stacks,
// relocated data), which do not depend on sharing, are printed beside them. Goal: the application's USS at most 1.15
// times the window's.

import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";
import { mappedMemory, printComparison } from "./app_memory_maps.mjs";

const kPollSeconds = Number(process.env.TESSALY_BENCH_POLL_SECONDS || "60");
const kDevices = 200;
// The demo lists five named or nameless devices of its own (the sixth holds no properties).
const kDemoListed = 5;
const kGoalRatio = 1.15;

/** Both programs' memory at one moment, once the application has polled its devices for a while beside the window. */
function sideBySide() {
  const plainOptions = {
    simulated: false,
    ready: () => document.readyState === "complete",
  };
  const appOptions = { args: d.appArgs({ extraDevices: kDevices - kDemoListed }) };
  return d.driven(d.kReference, plainOptions, async (plain) => {
    await plain.session.executeAsync("const done = arguments[0]; requestAnimationFrame(() => done(true));");
    const plainStarted = performance.now();
    return d.driven(d.kApp, appOptions, async (app) => {
      // The page polls the scanning flag and the device listing every 500 ms on its own.
      await d.invoke(app, "start_scan");
      await d.waitForDevices(app, kDevices);
      const started = performance.now();
      await sleep(kPollSeconds * 1000);
      const listed = await d.listedDevices(app);
      const [plainRows, rows] = [await d.treeMemory(plain.appPid), await d.treeMemory(app.appPid)];
      const maps = async (tree) => {
        const found = [];
        // The programs' own processes compare with each other, WebKit's by their names.
        for (const [pid, name] of tree)
          found.push([pid, pid === tree[0][0] ? "UI process" : name, await mappedMemory(pid).catch(() => null)]);
        return found.filter(([, , kinds]) => kinds);
      };
      const [plainMaps, appMaps] = [await maps(plainRows), await maps(rows)];
      const seconds = (since) => ((performance.now() - since) / 1000).toFixed(0);
      const totals = [
        d.printMemory(`reference window after ${seconds(plainStarted)} s`, plainRows),
        d.printMemory(`tessaly-dev --simulated, ${listed} devices, after ${seconds(started)} s of polling`, rows),
      ];
      printComparison(plainMaps, appMaps);
      return totals;
    });
  });
}

d.requireApp("app_memory", "--sim-extra-devices");
const [plain, app] = await sideBySide();
const uss = app.Uss / plain.Uss;
const pss = app.Pss / plain.Pss;
const written = app.Written / plain.Written;
const more = (key) => `${app[key] >= plain[key] ? "+" : ""}${((app[key] - plain[key]) / 1024).toFixed(1)} MiB`;
console.log(
  `application / reference: USS ${uss.toFixed(2)} (${more("Uss")}), PSS ${pss.toFixed(2)} (${more("Pss")}), ` +
    `written ${written.toFixed(2)} (${more("Written")})`,
);
d.verdict(
  "app_memory",
  `USS ${uss.toFixed(2)}x the plain window (${(app.Uss / 1024).toFixed(1)} against ${(plain.Uss / 1024).toFixed(1)} MiB)`,
  `<= ${kGoalRatio}x`,
  uss <= kGoalRatio,
);

// Recording capacity: the simulated heart-rate sensor notifies as fast as the application takes its notifications
// (`--sim-notify-hz max`) while a session recording runs, and the page's own inspector and a probe listener receive
// them as usual.
//
// The recording starts before the subscription, so it must hold every notification the page's listener receives.
// The rate is the recorder's written entries between two status samples after a warm-up. Afterwards the sensor is
// disconnected, the stream drained and the recording stopped; its file is read back: every line a JSON object,
// the notifications exactly as many as the listener received, each value the one that follows the value before.
// Target: at least 100,000 entries/s, complete and in order.

import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import { performance } from "node:perf_hooks";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import * as d from "./app_driver.mjs";
import { follow } from "./demo_sequence.mjs";

const kWarmUpSeconds = 2;
const kMeasureSeconds = Number(process.env.TESSALY_BENCH_SECONDS || "5");
const kTarget = 100_000;

/** Reads the recording back: its lines, its notifications of `uuid`, and whether each follows the one before. */
async function readRecording(file, uuid) {
  const sequence = {
    count: 0,
    last: null,
    broken: 0,
    firstBreak: null,
    malformed: 0,
    lines: 0,
    late: 0,
  };
  let lastTime = -Infinity;
  const lines = createInterface({
    input: createReadStream(file),
    crlfDelay: Infinity,
  });
  for await (const line of lines) {
    sequence.lines += 1;
    let entry;
    try {
      entry = JSON.parse(line);
    } catch {
      sequence.malformed += 1;
      continue;
    }
    if (entry.direction !== "rx" || entry.uuid !== uuid) continue;
    if (entry.timestamp < lastTime) sequence.late += 1;
    lastTime = entry.timestamp;
    follow(sequence, entry.value);
  }
  return sequence;
}

d.requireApp("app_recording_capacity", "--sim-notify-hz");
const measured = await d.driven(d.kApp, { args: d.appArgs({ notifyHz: "max" }) }, async (app) => {
  await d.installProbe(app);
  await d.invoke(app, "start_recording");
  await d.subscribeHeartRate(app);
  await sleep(kWarmUpSeconds * 1000);
  const pid = app.appPid;
  const cpuBefore = await d.cpuSeconds(pid);
  const before = await d.invoke(app, "get_recording_status");
  const startedAt = performance.now();
  await sleep(kMeasureSeconds * 1000);
  const after = await d.invoke(app, "get_recording_status");
  const elapsed = (performance.now() - startedAt) / 1000;
  const cpuUsed = (await d.cpuSeconds(pid)) - cpuBefore;
  await d.invoke(app, "disconnect_device", { id: d.kHeartRate });
  await d.drain(app);
  const stopped = await d.invoke(app, "stop_recording");
  const received = (await d.probeReport(app)).events;
  const recorded = await readRecording(stopped.file, d.kHeartRateMeasurement);
  const size = (await stat(stopped.file)).size;
  return {
    before,
    after,
    elapsed,
    cpuUsed,
    stopped,
    received,
    recorded,
    size,
  };
});

const { before, after, elapsed, cpuUsed, stopped, received, recorded, size } = measured;
const rate = (after.entries - before.entries) / elapsed;
const bytesRate = (after.bytes - before.bytes) / elapsed;
console.log(
  `recorded: ${d.grouped(rate)} entries/s (${d.fixed(bytesRate / 1e6, 1)} MB/s) over ${elapsed.toFixed(1)} s; ` +
    "sensor notifying as fast as the application takes them",
);
console.log(
  `file: ${d.grouped(recorded.lines)} lines, ${d.fixed(size / 1e6, 1)} MB` +
    (recorded.malformed ? `, ${recorded.malformed} not JSON` : ", every line JSON") +
    (size === stopped.bytes && recorded.lines === stopped.entries ? "" : " (differs from the status)"),
);
let order = "complete and in order";
if (recorded.broken) {
  const [at, previous, value] = recorded.firstBreak;
  order = `${recorded.broken} breaks in the sequence (first after ${d.grouped(at)}: ${previous} then ${value})`;
}
if (recorded.late) order += `, ${recorded.late} timestamps earlier than the one before`;
console.log(
  `notifications recorded: ${d.grouped(recorded.count)}, received by the page: ${d.grouped(received.count)}; ${order}`,
);
console.log(`  cpu tessaly-dev ${d.fixed((cpuUsed / elapsed) * 100, 0, 5)}% of one core (recorder, forwarder, bridge)`);
const complete =
  recorded.count > 0 &&
  recorded.count === received.count &&
  recorded.broken === 0 &&
  recorded.late === 0 &&
  recorded.malformed === 0;
d.verdict(
  "app_recording_capacity",
  `${d.grouped(rate)} entries/s recorded, ${complete ? "complete and in order" : "NOT complete"}`,
  `>= ${d.grouped(kTarget)}/s, complete`,
  rate >= kTarget && complete,
);

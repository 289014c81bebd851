// tessaly-cli's notification stream into a pipe. The simulated heart-rate sensor notifies 100,000 times a
// second (then as fast as the CLI takes its notifications) while `tessaly-cli notify --json --count N` writes
// JSON Lines into a pipe that this script reads. Measured here, on the reading side of the pipe: the lines
// received, the rate between the first and the last, and whether the values follow one another (the sensor
// notifies [0x06, 66 + (7n mod 13)] as its n-th value, so each value fixes the next; a loss of a multiple
// of 13 in a row would go unseen, any other loss, repeat or reordering breaks the sequence). Every line must
// be a JSON object. Goals: at 100,000/s, at least 95,000/s delivered, complete and in order; as fast as taken, at
// least 500,000/s, complete and in order.
//
// Then the same without --json, where each notification is decoded ("72 bpm, contact detected", the plain
// lines' default), to show what a decode per notification costs the CLI.

import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { follow } from "./demo_sequence.mjs";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const build = path.resolve(repoRoot, process.env.TESSALY_BUILD_DIR || "build");
const kCli = path.join(build, "apps/tessaly-cli/tessaly-cli");
const kHeartRate = "D0:5A:00:00:00:01";
const kMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";
const kSeconds = Number(process.env.TESSALY_BENCH_SECONDS || "10");
const kRate = 100000;
const kTargetRate = 95000;
const kTargetMaxRate = 500000;

try {
  accessSync(kCli, constants.X_OK);
} catch {
  console.log(`cli_notify: skipped, ${kCli} is not built`);
  process.exit(0);
}

const grouped = (value) => Math.round(value).toLocaleString("en-US");
const machineLoad = () => `load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`;

/** The hex value a decoded line shows: "72 bpm, contact detected" is 0648. */
function valueOfDecoded(line) {
  const match = /^(\d+) bpm, contact detected$/.exec(line);
  return match ? `06${Number(match[1]).toString(16).padStart(2, "0")}` : undefined;
}

/** Runs the CLI for `count` notifications at `hz` ("max" or a rate); what the pipe delivered. */
function stream(hz, count, json = true) {
  return new Promise((resolve, reject) => {
    const cli = spawn(
      kCli,
      [
        "--simulated",
        "--sim-notify-hz",
        String(hz),
        "notify",
        kHeartRate,
        kMeasurement,
        ...(json ? ["--json"] : []),
        "--count",
        String(count),
      ],
      { stdio: ["ignore", "pipe", "inherit"] },
    );
    const seen = {
      count: 0,
      broken: 0,
      malformed: 0,
      firstBreak: null,
      last: null,
      firstAt: 0,
      lastAt: 0,
      chunks: 0,
    };
    let rest = "";
    cli.stdout.setEncoding("utf8");
    cli.stdout.on("data", (chunk) => {
      const now = performance.now();
      seen.chunks += 1;
      const lines = (rest + chunk).split("\n");
      rest = lines.pop();
      for (const line of lines) {
        let value;
        if (json) {
          let record;
          try {
            record = JSON.parse(line);
          } catch {
            seen.malformed += 1;
            continue;
          }
          if (record.uuid !== kMeasurement || record.id !== kHeartRate) seen.malformed += 1;
          value = record.value;
        } else {
          value = valueOfDecoded(line);
          if (value === undefined) {
            seen.malformed += 1;
            continue;
          }
        }
        if (seen.count === 0) seen.firstAt = now;
        seen.lastAt = now;
        follow(seen, value);
      }
    });
    cli.on("error", reject);
    cli.on("close", (status) => resolve({ ...seen, status, leftover: rest.length }));
  });
}

function verdict(seen, count) {
  if (seen.count === 0) return "none received";
  const problems = [];
  if (seen.count !== count) problems.push(`${grouped(seen.count)} of ${grouped(count)} lines`);
  if (seen.malformed) problems.push(`${seen.malformed} malformed lines`);
  if (seen.leftover) problems.push("an unfinished last line");
  if (seen.broken) {
    const [at, before, after] = seen.firstBreak;
    problems.push(`${seen.broken} breaks in the sequence (first after ${grouped(at)}: ${before} then ${after})`);
  }
  if (seen.status !== 0) problems.push(`exit status ${seen.status}`);
  return problems.length ? problems.join(", ") : "complete and in order";
}

let met = true;
let maxMet = true;
let maxRate = 0;
for (const [hz, label, json] of [
  [kRate, `${grouped(kRate)}/s`, true],
  ["max", "as fast as taken", true],
  [kRate, `${grouped(kRate)}/s`, false],
  ["max", "as fast as taken", false],
]) {
  const count = kRate * kSeconds;
  const seen = await stream(hz, count, json);
  const span = (seen.lastAt - seen.firstAt) / 1000;
  const rate = span > 0 ? (seen.count - 1) / span : 0;
  const text = verdict(seen, count);
  console.log(
    `notify ${json ? "--json" : "decoded"} into a pipe, sensor at ${label}: ${grouped(seen.count)} lines in ` +
      `${span.toFixed(2)} s (${grouped(rate)}/s, ${grouped(seen.chunks)} reads of the pipe), ${text}`,
  );
  // The goals hold the JSON lines; the decoded runs show what a decode costs.
  if (json && hz === kRate) {
    met = text === "complete and in order" && rate >= kTargetRate;
  } else if (json) {
    maxMet = text === "complete and in order" && rate >= kTargetMaxRate;
    maxRate = rate;
  }
}
console.log(
  `cli_notify: at ${grouped(kRate)}/s ${met ? "all delivered" : "NOT all delivered"}, as fast as taken ` +
    `${grouped(maxRate)}/s; goal >= ${grouped(kTargetRate)}/s and >= ${grouped(kTargetMaxRate)}/s, complete: ` +
    `${met && maxMet ? "PASS" : "MISSED"}   (${machineLoad()})`,
);

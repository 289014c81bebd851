// The C++ microbenchmarks (build/bench/bench_*, Google Benchmark), each measurement against its goal: a time per
// iteration at most, or items per second at least. A measurement without a goal here fails, so none is left unjudged.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const benchDir = path.join(path.resolve(repoRoot, process.env.TESSALY_BUILD_DIR || "build"), "bench");
const machineLoad = () => `load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`;

// name: [what, bound]; "ms"/"ns" bound the real time per iteration from above, "per_s" items per second from below.
const kGoals = {
  "get_devices_poll/10": ["ms", 0.05],
  "get_devices_poll/100": ["ms", 0.5],
  "get_devices_poll/1000": ["ms", 5],
  "notifications_to_events/0/real_time": ["per_s", 8_000],
  "notifications_to_events/1/real_time": ["per_s", 100_000],
  "channel_throughput_int/1/real_time": ["per_s", 1_000_000],
  "channel_throughput_int/4/real_time": ["per_s", 150_000],
  "channel_throughput_notify_event/1/real_time": ["per_s", 250_000],
  "channel_throughput_notify_event/4/real_time": ["per_s", 50_000],
  "channel_throughput_notify_event_batches/1/real_time": ["per_s", 500_000],
  "channel_throughput_notify_event_batches/4/real_time": ["per_s", 500_000],
  "get_devices_simulated/1000": ["ms", 1.5],
  "poll_crowd/5000/0": ["ms", 10],
  "poll_crowd/5000/1": ["ms", 25],
  "record_notifications/real_time": ["per_s", 700_000],
  append_json_characteristic_notify: ["ns", 250],
  "hex_to_bytes_value/20": ["ns", 600],
  "hex_to_bytes_value/512": ["ns", 12_000],
};

const kScale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 };

const out = mkdtempSync(path.join(os.tmpdir(), "tessaly-bench-"));
let missed = 0;
try {
  for (const name of readdirSync(benchDir)
    .filter((file) => file.startsWith("bench_"))
    .sort()) {
    const file = path.join(out, `${name}.json`);
    console.log(`== ${name}`);
    execFileSync(path.join(benchDir, name), [`--benchmark_out=${file}`, "--benchmark_out_format=json"], {
      stdio: ["ignore", "inherit", "inherit"],
    });
    for (const run of JSON.parse(readFileSync(file, "utf8")).benchmarks) {
      if (run.error_occurred) {
        console.log(`${run.name}: ${run.error_message}: MISSED   (${machineLoad()})`);
        missed += 1;
        continue;
      }
      const goal = kGoals[run.name];
      let figure;
      let met;
      let bound;
      if (goal === undefined) {
        [figure, bound, met] = ["measured", "none set", false];
      } else if (goal[0] === "per_s") {
        figure = `${Math.round(run.items_per_second).toLocaleString("en-US")}/s`;
        bound = `>= ${goal[1].toLocaleString("en-US")}/s`;
        met = run.items_per_second >= goal[1];
      } else {
        const value = (run.real_time * kScale[run.time_unit]) / kScale[goal[0]];
        figure = `${value.toPrecision(3)} ${goal[0]}`;
        bound = `<= ${goal[1]} ${goal[0]}`;
        met = value <= goal[1];
      }
      if (!met) missed += 1;
      console.log(`${run.name}: ${figure}; goal ${bound}: ${met ? "PASS" : "MISSED"}   (${machineLoad()})`);
    }
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
console.log(`cpp_benches: ${missed === 0 ? "every goal met: PASS" : `${missed} goals MISSED`}   (${machineLoad()})`);

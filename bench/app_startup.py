"""Cold start to first paint: tessaly-dev --simulated against the reference window.

Both programs are launched by WebKitWebDriver, alternately, and timed the same way: from the
process's start (as the kernel records it, 10 ms resolution) to the page's first contentful paint
(the page's own paint timing, read back once the session is up). Target: the application within
15% of the reference."""

import os
import sys
import time

import app_driver as d

ROUNDS = int(os.environ.get("TESSALY_BENCH_ROUNDS", "5"))
TARGET_RATIO = 1.15

# Resolves with the navigation's start as wall-clock milliseconds and the first contentful paint in
# milliseconds after it.
FIRST_PAINT = """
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
"""


def process_start_ms(pid):
    """The process's start as wall-clock milliseconds."""
    ticks = int(d._stat_fields(pid)[19])
    with open("/proc/uptime") as uptime:
        since_boot = float(uptime.read().split()[0])
    now = time.time()
    return (now - since_boot + ticks / os.sysconf("SC_CLK_TCK")) * 1000


def first_paint_ms(binary, args):
    """(process start to first paint, process start to the page's navigation) in milliseconds."""
    with d.driven(binary, args) as (session, pid):
        started = process_start_ms(pid)
        session.set_script_timeout(60)
        navigation, paint = session.execute_async(FIRST_PAINT)
        return navigation + paint - started, navigation - started


def main():
    for path in (d.APP, d.REFERENCE):
        if not os.access(path, os.X_OK):
            sys.exit(f"app_startup: {path} is not built")
    programs = {
        "reference window": (d.REFERENCE, ["--automation"]),
        "tessaly-dev --simulated": (d.APP, ["--simulated", "--automation"]),
    }
    samples = {name: [] for name in programs}
    navigations = {name: [] for name in programs}
    first_paint_ms(*programs["reference window"])  # warms the page cache for both
    for _ in range(ROUNDS):
        for name, (binary, args) in programs.items():
            painted, navigated = first_paint_ms(binary, args)
            samples[name].append(painted)
            navigations[name].append(navigated)
    for name, values in samples.items():
        shown = " ".join(f"{value:.0f}" for value in values)
        print(f"{name:26} first paint median {d.median(values):7.0f} ms   (runs: {shown}); "
              f"page navigation starts at {d.median(navigations[name]):.0f} ms")
    ratio = d.median(samples["tessaly-dev --simulated"]) / d.median(samples["reference window"])
    verdict = "met" if ratio <= TARGET_RATIO else "MISSED"
    print(f"application / reference: {ratio:.3f}   target <= {TARGET_RATIO:.2f}: {verdict}   ({d.machine_load()})")


if __name__ == "__main__":
    main()

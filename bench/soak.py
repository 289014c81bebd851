"""The soak run behind bench/soak.sh; see there. Settings from the environment:
TESSALY_SOAK_SECONDS (600), TESSALY_BUILD_DIR (build) or TESSALY_BENCH_APP (the program)."""

import os
import sys
import time

import app_driver as d

SECONDS = float(os.environ.get("TESSALY_SOAK_SECONDS", "600"))
SAMPLE_EVERY = 10
SETTLE_SECONDS = 60
NOTIFY_HZ = 2000
DEVICES = 200
DEMO_LISTED = 5
# Growth after the first minute, projected over the whole run, that still counts as flat.
FLAT_FRACTION = 0.05
FLAT_FLOOR_KIB = 8 * 1024

# Clicks a log filter and resolves with the milliseconds until the page shows it pressed.
PRESSED = """
const [label, clicked, done] = arguments;
const start = performance.now();
const check = () => {
  const button = [...document.querySelectorAll("button[aria-pressed]")].find((b) => b.textContent === label);
  if (button && button.getAttribute("aria-pressed") === "true") done(performance.now() - clicked);
  else if (performance.now() - start > 10000) done(null);
  else requestAnimationFrame(check);
};
check();
"""


def click_filter(session, label):
    """Clicks a filter button of the log; the milliseconds until it shows pressed, or None."""
    button = session.find(f"//button[@aria-pressed and text()='{label}']")
    clicked = session.execute("return performance.now();")
    session.click(button)
    return session.execute_async(PRESSED, label, clicked)


def slope_kib_per_minute(samples):
    """Least-squares slope of (seconds, kib) samples."""
    if len(samples) < 2:
        return 0.0
    n = len(samples)
    mean_t = sum(t for t, _ in samples) / n
    mean_v = sum(v for _, v in samples) / n
    spread = sum((t - mean_t) ** 2 for t, _ in samples)
    if spread == 0:
        return 0.0
    return sum((t - mean_t) * (v - mean_v) for t, v in samples) / spread * 60


def flatness(name, samples, seconds):
    after = [(t, v) for t, v in samples if t >= min(SETTLE_SECONDS, seconds / 2)]
    if not after:
        return True
    base = after[0][1]
    slope = slope_kib_per_minute(after)
    growth = slope * (after[-1][0] - after[0][0]) / 60
    flat = growth <= max(FLAT_FRACTION * base, FLAT_FLOOR_KIB)
    print(f"  {name:15} at {after[0][0]:.0f} s {base / 1024:7.1f} MiB, at {after[-1][0]:.0f} s "
          f"{after[-1][1] / 1024:7.1f} MiB, trend {slope / 1024:+.2f} MiB/min: {'flat' if flat else 'GROWING'}")
    return flat


def main():
    d.require_app("soak", "--sim-extra-devices", "--sim-notify-hz")
    rss, pss, clicks, unanswered = [], [], [], 0
    by_process = {}
    with d.driven(d.APP, d.app_args(extra_devices=DEVICES - DEMO_LISTED, notify_hz=NOTIFY_HZ)) as (session, pid):
        d.install_probe(session)
        session.execute("window.__probe.watchFrames();")
        d.subscribe_heart_rate(session)
        d.wait_for_devices(session, DEVICES)
        start = time.monotonic()
        print(f"soak: {d.listed_devices(session)} devices listed, heart rate notifying {NOTIFY_HZ}/s, "
              f"{SECONDS:.0f} s")
        while (elapsed := time.monotonic() - start) < SECONDS:
            rows = d.tree_memory(pid)
            rss.append((elapsed, sum(values["Rss"] for _, _, values in rows)))
            pss.append((elapsed, sum(values["Pss"] for _, _, values in rows)))
            for _, name, values in rows:
                by_process.setdefault(name, []).append((elapsed, values["Pss"]))
            shares = "  ".join(f"{name[:10]} {values['Pss'] / 1024:.0f}" for _, name, values in rows)
            for label in ("RX", "All"):
                answered = click_filter(session, label)
                if answered is None:
                    unanswered += 1
                else:
                    clicks.append(answered)
            received = d.probe_report(session)["events"]["count"]
            print(f"  {elapsed:5.0f} s  RSS {rss[-1][1] / 1024:7.1f} MiB  PSS {pss[-1][1] / 1024:7.1f} MiB "
                  f"({shares})  received {received:,}", flush=True)
            time.sleep(max(0.0, SAMPLE_EVERY - (time.monotonic() - start - elapsed)))
        d.invoke(session, "disconnect_device", {"id": d.HEART_RATE})
        time.sleep(2)
        frames = session.execute("return window.__probe.stopFrames();")
        report = d.probe_report(session)

    events, log = report["events"], report["log"]
    print(f"notifications: {events['count']:,}, {d.sequence_verdict(events)}")
    log_text, logged_all = d.log_verdict(events, log)
    print(log_text)
    print(f"frames: {frames['count']:,}, gap p99 {frames['p99']:.1f} ms, max {frames['maxGap']:.1f} ms, "
          f"{frames['over100']} over 100 ms")
    clicks.sort()
    if clicks:
        print(f"clicks answered: {len(clicks)}, median {d.median(clicks):.0f} ms, max {clicks[-1]:.0f} ms; "
              f"unanswered: {unanswered}")
    print("memory of the application and its web processes after the first minute:")
    flat = flatness("RSS", rss, SECONDS) & flatness("PSS", pss, SECONDS)
    print("PSS of each process after the first minute:")
    for name, samples in by_process.items():
        flatness(name[:15], samples, SECONDS)
    intact = events["broken"] == 0 and events["count"] > 0 and logged_all
    met = flat and intact and unanswered == 0 and clicks
    print(f"soak: {'passed' if met else 'FAILED'}   ({d.machine_load()})")
    sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()

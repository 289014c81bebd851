"""Rendering under a notification flood: the simulated heart-rate sensor notifies 5,000 times a
second while the page's inspector logs them.

In the page: the gaps between animation frames (requestAnimationFrame timestamps), every value a
"ble-event" listener receives, and every log line the page draws, each checked to follow the one
before, the newest included. The log keeps 500 entries, so when more arrive between two frames the
oldest of them are dropped before any frame draws them; those gaps are counted, not failed (see
app_probe.js). Target: no frame gap over 100 ms, every entry logged in order."""

import os
import time

import app_driver as d

NOTIFY_HZ = 5000
FLOOD_SECONDS = float(os.environ.get("TESSALY_BENCH_SECONDS", "20"))
MAX_GAP_MS = 100


def main():
    d.require_app("app_flood", "--sim-notify-hz")
    with d.driven(d.APP, d.app_args(notify_hz=NOTIFY_HZ)) as (session, _):
        d.install_probe(session)
        session.execute("window.__probe.watchFrames();")
        d.subscribe_heart_rate(session)
        time.sleep(FLOOD_SECONDS)
        d.invoke(session, "disconnect_device", {"id": d.HEART_RATE})
        time.sleep(1)
        frames = session.execute("return window.__probe.stopFrames();")
        report = d.probe_report(session)

    events, log = report["events"], report["log"]
    span = (report["lastAt"] - report["firstAt"]) / 1000
    rate = (events["count"] - 1) / span if span > 0 else 0
    print(f"flood: {events['count']:,} notifications in {span:.1f} s ({rate:,.0f}/s)")
    print(f"listener: {d.sequence_verdict(events)}")
    log_text, logged_all = d.log_verdict(events, log)
    print(log_text)
    print(f"frames: {frames['count']:,}, gap median {frames['median']:.1f} ms, p99 {frames['p99']:.1f} ms, "
          f"max {frames['maxGap']:.1f} ms, {frames['over100']} over {MAX_GAP_MS} ms")
    met = logged_all and events["broken"] == 0 and frames["over100"] == 0 and events["count"] > 0
    print(f"target: no frame gap over {MAX_GAP_MS} ms, every entry logged in order: {'met' if met else 'MISSED'}"
          f"   ({d.machine_load()})")


if __name__ == "__main__":
    main()

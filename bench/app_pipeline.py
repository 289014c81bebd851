"""Pipeline capacity: notifications of the simulated heart-rate sensor, set to notify as fast as the
application takes them (`--sim-notify-hz max`), as a "ble-event" listener in the page receives them.

The sensor always has more ready than the pipeline carries, so the rate measured is the pipeline's
own. The page's own inspector runs as usual (its listener logs every notification too). The rate is
taken between two samples after a warm-up, in the page's own clock; afterwards the sensor is
disconnected, the stream drained, and every value received is checked to follow the one before.
Target: at least 100,000 events/s, complete and in order."""

import os
import time

import app_driver as d

# "max", or a rate to check the pipeline at a set pace.
NOTIFY_HZ = os.environ.get("TESSALY_BENCH_NOTIFY_HZ", "max")
WARM_UP_SECONDS = 2
MEASURE_SECONDS = float(os.environ.get("TESSALY_BENCH_SECONDS", "5"))
TARGET = 100_000
# What one BLE link can carry at most: about 2,000 notifications/s on the 2M PHY.
LINK_CEILING = 2_000

SAMPLE = "return [window.__probe.events.count, performance.now()];"


def drain(session):
    """Waits until no more notifications arrive."""
    count = -1
    while True:
        now = d.probe_report(session)["events"]["count"]
        if now == count:
            return
        count = now
        time.sleep(0.5)


def main():
    d.require_app("app_pipeline", "--sim-notify-hz")
    with d.driven(d.APP, d.app_args(notify_hz=NOTIFY_HZ)) as (session, pid):
        d.install_probe(session)
        d.subscribe_heart_rate(session)
        time.sleep(WARM_UP_SECONDS)
        webs = [child for child in d.descendants(pid) if d.process_name(child).startswith("WebKitWebProces")]
        names = {p: d.process_name(p) for p in [pid] + webs}
        cpu_before = {p: d.cpu_seconds(p) for p in names}
        count_before, page_before = session.execute(SAMPLE)
        time.sleep(MEASURE_SECONDS)
        count_after, page_after = session.execute(SAMPLE)
        cpu_used = {p: d.cpu_seconds(p) - cpu_before[p] for p in cpu_before}
        d.invoke(session, "disconnect_device", {"id": d.HEART_RATE})
        drain(session)
        report = d.probe_report(session)

    elapsed = (page_after - page_before) / 1000
    rate = (count_after - count_before) / elapsed
    if NOTIFY_HZ == "max":
        sensor = "sensor notifying as fast as the pipeline takes them"
    else:
        bounded = " (the sensor's rate bounds it)" if rate >= 0.97 * int(NOTIFY_HZ) else ""
        sensor = f"sensor set to {int(NOTIFY_HZ):,}/s{bounded}"
    print(f"delivered to the page listener: {rate:,.0f} events/s over {elapsed:.1f} s; {sensor}")
    print(f"that is {rate / LINK_CEILING:,.1f} times what one BLE link carries (~{LINK_CEILING:,}/s on the 2M PHY)")
    print(f"received in all: {report['events']['count']:,}, {d.sequence_verdict(report['events'])}")
    for process, seconds in cpu_used.items():
        print(f"  cpu {names[process]:16} {seconds / elapsed * 100:5.0f}% of one core")
    complete = report["events"]["broken"] == 0 and report["events"]["count"] > 0
    verdict = "met" if rate >= TARGET and complete else "MISSED"
    print(f"target >= {TARGET:,} events/s complete and in order: {verdict}   ({d.machine_load()})")


if __name__ == "__main__":
    main()

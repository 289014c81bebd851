"""Memory after a minute of polling: tessaly-dev --simulated with 200 listed devices against the
reference window.

PSS (proportional set size, /proc/<pid>/smaps_rollup) of the program and every process it started
(WebKit's web and network processes). The two programs run one after the other, never together,
so neither takes a share of the other's libraries."""

import os
import time

import app_driver as d

POLL_SECONDS = float(os.environ.get("TESSALY_BENCH_POLL_SECONDS", "60"))
REFERENCE_SETTLE_SECONDS = 5
DEVICES = 200
# The demo lists five named or nameless devices of its own (the sixth holds no properties).
DEMO_LISTED = 5


def reference_pss():
    with d.driven(d.REFERENCE, ["--automation"]) as (session, pid):
        session.set_script_timeout(60)
        session.execute_async("const done = arguments[0]; requestAnimationFrame(() => done(true));")
        time.sleep(REFERENCE_SETTLE_SECONDS)
        return d.print_memory(f"reference window after {REFERENCE_SETTLE_SECONDS:.0f} s", d.tree_memory(pid))


def application_pss():
    with d.driven(d.APP, d.app_args(extra_devices=DEVICES - DEMO_LISTED)) as (session, pid):
        session.set_script_timeout(60)
        session.execute_async(d.WAIT_FOR_BRIDGE)
        # The page polls the scanning flag and the device listing every 500 ms on its own.
        d.invoke(session, "start_scan")
        d.wait_for_devices(session, DEVICES)
        started = time.monotonic()
        time.sleep(POLL_SECONDS)
        listed = d.listed_devices(session)
        rows = d.tree_memory(pid)
        polled = time.monotonic() - started
        return d.print_memory(f"tessaly-dev --simulated, {listed} devices, after {polled:.0f} s of polling", rows)


def main():
    d.require_app("app_memory", "--sim-extra-devices")
    reference = reference_pss()
    application = application_pss()
    print(f"application / reference PSS: {application / reference:.2f} "
          f"(+{(application - reference) / 1024:.1f} MiB; {d.machine_load()})")


if __name__ == "__main__":
    main()

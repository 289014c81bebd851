"""Drives whole-application benchmarks: WebKitWebDriver over plain HTTP, the process tree of a
driven program, and its memory as the kernel accounts it.

Runs inside an X display (the shell wrappers start one with xvfb-run)."""

import contextlib
import json
import os
import socket
import statistics
import subprocess
import time
import urllib.error
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(REPO, os.environ.get("TESSALY_BUILD_DIR", "build"))
APP = os.environ.get("TESSALY_BENCH_APP", os.path.join(BUILD, "apps", "tessaly", "tessaly-dev"))
REFERENCE = os.path.join(BUILD, "bench", "reference_window")

# What the demo central offers (libs/gattlink/src/central/sim/demo.hpp).
HEART_RATE = "D0:5A:00:00:00:01"
HEART_RATE_MEASUREMENT = "00002a37-0000-1000-8000-00805f9b34fb"


class WebDriverError(RuntimeError):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Session:
    def __init__(self, driver, session_id):
        self.driver = driver
        self.id = session_id

    def _call(self, method, path, body=None):
        return self.driver.call(method, f"/session/{self.id}{path}", body)

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """The script's last argument is the callback that ends it."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)})

    def set_script_timeout(self, seconds):
        self._call("POST", "/timeouts", {"script": int(seconds * 1000)})

    def find(self, xpath):
        found = self._call("POST", "/element", {"using": "xpath", "value": xpath})
        return next(iter(found.values()))

    def click(self, element):
        self._call("POST", f"/element/{element}/click", {})

    def close(self):
        with contextlib.suppress(Exception):
            self._call("DELETE", "")


class WebDriver:
    """One WebKitWebDriver; each session launches the program it is given."""

    def __init__(self):
        self.port = free_port()
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with contextlib.suppress(OSError, WebDriverError):
                if self.call("GET", "/status").get("ready"):
                    return
            time.sleep(0.05)
        self.stop()
        raise WebDriverError("WebKitWebDriver did not become ready")

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=3600) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {error.code} {detail}") from None

    def session(self, binary, args):
        value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}})
        return Session(self, value["sessionId"])

    def stop(self):
        self.process.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.process.wait(timeout=10)
        if self.process.poll() is None:
            self.process.kill()


@contextlib.contextmanager
def driven(binary, args):
    """A WebDriver session on a freshly launched `binary`; yields (session, pid of the program)."""
    driver = WebDriver()
    session = None
    try:
        session = driver.session(binary, args)
        yield session, program_pid(driver.process.pid, binary)
    finally:
        if session:
            session.close()
        driver.stop()


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat") as stat:
        text = stat.read()
    # The command name may hold blanks and parentheses; the fields after it do not.
    return text[text.rindex(")") + 2:].split()


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            with contextlib.suppress(OSError, ValueError):
                if int(_stat_fields(int(entry))[1]) == pid:
                    found.append(int(entry))
    return found


def descendants(pid):
    pending, found = [pid], []
    while pending:
        for child in children(pending.pop()):
            found.append(child)
            pending.append(child)
    return found


def program_pid(driver_pid, binary):
    """The newest process the driver launched from `binary` (an earlier launch may still be ending)."""
    target = os.path.realpath(binary)
    found = []
    for pid in descendants(driver_pid):
        with contextlib.suppress(OSError):
            if os.path.realpath(f"/proc/{pid}/exe") == target:
                found.append((int(_stat_fields(pid)[19]), pid))
    if not found:
        raise WebDriverError(f"no process runs {binary}")
    return max(found)[1]


def process_name(pid):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    return "?"


def memory_kib(pid):
    """{"Rss": kib, "Pss": kib} from /proc/<pid>/smaps_rollup."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss"):
                values[key] = int(rest.split()[0])
    return values


def tree_memory(pid):
    """Memory of a program and every process it started (its WebKit web and network processes)."""
    rows = []
    for member in [pid] + descendants(pid):
        with contextlib.suppress(OSError):
            rows.append((member, process_name(member), memory_kib(member)))
    return rows


def cpu_seconds(pid):
    fields = _stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def machine_load():
    """The one-minute load average and the core count: whole-application numbers depend on both."""
    return f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores"


def median(values):
    return statistics.median(values) if values else float("nan")


# Page-side helpers, evaluated through WebDriver.

WAIT_FOR_BRIDGE = """
const done = arguments[arguments.length - 1];
const check = () => window.__TESSALY__ ? done(true) : setTimeout(check, 10);
check();
"""

INVOKE = """
const [name, args, done] = arguments;
window.__TESSALY__.invoke(name, args).then((value) => done({ ok: value }), (error) => done({ err: String(error) }));
"""


def invoke(session, name, args=None):
    reply = session.execute_async(INVOKE, name, args or {})
    if "err" in reply:
        raise WebDriverError(f"{name} failed: {reply['err']}")
    return reply.get("ok")


# tessaly-dev's switches for the simulated environment (apps/tessaly/dev/main.cpp).
def app_args(extra_devices=None, notify_hz=None):
    args = ["--simulated", "--automation"]
    if extra_devices is not None:
        args += ["--sim-extra-devices", str(extra_devices)]
    if notify_hz is not None:
        args += ["--sim-notify-hz", str(notify_hz)]
    return args


def missing_switches(*switches):
    """The switches tessaly-dev's usage text does not name (it prints it for an unknown switch)."""
    shown = subprocess.run([APP, "--list-switches"], capture_output=True, text=True, timeout=30)
    usage = shown.stdout + shown.stderr
    return [switch for switch in switches if switch not in usage]


def require_app(name, *switches):
    """Ends the benchmark when the application is not built or lacks a switch it needs."""
    if not os.access(APP, os.X_OK):
        raise SystemExit(f"{name}: {APP} is not built")
    if missing := missing_switches(*switches):
        print(f"{name}: skipped, tessaly-dev has no {' '.join(missing)}")
        raise SystemExit(0)


def listed_devices(session):
    return len(invoke(session, "get_devices"))


def wait_for_devices(session, count, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if listed_devices(session) >= count:
            return
        time.sleep(0.2)
    raise WebDriverError(f"fewer than {count} devices listed after {seconds} s")


def print_memory(title, rows):
    print(f"{title}:")
    for pid, name, values in rows:
        print(f"  {name:16} pid {pid:7}  PSS {values['Pss'] / 1024:7.1f} MiB  RSS {values['Rss'] / 1024:7.1f} MiB")
    total = sum(values["Pss"] for _, _, values in rows)
    print(f"  {'total':16} {'':11}  PSS {total / 1024:7.1f} MiB")
    return total


PROBE = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_probe.js")).read()


def install_probe(session, characteristic=HEART_RATE_MEASUREMENT):
    session.set_script_timeout(60)
    session.execute_async(WAIT_FOR_BRIDGE)
    answer = session.execute_async(PROBE, characteristic)
    if answer is not True:
        raise WebDriverError(f"probe not installed: {answer}")


def subscribe_heart_rate(session):
    """Scan, connect to the heart-rate sensor, discover and subscribe, as the page's buttons do."""
    invoke(session, "start_scan")
    deadline = time.monotonic() + 30
    while not any(device["id"] == HEART_RATE for device in invoke(session, "get_devices")):
        if time.monotonic() > deadline:
            raise WebDriverError("the heart-rate sensor was never listed")
        time.sleep(0.1)
    invoke(session, "connect_device", {"id": HEART_RATE})
    invoke(session, "discover_services", {"id": HEART_RATE})
    invoke(session, "subscribe_characteristic", {"deviceId": HEART_RATE, "charUuid": HEART_RATE_MEASUREMENT})


def probe_report(session):
    return session.execute("return window.__probe.report()")


def log_verdict(events, log):
    """(text, met) for the page's drawn log against what the listener received: every line drawn in order up to
    the newest, apart from entries the 500-entry log had already dropped before a frame could draw them."""
    capped = log.get("capped", 0)
    text = f"log lines drawn: {log['count']:,} of {events['count']:,}, {sequence_verdict(log)}"
    if capped:
        text += f"; {capped} drawings started after entries the 500-entry cap had already dropped"
    complete = log["count"] == events["count"] or capped > 0
    met = log["broken"] == 0 and log["count"] > 0 and log["last"] == events["last"] and complete
    return text, met


def sequence_verdict(sequence):
    if sequence["count"] == 0:
        return "none received"
    if sequence["broken"]:
        at, before, after = sequence["firstBreak"]
        return f"{sequence['broken']} breaks in the sequence (first after {at:,}: {before} then {after})"
    return "complete and in order"

#!/usr/bin/python3
"""The rig's agent inside the guest: starts bluetoothd and btvirt's controllers, then serves the host over
the virtio-serial port named rig.ctl, one JSON object a line each way.

Requests carry an "id" that every answer to them repeats:
  {"op": "hello"}                              -> {"ready": {"adapters": [...]}} once bluetoothd lists them all
  {"op": "run", "argv": [...], "env": {}, "cwd": "..."}
                                               -> {"out": "..."} as the output comes (stdout and stderr),
                                                  then {"exit": status}
  {"op": "kill", "target": ID}                 -> ends the run ID (its whole process group); {"exit": 0}
  {"op": "bluetoothd", "args": [...]}          -> bluetoothd again with these arguments and a state folder
                                                  emptied; {"exit": 0} once its adapters are back
  {"op": "shutdown"}                           -> ends every run, bluetoothd and btvirt; {"exit": 0}; then
                                                  the agent ends and the guest powers off
A request that fails answers {"error": "text"}.

The port named rig.bus carries connections to the guest's system bus for programs on the host (BusRelay),
several at once, in bus_frames' frames.
"""
import argparse
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import bus_frames  # noqa: E402

BLUETOOTHD = "/usr/libexec/bluetooth/bluetoothd"
CONTROLLERS = 3
# How long bluetoothd may take to list its controllers; far beyond what a loaded machine needs.
SERVICE_GUARD = 120


def log(*words):
    print(f"[{time.monotonic():.3f}]", *words, flush=True)


def port_path(name="rig.ctl"):
    for path in glob.glob("/sys/class/virtio-ports/*/name"):
        with open(path) as f:
            if f.read().strip() == name:
                return "/dev/" + path.split("/")[-2]
    raise SystemExit(f"agent: no virtio port named {name}")


class Services:
    """bluetoothd and btvirt, with their logs in the run folder."""

    def __init__(self, run):
        self.logs = os.path.join(run, "guest")
        self.bluetoothd = None
        self.btvirt = None
        self.starts = 0

    def start(self, args):
        if self.btvirt is None:
            out = open(os.path.join(self.logs, "btvirt.log"), "w")
            self.btvirt = subprocess.Popen(["btvirt", f"-l{CONTROLLERS}"], stdout=out, stderr=subprocess.STDOUT,
                                           stdin=subprocess.DEVNULL)
            self.wait_for_controllers()
        self.starts += 1
        out = open(os.path.join(self.logs, f"bluetoothd-{self.starts}.log"), "w")
        config = os.path.join(os.path.dirname(os.path.abspath(__file__)), "main.conf")
        self.bluetoothd = subprocess.Popen([BLUETOOTHD, "-n", "-d", "-f", config, *args], stdout=out,
                                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        return self.wait_for_adapters()

    def wait_for_controllers(self):
        """Until the kernel has set every controller up. On a loaded machine a controller's setup can miss
        the kernel's ten seconds for an HCI command; it is brought up again, which runs the setup again."""
        deadline = time.monotonic() + SERVICE_GUARD
        retried = {}
        while time.monotonic() < deadline:
            if self.btvirt.poll() is not None:
                raise RuntimeError(f"btvirt ended with status {self.btvirt.returncode}")
            names = sorted(os.listdir("/sys/class/bluetooth")) if os.path.isdir("/sys/class/bluetooth") else []
            ready = []
            for name in names:
                out = subprocess.run(["hciconfig", name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True).stdout
                if "BD Address: 00:00:00:00:00:00" not in out and "BD Address:" in out:
                    ready.append(name)
                elif "DOWN" in out and time.monotonic() - retried.get(name, time.monotonic()) > 15:
                    log("bringing", name, "up again")
                    subprocess.run(["hciconfig", name, "up"], stderr=subprocess.DEVNULL)
                    retried[name] = time.monotonic()
                retried.setdefault(name, time.monotonic())
            if len(ready) >= CONTROLLERS:
                return
            time.sleep(0.1)
        raise RuntimeError(f"the kernel did not set {CONTROLLERS} controllers up in {SERVICE_GUARD} s")

    def stop_bluetoothd(self):
        if self.bluetoothd is not None:
            self.bluetoothd.terminate()
            try:
                self.bluetoothd.wait(20)
            except subprocess.TimeoutExpired:
                self.bluetoothd.kill()
                self.bluetoothd.wait()
            self.bluetoothd = None
        # A fresh bluetoothd starts from no pairings and no attribute cache.
        for entry in glob.glob("/var/lib/bluetooth/*"):
            shutil.rmtree(entry, ignore_errors=True)

    def stop(self):
        self.stop_bluetoothd()
        if self.btvirt is not None:
            self.btvirt.terminate()
            self.btvirt.wait()
            self.btvirt = None

    def wait_for_adapters(self):
        import dbus
        deadline = time.monotonic() + SERVICE_GUARD
        while time.monotonic() < deadline:
            if self.bluetoothd.poll() is not None:
                raise RuntimeError(f"bluetoothd ended with status {self.bluetoothd.returncode}")
            try:
                bus = dbus.SystemBus()
                manager = dbus.Interface(bus.get_object("org.bluez", "/"), "org.freedesktop.DBus.ObjectManager")
                adapters = {str(path): props["org.bluez.Adapter1"]
                            for path, props in manager.GetManagedObjects().items() if "org.bluez.Adapter1" in props}
                bus.close()
                if len(adapters) >= CONTROLLERS and all(bool(a["Powered"]) for a in adapters.values()):
                    return [{"path": path, "address": str(a["Address"])} for path, a in sorted(adapters.items())]
            except dbus.DBusException:
                pass
            time.sleep(0.05)
        raise RuntimeError(f"bluetoothd did not list {CONTROLLERS} powered controllers in {SERVICE_GUARD} s")


class BusRelay:
    """Each channel the host opens over the port is one connection to the system bus's socket (the frames
    are bus_frames'). File descriptors do not cross the port."""

    def __init__(self, port):
        self.fd = os.open(port, os.O_RDWR)
        self.lock = threading.Lock()
        self.sockets = {}

    def send(self, channel, kind, data=b""):
        message = bus_frames.frame(channel, kind, data)
        with self.lock:
            while message:
                message = message[os.write(self.fd, message):]

    def pump(self, channel, sock):
        bus_frames.forward(sock, lambda data: self.send(channel, bus_frames.DATA, data))
        if self.sockets.pop(channel, None) is not None:
            self.send(channel, bus_frames.CLOSE)
        sock.close()

    def serve(self):
        reader = bus_frames.Reader()
        while True:
            chunk = os.read(self.fd, 65536)
            if not chunk:
                # No host on the port (yet, or any more).
                time.sleep(0.05)
                continue
            for channel, kind, data in reader.feed(chunk):
                if kind == bus_frames.OPEN:
                    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    sock.connect("/run/dbus/system_bus_socket")
                    self.sockets[channel] = sock
                    threading.Thread(target=self.pump, args=(channel, sock), daemon=True).start()
                    continue
                sock = self.sockets.get(channel) if kind == bus_frames.DATA else self.sockets.pop(channel, None)
                if sock is None:
                    continue
                # A connection the bus closed meanwhile ends in its pump.
                try:
                    if kind == bus_frames.DATA:
                        sock.sendall(data)
                    else:
                        sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


class Agent:
    def __init__(self, run, port):
        self.fd = os.open(port, os.O_RDWR)
        self.write_lock = threading.Lock()
        self.runs = {}
        self.runs_lock = threading.Lock()
        self.services = Services(run)
        self.ready = threading.Event()
        self.adapters = []
        self.failure = None

    def send(self, message):
        data = (json.dumps(message) + "\n").encode()
        with self.write_lock:
            while data:
                data = data[os.write(self.fd, data):]

    def start_services(self):
        try:
            self.adapters = self.services.start([])
            log("adapters", self.adapters)
        except Exception as error:  # the host hears why instead of waiting
            self.failure = str(error)
            log("services failed:", error)
        self.ready.set()

    def serve(self):
        threading.Thread(target=self.start_services, daemon=True).start()
        pending = b""
        while True:
            chunk = os.read(self.fd, 65536)
            if not chunk:
                # The host is not connected yet, or went away; the port reads empty until it comes back.
                time.sleep(0.05)
                continue
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if not line.strip():
                    continue
                request = json.loads(line)
                if request.get("op") == "shutdown":
                    self.shutdown(request["id"])
                    return
                threading.Thread(target=self.handle, args=(request,), daemon=True).start()

    def handle(self, request):
        rid = request.get("id")
        try:
            op = request["op"]
            if op == "hello":
                self.ready.wait()
                if self.failure:
                    self.send({"id": rid, "error": self.failure})
                else:
                    self.send({"id": rid, "ready": {"adapters": self.adapters}})
            elif op == "run":
                self.run(rid, request)
            elif op == "kill":
                self.kill(request["target"])
                self.send({"id": rid, "exit": 0})
            elif op == "bluetoothd":
                self.services.stop_bluetoothd()
                self.adapters = self.services.start(request.get("args", []))
                self.send({"id": rid, "exit": 0})
            else:
                self.send({"id": rid, "error": f"unknown op {op}"})
        except Exception as error:
            log("request", rid, "failed:", error)
            self.send({"id": rid, "error": str(error)})

    def run(self, rid, request):
        env = dict(os.environ)
        env.update(request.get("env", {}))
        process = subprocess.Popen(request["argv"], cwd=request.get("cwd") or "/", env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        with self.runs_lock:
            self.runs[rid] = process
        while True:
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk:
                break
            self.send({"id": rid, "out": chunk.decode(errors="replace")})
        status = process.wait()
        with self.runs_lock:
            self.runs.pop(rid, None)
        self.send({"id": rid, "exit": status})

    def kill(self, target):
        with self.runs_lock:
            process = self.runs.get(target)
        if process is None:
            return
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                return
            try:
                process.wait(10)
                return
            except subprocess.TimeoutExpired:
                pass

    def shutdown(self, rid):
        with self.runs_lock:
            targets = list(self.runs)
        for target in targets:
            self.kill(target)
        self.services.stop()
        os.sync()
        self.send({"id": rid, "exit": 0})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    args = parser.parse_args()
    threading.Thread(target=BusRelay(port_path("rig.bus")).serve, daemon=True).start()
    Agent(args.run, port_path()).serve()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The real-BlueZ rig: a QEMU guest whose userland is this machine's own (read-only over 9p), with the
Debian kernel's Bluetooth core, bluetoothd and three controllers emulated by btvirt, and Tessaly's
programs run inside it.

    rig.py [--groups contract,cli,...] [EXTRA ARGUMENTS FOR EACH GROUP]
    rig.py -- COMMAND...        boots the guest and runs one command in it

Everything it makes lives under the build folder (build/realbluez, or $TESSALY_RIG_DIR): the kernel
package (fetched with apt-get download, unpacked, never installed), the initramfs, and run/ with the
guest's logs. Every wait is bounded; on any failure, Ctrl+C or SIGTERM the guest is stopped and
nothing is left running.

As a library: `with Rig.boot() as rig: rig.run([...])`.
"""
import argparse
import contextlib
import ctypes
import gzip
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bus_frames  # noqa: E402
ROOT = os.path.dirname(os.path.dirname(HERE))
# The modules the initramfs needs to reach the host's root and the agent's port.
INITRAMFS_MODULES = ["virtio_pci", "9pnet_virtio", "9p", "overlay", "virtio_console"]
# Hang guards: far beyond what a loaded machine without KVM needs.
BOOT_GUARD = 300
# A guest answers its first hello within seconds, and within a minute on a loaded machine.
HELLO_GUARD = 180
KVM_PROBE_GUARD = 20
SHUTDOWN_GUARD = 60


class RigError(Exception):
    pass


def say(*words):
    print("real-bluez:", *words, flush=True)


def build_dir():
    return os.environ.get("TESSALY_RIG_DIR") or os.path.join(ROOT, "build", "realbluez")


def check_output(argv, **kwargs):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, text=True, **kwargs).stdout


# ---- the guest image -------------------------------------------------------------------------------

def kernel_package():
    """The package linux-image-amd64 depends on (linux-image-6.1.0-N-amd64)."""
    def ask():
        out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        for line in out.splitlines():
            words = line.split()
            if len(words) == 2 and words[0] == "Depends:" and words[1].startswith("linux-image-"):
                return words[1]
        return None
    package = ask()
    if package is None:
        say("apt-cache knows no kernel package; running apt-get update once")
        subprocess.run(["apt-get", "update", "-qq"], check=True)
        package = ask()
    if package is None:
        raise RigError("apt-cache depends linux-image-amd64 names no kernel package")
    return package


def prepare_kernel(cache):
    """Downloads and unpacks the kernel package into the cache; answers (kernel folder, version)."""
    package = kernel_package()
    version = package[len("linux-image-"):]
    folder = os.path.join(cache, "kernel-" + version)
    stamp = os.path.join(folder, ".unpacked")
    if os.path.exists(stamp):
        return folder, version
    downloads = os.path.join(cache, "downloads")
    os.makedirs(downloads, exist_ok=True)
    debs = [name for name in os.listdir(downloads) if name.startswith(package + "_") and name.endswith(".deb")]
    if not debs:
        say("downloading", package)
        fetched = subprocess.run(["apt-get", "download", "-qq", package], cwd=downloads, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        if fetched.returncode != 0:
            raise RigError(f"apt-get download {package} failed:\n{fetched.stdout}")
        debs = [name for name in os.listdir(downloads) if name.startswith(package + "_") and name.endswith(".deb")]
    if not debs:
        raise RigError(f"apt-get download {package} left no package in {downloads}")
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run(["dpkg", "-x", os.path.join(downloads, sorted(debs)[-1]), folder], check=True)
    # The package ships no modules.dep: its postinst would make it.
    subprocess.run(["depmod", "-b", folder, version], check=True)
    open(stamp, "w").close()
    return folder, version


def build_initramfs(cache, kernel, version):
    """busybox-static, the modules INITRAMFS_MODULES need, and guest/init; rebuilt when an input changes."""
    busybox = shutil.which("busybox")
    init = os.path.join(HERE, "guest", "init")
    modules = []
    for module in INITRAMFS_MODULES:
        out = check_output(["modprobe", "-d", kernel, "-S", version, "--show-depends", module])
        for line in out.splitlines():
            words = line.split()
            if words and words[0] == "insmod" and words[1] not in modules:
                modules.append(words[1])
    digest = hashlib.sha256()
    for path in [busybox, init, *modules]:
        with open(path, "rb") as f:
            digest.update(path.encode() + b"\0" + f.read())
    image = os.path.join(cache, f"initramfs-{digest.hexdigest()[:16]}.cpio.gz")
    if os.path.exists(image):
        return image
    for old in os.listdir(cache):
        if old.startswith("initramfs-"):
            os.remove(os.path.join(cache, old))
    with tempfile.TemporaryDirectory(dir=cache) as staging:
        for sub in ("bin", "dev", "proc", "sys", "newroot", "lib/modules"):
            os.makedirs(os.path.join(staging, sub))
        shutil.copy(busybox, os.path.join(staging, "bin", "busybox"))
        shutil.copy(init, os.path.join(staging, "init"))
        with open(os.path.join(staging, "modules.list"), "w") as listing:
            for module in modules:
                shutil.copy(module, os.path.join(staging, "lib", "modules", os.path.basename(module)))
                listing.write(os.path.basename(module) + "\n")
        files = check_output(["find", "."], cwd=staging)
        archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=staging, input=files.encode(),
                                 stdout=subprocess.PIPE, check=True).stdout
    with gzip.open(image + ".part", "wb", compresslevel=1) as out:
        out.write(archive)
    os.replace(image + ".part", image)
    return image


# ---- the machine -----------------------------------------------------------------------------------

def kvm_verdict():
    """'kvm' where KVM may boot a normal kernel, 'tcg' where it cannot, with the reason."""
    forced = os.environ.get("TESSALY_RIG_ACCEL")
    if forced in ("kvm", "tcg"):
        return forced, "TESSALY_RIG_ACCEL"
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return "tcg", "no usable /dev/kvm"
    # A paravirtualised host's KVM (kvm_pvm) opens VMs but runs no normal kernel.
    if os.path.exists("/sys/module/kvm_pvm"):
        return "tcg", "/dev/kvm is kvm_pvm's, which boots no normal kernel"
    return "kvm", "/dev/kvm"


def die_with_parent():
    # QEMU goes when the rig goes, however the rig ends.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Machine:
    """One QEMU process and the socket of its agent port."""

    def __init__(self, accel, kernel, version, initramfs, run):
        self.run_dir = run
        self.console = os.path.join(run, "console.log")
        # A Unix socket's path has room for 107 bytes; a deep build folder gets a private short one.
        socket_dir = run if len(run) < 90 else tempfile.mkdtemp(prefix="rig-")
        self.socket_dir = None if socket_dir == run else socket_dir
        self.socket_path = os.path.join(socket_dir, "agent.sock")
        self.bus_port_path = os.path.join(socket_dir, "bus-port.sock")
        self.bus_path = os.path.join(socket_dir, "bus.sock")
        cpus = max(1, min(4, os.cpu_count() or 1))
        accel_args = ["-accel", "kvm", "-cpu", "host"] if accel == "kvm" else \
            ["-accel", "tcg,thread=multi", "-cpu", "max"]
        append = " ".join([
            "console=ttyS0", "panic=-1", "quiet",
            f"rig.run={run}", f"rig.kdir={kernel}", f"rig.start={os.path.join(HERE, 'guest', 'start.sh')}",
        ])
        self.argv = [
            "qemu-system-x86_64", *accel_args, "-m", "2G", "-smp", str(cpus),
            "-display", "none", "-no-reboot", "-nic", "none", "-monitor", "none",
            "-kernel", os.path.join(kernel, "boot", "vmlinuz-" + version), "-initrd", initramfs,
            "-append", append,
            "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
            "-virtfs", f"local,path={run},mount_tag=rigrun,security_model=none,multidevs=remap",
            "-serial", f"file:{self.console}",
            "-device", "virtio-serial-pci",
            "-chardev", f"socket,id=agent,path={self.socket_path},server=on,wait=off",
            "-device", "virtserialport,chardev=agent,name=rig.ctl",
            "-chardev", f"socket,id=bus,path={self.bus_port_path},server=on,wait=off",
            "-device", "virtserialport,chardev=bus,name=rig.bus",
        ]
        self.process = None

    def start(self):
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.socket_path)
        log = open(os.path.join(self.run_dir, "qemu.log"), "w")
        self.process = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                        preexec_fn=die_with_parent)

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def console_text(self):
        with contextlib.suppress(FileNotFoundError), open(self.console, errors="replace") as f:
            return f.read()
        return ""

    def wait_for(self, condition, guard, what):
        deadline = time.monotonic() + guard
        while not condition():
            if not self.alive():
                raise RigError(f"QEMU ended (status {self.process.returncode}) before {what}; "
                               f"see {self.run_dir}/qemu.log and console.log")
            if time.monotonic() > deadline:
                raise RigError(f"no {what} within {guard} s")
            time.sleep(0.05)

    def connect(self):
        self.wait_for(lambda: os.path.exists(self.socket_path), BOOT_GUARD, "agent socket")
        channel = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        channel.connect(self.socket_path)
        return channel

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(SHUTDOWN_GUARD)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.socket_dir:
            shutil.rmtree(self.socket_dir, ignore_errors=True)


# ---- the guest's system bus on this machine ----------------------------------------------------------

class BusRelay:
    """The guest's system bus as a Unix socket here: each connection to it is a connection to the guest's
    bus, multiplexed over the virtio-serial port rig.bus in bus_frames' frames. The guest's bus takes this
    side's EXTERNAL authentication as the agent's (root); file descriptors do not cross, so a program on this
    side gets no acquired sockets."""

    def __init__(self, machine):
        self.port = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.port.connect(machine.bus_port_path)
        with contextlib.suppress(FileNotFoundError):
            os.remove(machine.bus_path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(machine.bus_path)
        self.listener.listen(16)
        self.address = "unix:path=" + machine.bus_path
        self.lock = threading.Lock()
        self.clients = {}
        self.next_channel = 0
        threading.Thread(target=self.accept, daemon=True).start()
        threading.Thread(target=self.read_port, daemon=True).start()

    def send(self, channel, kind, data=b""):
        with self.lock:
            self.port.sendall(bus_frames.frame(channel, kind, data))

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.next_channel += 1
                channel = self.next_channel
                self.clients[channel] = client
            self.send(channel, bus_frames.OPEN)
            threading.Thread(target=self.pump, args=(channel, client), daemon=True).start()

    def pump(self, channel, client):
        with contextlib.suppress(OSError):
            bus_frames.forward(client, lambda data: self.send(channel, bus_frames.DATA, data))
        with self.lock:
            known = self.clients.pop(channel, None) is not None
        if known:
            with contextlib.suppress(OSError):
                self.send(channel, bus_frames.CLOSE)
        client.close()

    def read_port(self):
        reader = bus_frames.Reader()
        while True:
            try:
                chunk = self.port.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            for channel, kind, data in reader.feed(chunk):
                with self.lock:
                    client = self.clients.get(channel) if kind == bus_frames.DATA else self.clients.pop(channel, None)
                if client is None:
                    continue
                with contextlib.suppress(OSError):
                    if kind == bus_frames.DATA:
                        client.sendall(data)
                    else:
                        client.shutdown(socket.SHUT_RDWR)

    def close(self):
        self.listener.close()
        self.port.close()


# ---- the agent's channel ---------------------------------------------------------------------------

class Channel:
    """Requests to the guest's agent and their answers, matched by id."""

    def __init__(self, sock, machine):
        self.sock = sock
        self.machine = machine
        self.lock = threading.Lock()
        self.next_id = 0
        self.answers = {}
        self.cond = threading.Condition()
        self.closed = False
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        pending = b""
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                pending += chunk
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    message = json.loads(line)
                    with self.cond:
                        self.answers.setdefault(message.get("id"), []).append(message)
                        self.cond.notify_all()
        except OSError:
            pass
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def send(self, request):
        with self.lock:
            self.next_id += 1
            request = dict(request, id=self.next_id)
            self.sock.sendall((json.dumps(request) + "\n").encode())
            return self.next_id

    def messages(self, rid, guard):
        """Yields the answers to request rid until its last one (exit, error or ready)."""
        deadline = time.monotonic() + guard
        while True:
            with self.cond:
                while not self.answers.get(rid):
                    if self.closed:
                        raise RigError("the guest's agent went away")
                    if not self.machine.alive():
                        raise RigError(f"QEMU ended (status {self.machine.process.returncode})")
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise TimeoutError(rid)
                    self.cond.wait(min(left, 0.5))
                message = self.answers[rid].pop(0)
            yield message
            if "out" not in message:
                with self.cond:
                    self.answers.pop(rid, None)
                return


class Rig:
    """A booted guest: run commands in it, restart its bluetoothd, stop it."""

    def __init__(self, machine, channel, adapters, accel):
        self.machine = machine
        self.channel = channel
        self.adapters = adapters
        self.accel = accel
        self.relay = None

    def bus_address(self):
        """A D-Bus address of the guest's system bus for programs on this machine."""
        if self.relay is None:
            self.relay = BusRelay(self.machine)
        return self.relay.address

    def spawn(self, argv, ready, env=None, guard=BOOT_GUARD):
        """Starts argv in the guest and answers its run's id once its output holds `ready`; its output goes
        on to this process's own. End it with end()."""
        rid = self.channel.send({"op": "run", "argv": argv, "env": env or {}, "cwd": ROOT})
        seen = threading.Event()
        text = []

        def drain():
            with contextlib.suppress(RigError, TimeoutError):
                for message in self.channel.messages(rid, 24 * 3600):
                    if "out" in message:
                        text.append(message["out"])
                        sys.stdout.write(message["out"])
                        sys.stdout.flush()
                        if ready in "".join(text):
                            seen.set()
            seen.set()
        threading.Thread(target=drain, daemon=True).start()
        if not seen.wait(guard) or ready not in "".join(text):
            self.end(rid)
            raise RigError(f"{argv[0]} never printed {ready!r}")
        return rid, "".join(text)

    def end(self, rid):
        self.request({"op": "kill", "target": rid})

    @classmethod
    @contextlib.contextmanager
    def boot(cls):
        base = build_dir()
        cache = os.path.join(base, "cache")
        run = os.path.join(base, "run")
        os.makedirs(cache, exist_ok=True)
        shutil.rmtree(run, ignore_errors=True)
        os.makedirs(os.path.join(run, "guest"))
        started = time.monotonic()
        kernel, version = prepare_kernel(cache)
        initramfs = build_initramfs(cache, kernel, version)
        accel, reason = kvm_verdict()
        machine = None
        try:
            for attempt in (1, 2):
                if accel == "kvm":
                    machine = cls.start_machine("kvm", kernel, version, initramfs, run, probe=True)
                    if machine is None:
                        accel, reason = "tcg", f"KVM showed no sign of the guest's init within {KVM_PROBE_GUARD} s"
                if machine is None:
                    machine = cls.start_machine("tcg", kernel, version, initramfs, run, probe=False)
                say(f"booting with {accel.upper()} ({reason})")
                channel = Channel(machine.connect(), machine)
                rid = channel.send({"op": "hello"})
                try:
                    answer = next(channel.messages(rid, HELLO_GUARD))
                except TimeoutError:
                    answer = {"error": f"no answer within {HELLO_GUARD} s"}
                if "error" not in answer:
                    break
                # A machine so loaded that the guest's controllers missed their setup, or whose kernel never
                # came up (TCG on a host with every core busy has left a guest CPU in a soft lockup from its
                # first seconds), gets one more boot.
                cls.print_tails(run)
                machine.stop()
                machine = None
                if attempt == 2:
                    raise RigError("the guest's services did not start: " + answer["error"])
                say("the guest's services did not start (" + answer["error"] + "); booting again")
            rig = cls(machine, channel, answer["ready"]["adapters"], accel)
            say(f"guest ready in {time.monotonic() - started:.1f} s: "
                + ", ".join(f"{a['path'].rsplit('/', 1)[1]} {a['address']}" for a in rig.adapters))
            yield rig
            rig.shutdown()
        except BaseException:
            if machine is not None:
                cls.print_tails(run)
            raise
        finally:
            if machine is not None:
                machine.stop()

    @staticmethod
    def start_machine(accel, kernel, version, initramfs, run, probe):
        machine = Machine(accel, kernel, version, initramfs, run)
        machine.start()
        if not probe:
            return machine
        try:
            machine.wait_for(lambda: "rig-init: up" in machine.console_text(), KVM_PROBE_GUARD, "init under KVM")
            return machine
        except RigError:
            machine.stop()
            return None

    @staticmethod
    def print_tails(run):
        for name in ("console.log", "guest/agent.log", "guest/bluetoothd-1.log", "guest/btvirt.log"):
            path = os.path.join(run, name)
            with contextlib.suppress(FileNotFoundError), open(path, errors="replace") as f:
                lines = f.read().splitlines()[-30:]
                if lines:
                    print(f"---- {name} (last lines)", *lines, sep="\n", file=sys.stderr)

    def run(self, argv, env=None, cwd=ROOT, guard=600, echo=True):
        """Runs argv in the guest; answers (exit status, output). A run past `guard` seconds is ended."""
        rid = self.channel.send({"op": "run", "argv": argv, "env": env or {}, "cwd": cwd})
        output = []
        try:
            for message in self.channel.messages(rid, guard):
                if "out" in message:
                    output.append(message["out"])
                    if echo:
                        sys.stdout.write(message["out"])
                        sys.stdout.flush()
                elif "error" in message:
                    raise RigError(f"{argv[0]}: {message['error']}")
                else:
                    return message["exit"], "".join(output)
        except TimeoutError:
            self.request({"op": "kill", "target": rid})
            raise RigError(f"{' '.join(argv)} ran past its {guard} s guard and was ended")

    def request(self, request, guard=BOOT_GUARD):
        rid = self.channel.send(request)
        for message in self.channel.messages(rid, guard):
            if "error" in message:
                raise RigError(f"{request['op']}: {message['error']}")
        return True

    def restart_bluetoothd(self, args=()):
        self.request({"op": "bluetoothd", "args": list(args)})

    def shutdown(self):
        if self.relay is not None:
            self.relay.close()
        with contextlib.suppress(RigError, TimeoutError):
            self.request({"op": "shutdown"}, guard=SHUTDOWN_GUARD)


# ---- the groups ------------------------------------------------------------------------------------

def build_path(*parts):
    return os.path.join(os.environ.get("TESSALY_BUILD_DIR") or os.path.join(ROOT, "build"), *parts)


def gtest_group(name, executable):
    def run(rig, extra):
        report = os.path.join(rig.machine.run_dir, f"{name}.xml")
        return rig.run([build_path(*executable), f"--gtest_output=xml:{report}", *extra])
    return run


# Both controllers forget each other, as two devices that never met: what the groups before left in
# bluetoothd (a name, a pairing, an attribute cache) is not the window's to find.
PART = """
import dbus
bus = dbus.SystemBus()
def address(adapter):
    return bus.get_object("org.bluez", "/org/bluez/" + adapter).Get(
        "org.bluez.Adapter1", "Address", dbus_interface="org.freedesktop.DBus.Properties")
for one, other in (("hci0", "hci1"), ("hci1", "hci0")):
    path = "/org/bluez/%s/dev_%s" % (one, address(other).replace(":", "_"))
    try:
        bus.get_object("org.bluez", "/org/bluez/" + one).RemoveDevice(
            dbus.ObjectPath(path), dbus_interface="org.bluez.Adapter1")
    except dbus.exceptions.DBusException as error:
        if error.get_dbus_name() != "org.bluez.Error.DoesNotExist":
            raise
"""


def window_group(rig, extra):
    """The window on this machine with its BlueZ central on the guest's bluetoothd, through the bus relay: the
    end-to-end harness drives it (tests/realbluez/window.test.mjs), a test peripheral in the guest serves it."""
    spec = {"adapter": "hci1", "name": "Pulse",
            "tick": {"char": "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3", "every_ms": 250},
            "services": [{"uuid": "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3", "characteristics": [
                {"uuid": "a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3", "flags": ["read"], "value": "68656c6c6f"},
                {"uuid": "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3", "flags": ["read", "notify"],
                 "value": "00000000"}]}]}
    status, _ = rig.run(["/usr/bin/python3", "-c", PART])
    if status != 0:
        return status, ""
    # The peripheral serves until its stdin ends: a pipe that never does, ended with the run.
    rid, text = rig.spawn(["bash", "-c", 'sleep infinity | exec /usr/bin/python3 "$0" "$1"',
                           os.path.join(HERE, "peripheral.py"), json.dumps(spec)], '"ready"')
    address = json.loads(text[text.index('{"ready"'):].splitlines()[0])["ready"]["address"]
    env = dict(os.environ, TESSALY_RIG_BUS=rig.bus_address(), TESSALY_RIG_PERIPHERAL=address,
               TESSALY_E2E_APP=build_path("apps", "tessaly", "tessaly-dev"))
    try:
        report = os.path.join(rig.machine.run_dir, "window.xml")
        status = subprocess.run(["node", "--test", "--test-concurrency=1", "--test-timeout=600000",
                                 "--test-reporter=spec", "--test-reporter-destination=stdout",
                                 "--test-reporter=junit", f"--test-reporter-destination={report}",
                                 *[arg for arg in extra if not arg.startswith("--gtest")],
                                 os.path.join(HERE, "window.test.mjs")], cwd=ROOT, env=env).returncode
    finally:
        rig.end(rid)
    return status, ""


# Each group is one program run in the guest, or beside it: (name, how).
GROUPS = {
    "contract": gtest_group("contract", ["tests", "realbluez", "realbluez_contract_test"]),
    "manager": gtest_group("manager", ["tests", "realbluez", "realbluez_manager_test"]),
    "cli": gtest_group("cli", ["tests", "realbluez", "realbluez_cli_test"]),
    "serve": gtest_group("serve", ["tests", "realbluez", "realbluez_server_test"]),
    "window": window_group,
}
# The groups a plain run (and make test) takes.
DEFAULT_GROUPS = ["contract", "manager", "cli", "serve", "window"]


def main():
    parser = argparse.ArgumentParser(description="Runs Tessaly's real-BlueZ groups in a QEMU guest.")
    parser.add_argument("--groups", default=",".join(DEFAULT_GROUPS), help="comma-separated, of: " + ", ".join(GROUPS))
    parser.add_argument("command", nargs="*", help="a command to run in the guest instead of the groups "
                                                   "(after --); with groups, extra arguments for each")
    # Options the rig does not know (--gtest_filter=...) go to each group.
    args, extra = parser.parse_known_args()
    groups = [g for g in args.groups.split(",") if g]
    unknown = [g for g in groups if g not in GROUPS]
    if unknown:
        parser.error("unknown group " + ", ".join(unknown))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    started = time.monotonic()
    try:
        with Rig.boot() as rig:
            booted = time.monotonic()
            if args.command and not extra and args.groups == parser.get_default("groups"):
                status, _ = rig.run(args.command)
                return status
            failed = []
            times = [f"boot {booted - started:.0f} s"]
            for group in groups:
                say(f"== {group}")
                began = time.monotonic()
                status, _ = GROUPS[group](rig, extra + args.command)
                times.append(f"{group} {time.monotonic() - began:.0f} s")
                if status != 0:
                    failed.append(group)
            say(f"run time ({rig.accel.upper()}): " + ", ".join(times)
                + f"; {time.monotonic() - started:.0f} s in all")
            if failed:
                say("failed: " + ", ".join(failed) + f" (guest logs in {rig.machine.run_dir})")
                return 1
            return 0
    except RigError as error:
        say("error:", error)
        return 1
    except KeyboardInterrupt:
        say("interrupted; the guest is stopped")
        return 130


if __name__ == "__main__":
    sys.exit(main())

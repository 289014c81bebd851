#!/usr/bin/python3
"""Notifications per second from a real peripheral through bluetoothd, in the real-BlueZ rig's guest
(bench/realbluez_notify.sh boots it): a test peripheral on hci1 notifies a counter as fast as it can
while subscribed; each receiver on hci0 takes the same number of notifications in turn, in the same
run: tessaly-cli notify --json over value changes (PropertiesChanged), tessaly-cli --acquire-notify
(AcquireNotify's socket), and bluetoothctl's own notify. Rates are counted from each receiver's first
notification to its last, as its lines reach this script; a gap in the counter is a notification lost,
a counter below the one before came out of order (bluetoothd sends over several ATT bearers, EATT).

    realbluez_notify.py TESSALY_CLI [COUNT]
"""
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PERIPHERAL = os.path.join(os.path.dirname(HERE), "tests", "realbluez", "peripheral.py")
SERVICE = "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3"
COUNTER = "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3"
# Tessaly is to take notifications at least this share of bluetoothctl's rate.
GOAL = 0.9
# Hang guards only.
GUARD = 300


def say(*words):
    print("realbluez_notify:", *words, file=sys.stderr, flush=True)


def plain(line):
    """bluetoothctl's line without its colours and prompt markers."""
    return re.sub(r"\x1b\[[0-9;]*[A-Za-z]|[\x01\x02\r]", "", line)


def counter_of(hex_text):
    return int.from_bytes(bytes.fromhex(hex_text)[:4], "little")


class Measure:
    def __init__(self, name):
        self.name, self.times, self.counters = name, [], []

    def take(self, counter):
        self.times.append(time.monotonic())
        self.counters.append(counter)

    def rate(self):
        span = self.times[-1] - self.times[0]
        return (len(self.times) - 1) / span if span > 0 else 0.0

    def lost(self):
        return (max(self.counters) - min(self.counters) + 1) - len(set(self.counters))

    def out_of_order(self):
        return sum(later < earlier for earlier, later in zip(self.counters, self.counters[1:]))


def tessaly(cli, address, count, acquire):
    measure = Measure("tessaly-cli --acquire-notify" if acquire else "tessaly-cli (value changes)")
    say(measure.name)
    argv = [cli, "--json", *(["--acquire-notify"] if acquire else []), "notify", address, COUNTER,
            "--count", str(count)]
    with subprocess.Popen(argv, stdout=subprocess.PIPE, text=True) as process:
        for line in process.stdout:
            measure.take(counter_of(json.loads(line)["value"]))
        if process.wait(GUARD) != 0:
            raise SystemExit(f"{' '.join(argv)} failed with status {process.returncode}")
    return measure


def object_path(uuid, address):
    out = subprocess.run(["busctl", "tree", "--list", "org.bluez"], stdout=subprocess.PIPE, text=True).stdout
    device = "/org/bluez/hci0/dev_" + address.replace(":", "_")
    for path in out.split():
        if not re.fullmatch(re.escape(device) + r"/service[0-9a-f]{4}/char[0-9a-f]{4}", path):
            continue
        got = subprocess.run(["busctl", "get-property", "org.bluez", path, "org.bluez.GattCharacteristic1",
                              "UUID"], stdout=subprocess.PIPE, text=True).stdout
        if uuid in got:
            return path
    raise SystemExit(f"bluetoothd exports no characteristic {uuid} of {address}")


def discover(address):
    """hci0 hears the peripheral (a discovery of this script's own), so that every receiver finds it listed."""
    import dbus
    bus = dbus.SystemBus()
    adapter = dbus.Interface(bus.get_object("org.bluez", "/org/bluez/hci0"), "org.bluez.Adapter1")
    objects = dbus.Interface(bus.get_object("org.bluez", "/"), "org.freedesktop.DBus.ObjectManager")
    device = "/org/bluez/hci0/dev_" + address.replace(":", "_")
    adapter.SetDiscoveryFilter(dbus.Dictionary({"Transport": dbus.String("le", variant_level=1)}, signature="sv"))
    adapter.StartDiscovery()
    deadline = time.monotonic() + GUARD
    while dbus.ObjectPath(device) not in objects.GetManagedObjects():
        if time.monotonic() > deadline:
            raise SystemExit(f"hci0 never heard {address}")
        time.sleep(0.05)
    adapter.StopDiscovery()


def bluetoothctl(address, count):
    """bluetoothctl connects, selects the characteristic and turns notify on; each "Value:" it prints is one."""
    measure = Measure("bluetoothctl notify")
    process = subprocess.Popen(["bluetoothctl"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               bufsize=1)
    deadline = time.monotonic() + GUARD

    def send(command):
        process.stdin.write(command + "\n")
        process.stdin.flush()

    seen = []

    def until(pattern):
        for line in process.stdout:
            seen.append(plain(line).strip())
            if re.search(pattern, seen[-1]):
                return line
            if time.monotonic() > deadline:
                break
        raise SystemExit(f"bluetoothctl never printed {pattern!r}; its last lines:\n" + "\n".join(seen[-15:]))

    say("bluetoothctl connects")
    send(f"connect {address}")
    until(r"ServicesResolved: yes")
    path = object_path(COUNTER, address)
    say("bluetoothctl subscribes to", path)
    send("menu gatt")
    send(f"select-attribute {path}")
    send("notify on")
    value_line = re.compile(r"^\s*((?:[0-9a-f]{2} ){4})")
    waiting_value = False
    for line in process.stdout:
        line = plain(line)
        if "Value:" in line and path in line:
            waiting_value = True
            continue
        match = value_line.match(line)
        if waiting_value and match:
            measure.take(counter_of(match.group(1).replace(" ", "")))
            waiting_value = False
            if len(measure.times) >= count:
                break
        if time.monotonic() > deadline:
            raise SystemExit("bluetoothctl's notifications stopped; its last line: " + line)
    send("notify off")
    send("back")
    send(f"disconnect {address}")
    # The next receiver connects once the link is down.
    until(r"Connected: no")
    send("quit")
    process.stdin.close()
    process.wait(GUARD)
    return measure


def main():
    cli = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    spec = {"adapter": "hci1", "name": "Flood", "flood": {"char": COUNTER, "batch": 32},
            "services": [{"uuid": SERVICE, "characteristics": [
                {"uuid": COUNTER, "flags": ["read", "notify"], "value": "00000000"}]}]}
    peripheral = subprocess.Popen(["/usr/bin/python3", PERIPHERAL, json.dumps(spec)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
    address = json.loads(peripheral.stdout.readline())["ready"]["address"]
    try:
        say("hci0 listens for", address)
        discover(address)
        results = [bluetoothctl(address, count), tessaly(cli, address, count, False),
                   tessaly(cli, address, count, True)]
    finally:
        peripheral.stdin.write('{"op": "quit"}\n')
        peripheral.stdin.close()
        peripheral.wait(GUARD)
    reference = results[0].rate()
    load = os.getloadavg()[0]
    print(f"notifications of one peripheral through bluetoothd, {count} each "
          f"(guest load {load:.1f} on {os.cpu_count()} cores):")
    status = 0
    for measure in results:
        line = (f"  {measure.name:30} {measure.rate():6.0f}/s {measure.lost():5} lost "
                f"{measure.out_of_order():4} out of order")
        if measure is not results[0]:
            share = measure.rate() / reference if reference else 0.0
            passed = share >= GOAL
            status |= 0 if passed else 1
            line += f"  {share:4.0%} of bluetoothctl's, goal {GOAL:.0%}: {'PASS' if passed else 'MISSED'}"
        print(line, flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())

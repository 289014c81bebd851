#!/usr/bin/python3
"""A test peripheral: a GATT application and an advertisement registered with the guest's bluetoothd on
one controller (GattManager1, LEAdvertisingManager1), as a spec describes it, driven on stdin.

    peripheral.py SPEC_JSON

The spec: {"adapter": "hci1", "name": "Pulse" or null, "readvertise": seconds (0: never),
  "advertise": {"service_uuids": [...], "manufacturer_data": {"65535": "0102"}, "service_data": {uuid: hex},
                "appearance": n, "tx_power": true},
  "tick": {"char": u, "every_ms": 50} (a u32 counter notified all along),
  "services": [{"uuid": u, "primary": true, "characteristics": [
      {"uuid": u, "flags": ["read", "notify", ...], "value": hex,
       "descriptors": [{"uuid": u, "flags": ["read"], "value": hex}]}]}]}
bluetoothd adds each notifying characteristic's Client Characteristic Configuration itself.

Once registered it prints {"ready": {"address": "00:AA:01:01:00:01"}}; then each line on stdin is one
request, answered by one line on stdout:
  {"op": "notify", "char": u, "values": [hex, ...]}  each value sent as a notification (or indication)
  {"op": "writes", "char": u}      -> {"ok": [{"value": hex, "type": "request" | "command"}, ...]}, as far
                                      as bluetoothd has handed them over
  {"op": "set", "char": u, "value": hex}
  {"op": "services", "services": [...]}  the database replaced (bluetoothd tells the centrals: Service Changed)
  {"op": "disconnect"}             every link of the controller dropped from this side
  {"op": "advertise"}              the advertisement registered again, so that scanners hear it now
  {"op": "quit"}
btvirt's radio reports an advertiser to a scanner only when one of them (re)starts, so the advertisement
is registered again every `readvertise` seconds.
"""
import json
import socket
import sys
import threading

import dbus
import dbus.exceptions
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BLUEZ = "org.bluez"
GATT_SERVICE, GATT_CHARACTERISTIC, GATT_DESCRIPTOR = (
    "org.bluez.GattService1", "org.bluez.GattCharacteristic1", "org.bluez.GattDescriptor1")
PROPERTIES, OBJECT_MANAGER = "org.freedesktop.DBus.Properties", "org.freedesktop.DBus.ObjectManager"


def full_uuid(text):
    text = text.lower()
    return f"0000{text}-0000-1000-8000-00805f9b34fb" if len(text) == 4 else text


def log(*words):
    print("peripheral:", *words, file=sys.stderr, flush=True)


class Failed(dbus.exceptions.DBusException):
    _dbus_error_name = "org.bluez.Error.Failed"


class Application(dbus.service.Object):
    def __init__(self, bus, path):
        self.path, self.services = path, []
        super().__init__(bus, path)

    @dbus.service.method(OBJECT_MANAGER, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        objects = {}
        for service in self.services:
            objects[service.path] = service.properties()
            for characteristic in service.characteristics:
                objects[characteristic.path] = characteristic.properties()
                for descriptor in characteristic.descriptors:
                    objects[descriptor.path] = descriptor.properties()
        return objects


class Service(dbus.service.Object):
    def __init__(self, bus, path, spec):
        self.path, self.uuid, self.primary, self.characteristics = path, full_uuid(spec["uuid"]), \
            spec.get("primary", True), []
        super().__init__(bus, path)

    def properties(self):
        return {GATT_SERVICE: {"UUID": self.uuid, "Primary": dbus.Boolean(self.primary),
                               "Characteristics": dbus.Array([c.path for c in self.characteristics], "o")}}


class Characteristic(dbus.service.Object):
    def __init__(self, bus, path, service, spec):
        self.path, self.service, self.uuid = path, service, full_uuid(spec["uuid"])
        self.flags = list(spec["flags"])
        self.value = bytes.fromhex(spec.get("value", ""))
        self.descriptors, self.writes = [], []
        # bluetoothd 5.66 tells a WriteValue nothing of the write's type; writes without response reach
        # a characteristic that offers AcquireWrite through the socket it hands over, the others WriteValue.
        self.command_sockets = []
        super().__init__(bus, path)

    def properties(self):
        properties = {
            "Service": dbus.ObjectPath(self.service.path), "UUID": self.uuid,
            "Flags": dbus.Array(self.flags, "s"),
            "Descriptors": dbus.Array([d.path for d in self.descriptors], "o")}
        if "write-without-response" in self.flags:
            properties["WriteAcquired"] = dbus.Boolean(False)
        return {GATT_CHARACTERISTIC: properties}

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="a{sv}", out_signature="hq")
    def AcquireWrite(self, options):
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        ours.setblocking(False)
        self.command_sockets.append(ours)
        GLib.io_add_watch(ours.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, self.on_command)
        fd = dbus.types.UnixFd(theirs.fileno())
        theirs.close()
        return fd, dbus.UInt16(int(options.get("mtu", 23)))

    def on_command(self, fd, condition):
        return self.take_commands(fd)

    def take_commands(self, only=None):
        """Records what waits in the command sockets; answers whether the socket `only` stays open."""
        open_ = True
        for sock in list(self.command_sockets):
            if only is not None and sock.fileno() != only:
                continue
            while True:
                try:
                    packet = sock.recv(1024)
                except BlockingIOError:
                    break
                if not packet:
                    self.command_sockets.remove(sock)
                    sock.close()
                    open_ = False
                    break
                self.value = packet
                self.writes.append({"value": packet.hex(), "type": "command"})
        return open_

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        offset = int(options.get("offset", 0))
        return dbus.Array(self.value[offset:], "y")

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="aya{sv}")
    def WriteValue(self, value, options):
        self.take_commands()
        self.value = bytes(value)
        self.writes.append({"value": self.value.hex(), "type": "request"})

    @dbus.service.method(GATT_CHARACTERISTIC)
    def StartNotify(self):
        pass

    @dbus.service.method(GATT_CHARACTERISTIC)
    def StopNotify(self):
        pass

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def send(self, value):
        # bluetoothd sends it to each central whose configuration asks for it.
        self.value = value
        self.PropertiesChanged(GATT_CHARACTERISTIC, {"Value": dbus.Array(value, "y")}, [])


class Descriptor(dbus.service.Object):
    def __init__(self, bus, path, characteristic, spec):
        self.path, self.characteristic, self.uuid = path, characteristic, full_uuid(spec["uuid"])
        self.flags = list(spec.get("flags", ["read"]))
        self.value = bytes.fromhex(spec.get("value", ""))
        super().__init__(bus, path)

    def properties(self):
        return {GATT_DESCRIPTOR: {"Characteristic": dbus.ObjectPath(self.characteristic.path), "UUID": self.uuid,
                                  "Flags": dbus.Array(self.flags, "s")}}

    @dbus.service.method(GATT_DESCRIPTOR, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        return dbus.Array(self.value, "y")


class Advertisement(dbus.service.Object):
    def __init__(self, bus, path, name, spec):
        self.path, self.name, self.spec = path, name, spec
        super().__init__(bus, path)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        properties = {"Type": "peripheral"}
        if self.name:
            properties["LocalName"] = self.name
        if self.spec.get("service_uuids"):
            properties["ServiceUUIDs"] = dbus.Array([full_uuid(u) for u in self.spec["service_uuids"]], "s")
        if self.spec.get("manufacturer_data"):
            properties["ManufacturerData"] = dbus.Dictionary(
                {dbus.UInt16(int(k)): dbus.Array(bytes.fromhex(v), "y")
                 for k, v in self.spec["manufacturer_data"].items()}, signature="qv")
        if self.spec.get("service_data"):
            properties["ServiceData"] = dbus.Dictionary(
                {full_uuid(k): dbus.Array(bytes.fromhex(v), "y") for k, v in self.spec["service_data"].items()},
                signature="sv")
        if "appearance" in self.spec:
            properties["Appearance"] = dbus.UInt16(self.spec["appearance"])
        if self.spec.get("tx_power"):
            properties["Includes"] = dbus.Array(["tx-power"], "s")
        return properties

    @dbus.service.method("org.bluez.LEAdvertisement1")
    def Release(self):
        pass


class Agent(dbus.service.Object):
    """The peripheral's side of a pairing: without input or output, so a pairing just works; it accepts."""
    INTERFACE = "org.bluez.Agent1"

    @dbus.service.method(INTERFACE)
    def Release(self):
        pass

    @dbus.service.method(INTERFACE, in_signature="ou")
    def RequestConfirmation(self, device, passkey):
        pass

    @dbus.service.method(INTERFACE, in_signature="o")
    def RequestAuthorization(self, device):
        pass

    @dbus.service.method(INTERFACE, in_signature="os")
    def AuthorizeService(self, device, uuid):
        pass

    @dbus.service.method(INTERFACE)
    def Cancel(self):
        pass


class Peripheral:
    def __init__(self, spec):
        self.spec = spec
        self.bus = dbus.SystemBus()
        self.adapter_path = "/org/bluez/" + spec.get("adapter", "hci1")
        adapter = self.bus.get_object(BLUEZ, self.adapter_path)
        self.gatt = dbus.Interface(adapter, "org.bluez.GattManager1")
        self.advertising = dbus.Interface(adapter, "org.bluez.LEAdvertisingManager1")
        self.address = str(dbus.Interface(adapter, PROPERTIES).Get("org.bluez.Adapter1", "Address"))
        self.generation = 0
        self.application = None
        self.build(spec["services"])
        self.advertisement = Advertisement(self.bus, "/tessaly/rig/advertisement", spec.get("name"),
                                           spec.get("advertise", {}))

    def build(self, services):
        """A new application object tree (a new generation of paths, so old objects never linger)."""
        self.generation += 1
        root = f"/tessaly/rig/app{self.generation}"
        self.application = Application(self.bus, root)
        self.characteristics = []
        for i, service_spec in enumerate(services):
            service = Service(self.bus, f"{root}/service{i}", service_spec)
            self.application.services.append(service)
            for j, characteristic_spec in enumerate(service_spec.get("characteristics", [])):
                characteristic = Characteristic(self.bus, f"{service.path}/char{j}", service, characteristic_spec)
                service.characteristics.append(characteristic)
                self.characteristics.append(characteristic)
                for k, descriptor_spec in enumerate(characteristic_spec.get("descriptors", [])):
                    characteristic.descriptors.append(
                        Descriptor(self.bus, f"{characteristic.path}/desc{k}", characteristic, descriptor_spec))

    def find(self, uuid):
        uuid = full_uuid(uuid)
        for characteristic in self.characteristics:
            if characteristic.uuid == uuid:
                return characteristic
        raise KeyError(f"no characteristic {uuid}")

    # bluetoothd reads the application and the advertisement back while it registers them, so these
    # calls must not block the main loop that answers it.
    def register(self, done, failed):
        agent = Agent(self.bus, "/tessaly/rig/agent")
        agents = dbus.Interface(self.bus.get_object(BLUEZ, "/org/bluez"), "org.bluez.AgentManager1")
        agents.RegisterAgent(agent, "NoInputNoOutput")
        agents.RequestDefaultAgent(agent)

        def advertise():
            self.advertising.RegisterAdvertisement(self.advertisement.path, {}, reply_handler=done,
                                                   error_handler=failed)
        # bluetoothd refuses an application without services ("No object received").
        if not self.application.services:
            return advertise()
        self.gatt.RegisterApplication(self.application.path, {}, reply_handler=advertise, error_handler=failed)

    def advertise_again(self, done=lambda: None, failed=lambda error: log("advertising failed:", error)):
        def register(*_):
            self.advertising.RegisterAdvertisement(self.advertisement.path, {}, reply_handler=done,
                                                   error_handler=failed)
        self.advertising.UnregisterAdvertisement(self.advertisement.path, reply_handler=register,
                                                 error_handler=register)

    def replace_services(self, services, done, failed):
        self.gatt.UnregisterApplication(self.application.path)
        old = self.application
        self.build(services)
        for service in old.services:
            for characteristic in service.characteristics:
                for descriptor in characteristic.descriptors:
                    descriptor.remove_from_connection()
                characteristic.remove_from_connection()
            service.remove_from_connection()
        old.remove_from_connection()
        self.gatt.RegisterApplication(self.application.path, {}, reply_handler=done, error_handler=failed)

    def disconnect_all(self):
        manager = dbus.Interface(self.bus.get_object(BLUEZ, "/"), OBJECT_MANAGER)
        for path, interfaces in manager.GetManagedObjects().items():
            device = interfaces.get("org.bluez.Device1")
            if device and str(path).startswith(self.adapter_path + "/") and bool(device["Connected"]):
                dbus.Interface(self.bus.get_object(BLUEZ, path), "org.bluez.Device1").Disconnect()

    def handle(self, request, answer):
        """Answers the request through answer(message), at once or when bluetoothd has replied."""
        op = request["op"]
        done = lambda *_: answer({"ok": True})
        failed = lambda error: answer({"error": str(error)})
        if op == "notify":
            characteristic = self.find(request["char"])
            for value in request["values"]:
                characteristic.send(bytes.fromhex(value))
            done()
        elif op == "writes":
            characteristic = self.find(request["char"])
            characteristic.take_commands()
            answer({"ok": characteristic.writes})
        elif op == "set":
            self.find(request["char"]).value = bytes.fromhex(request["value"])
            done()
        elif op == "services":
            self.replace_services(request["services"], done, failed)
        elif op == "disconnect":
            self.disconnect_all()
            done()
        elif op == "advertise":
            self.advertise_again(done, failed)
        else:
            raise ValueError(f"unknown op {op}")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    spec = json.loads(sys.argv[1])
    loop = GLib.MainLoop()
    peripheral = Peripheral(spec)

    def answer(message):
        sys.stdout.write(json.dumps(message) + "\n")
        sys.stdout.flush()

    def on_request(line):
        # Runs on the main loop, where the D-Bus objects live.
        try:
            request = json.loads(line)
            if request["op"] == "quit":
                loop.quit()
                return False
            peripheral.handle(request, answer)
        except Exception as error:
            answer({"error": f"{type(error).__name__}: {error}"})
        return False

    def read_stdin():
        for line in sys.stdin:
            if line.strip():
                GLib.idle_add(on_request, line)
        GLib.idle_add(loop.quit)

    def registered():
        answer({"ready": {"address": peripheral.address}})
        threading.Thread(target=read_stdin, daemon=True).start()
        ticker = spec.get("tick")
        if ticker:
            # A counter notified all along, for programs that subscribe on their own.
            counter = [0]
            characteristic = peripheral.find(ticker["char"])

            def tick():
                counter[0] += 1
                characteristic.send(counter[0].to_bytes(4, "little"))
                return True
            GLib.timeout_add(int(ticker.get("every_ms", 50)), tick)
        every = float(spec.get("readvertise", 1))
        if every > 0:
            GLib.timeout_add(int(every * 1000), lambda: (peripheral.advertise_again(), True)[1])

    def refused(error):
        answer({"error": f"registration failed: {error}"})
        loop.quit()

    peripheral.register(registered, refused)
    loop.run()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A test peripheral: a GATT application and an advertisement registered with the guest's bluetoothd on
one controller (GattManager1, LEAdvertisingManager1), as its description says, driven on stdin.

    peripheral.py DESCRIPTION_JSON

The description: {"adapter": "hci1", "name": "Pulse" or null, "readvertise": seconds (0: never),
  "first_handle": n (the first service's declaration, the others after it; absent: bluetoothd's choice),
  "advertise": {"service_uuids": [...], "manufacturer_data": {"65535": "0102"}, "service_data": {uuid: hex},
                "appearance": n, "tx_power": true},
  "tick": {"char": u, "every_ms": 50} (a u32 counter notified all along),
  "flood": {"char": u, "batch": 32} (a u32 counter notified as fast as bluetoothd takes it, while a central
           is subscribed: `batch` notifications, then a round trip to bluetoothd, which answers once it has
           taken them, and so on),
  "services": [{"uuid": u, "primary": true, "characteristics": [
      {"uuid": u, "flags": ["read", "notify", ...], "value": hex,
       "descriptors": [{"uuid": u, "flags": ["read"], "value": hex}]}]}]}
bluetoothd adds each notifying characteristic's Client Characteristic Configuration itself.

Once registered it prints {"ready": {"address": "00:AA:01:01:00:01"}}; then each line on stdin is one
request, answered by one line on stdout:
  A request's characteristic is "char": u (the first with that UUID) or "at": its value handle.
  {"op": "notify", "char": u, "values": [hex, ...]}  each value sent as a notification (or indication)
  {"op": "writes", "char": u}      -> {"ok": [{"value": hex, "type": "request" | "command"}, ...]}: the
                                      ATT writes of its value that reached the controller so far
  {"op": "set", "char": u, "value": hex}
  {"op": "handles"}               -> {"ok": [{"uuid": u, "handle": value handle}, ...]}: each characteristic's
                                      value handle as bluetoothd numbered it, in the description's order
  {"op": "services", "services": [...]}  the database replaced (bluetoothd tells the centrals: Service Changed)
  {"op": "disconnect"}             every link of the controller dropped from this side
  {"op": "advertise"}              the advertisement registered again, so that scanners hear it now
  {"op": "quit"}                   ends it, its advertisement unregistered first (as when stdin ends)
btvirt's radio reports an advertiser to a scanner only when one of them (re)starts, so the advertisement
is registered again every `readvertise` seconds.
"""
import json
import socket
import struct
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
HCI_ACL_DATA, HCI_CMSG_DIR = 2, 1
L2CAP_ATT, L2CAP_FIRST_DYNAMIC = 0x0004, 0x0040
ATT_WRITE_REQUEST, ATT_WRITE_COMMAND = 0x12, 0x52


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
    def __init__(self, bus, path, spec, handle):
        self.path, self.uuid, self.primary, self.characteristics = path, full_uuid(spec["uuid"]), \
            spec.get("primary", True), []
        # Its declaration's handle; 0 asks bluetoothd to choose, which it sets once registered.
        self.handle = handle
        super().__init__(bus, path)

    def properties(self):
        return {GATT_SERVICE: {"UUID": self.uuid, "Primary": dbus.Boolean(self.primary),
                               "Handle": dbus.UInt16(self.handle),
                               "Characteristics": dbus.Array([c.path for c in self.characteristics], "o")}}

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        if interface != GATT_SERVICE or name != "Handle":
            raise Failed(f"{name} cannot be set")
        self.handle = int(value)


class Characteristic(dbus.service.Object):
    def __init__(self, bus, path, service, spec):
        self.path, self.service, self.uuid = path, service, full_uuid(spec["uuid"])
        self.flags = list(spec["flags"])
        self.value = bytes.fromhex(spec.get("value", ""))
        self.descriptors = []
        # The value's attribute handle: 0 asks bluetoothd to choose one, which it sets once registered.
        self.handle = 0
        self.subscribed, self.on_subscribe = False, None
        super().__init__(bus, path)

    def properties(self):
        return {GATT_CHARACTERISTIC: {
            "Service": dbus.ObjectPath(self.service.path), "UUID": self.uuid,
            "Flags": dbus.Array(self.flags, "s"), "Handle": dbus.UInt16(self.handle),
            "Descriptors": dbus.Array([d.path for d in self.descriptors], "o")}}

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        if interface != GATT_CHARACTERISTIC or name != "Handle":
            raise Failed(f"{name} cannot be set")
        self.handle = int(value)

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        offset = int(options.get("offset", 0))
        return dbus.Array(self.value[offset:], "y")

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="aya{sv}")
    def WriteValue(self, value, options):
        self.value = bytes(value)

    # bluetoothd calls these when the first central subscribes and when the last one stops.
    @dbus.service.method(GATT_CHARACTERISTIC)
    def StartNotify(self):
        self.subscribed = True
        if self.on_subscribe:
            self.on_subscribe()

    @dbus.service.method(GATT_CHARACTERISTIC)
    def StopNotify(self):
        self.subscribed = False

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


class AirLog:
    """The ATT writes that reach the controller over the air, by attribute handle, as its HCI traffic shows
    them: a raw HCI socket gets each ACL packet before bluetoothd does. What bluetoothd hands the
    application cannot be the record: 5.66 tells WriteValue nothing of a write's type; a write without
    response that comes while it acquires the application's write socket gets the bytes of the write
    after it; and writes that come over different ATT bearers (EATT) may reach the application out of
    order. Long (prepared) writes are not recorded."""

    def __init__(self, index):
        self.sock = socket.socket(socket.AF_BLUETOOTH, socket.SOCK_RAW, socket.BTPROTO_HCI)
        self.sock.setsockopt(socket.SOL_HCI, socket.HCI_DATA_DIR, 1)
        # struct hci_filter: packet types, events, opcode.
        self.sock.setsockopt(socket.SOL_HCI, socket.HCI_FILTER, struct.pack("<IIIH2x", 1 << HCI_ACL_DATA, 0, 0, 0))
        self.sock.bind((index,))
        self.sock.setblocking(False)
        self.fragments = {}  # ACL connection handle -> the L2CAP frame so far
        self.sdus = {}  # (connection, channel) -> (SDU length, the SDU so far)
        self.writes = {}  # attribute handle -> [{"value": hex, "type": ...}]
        GLib.io_add_watch(self.sock.fileno(), GLib.IO_IN, lambda *_: (self.take(), True)[1])

    def take(self):
        """Everything the socket holds now."""
        while True:
            try:
                packet, ancillary, _, _ = self.sock.recvmsg(65536, 64)
            except BlockingIOError:
                return
            incoming = any(level == socket.SOL_HCI and kind == HCI_CMSG_DIR and struct.unpack("<i", data[:4])[0]
                           for level, kind, data in ancillary)
            if incoming and packet[:1] == bytes([HCI_ACL_DATA]) and len(packet) >= 5:
                self.acl(packet[1:])

    def acl(self, packet):
        flags, length = struct.unpack_from("<HH", packet)
        connection, continues = flags & 0x0FFF, (flags >> 12) & 3 == 1
        frame = (self.fragments.pop(connection, b"") if continues else b"") + packet[4:4 + length]
        if len(frame) < 4 or len(frame) < 4 + struct.unpack_from("<H", frame)[0]:
            self.fragments[connection] = frame
            return
        size, channel = struct.unpack_from("<HH", frame)
        payload = frame[4:4 + size]
        if channel == L2CAP_ATT:
            self.att(payload)
        elif channel >= L2CAP_FIRST_DYNAMIC:
            # An LE credit-based channel, which only EATT's bearers use here: the SDU's length comes first.
            key = (connection, channel)
            if key in self.sdus:
                total, sdu = self.sdus.pop(key)
                sdu += payload
            elif len(payload) >= 2:
                total, sdu = struct.unpack_from("<H", payload)[0], payload[2:]
            else:
                return
            if len(sdu) >= total:
                self.att(sdu[:total])
            else:
                self.sdus[key] = (total, sdu)

    def att(self, pdu):
        if len(pdu) >= 3 and pdu[0] in (ATT_WRITE_REQUEST, ATT_WRITE_COMMAND):
            self.writes.setdefault(struct.unpack_from("<H", pdu, 1)[0], []).append(
                {"value": pdu[3:].hex(), "type": "request" if pdu[0] == ATT_WRITE_REQUEST else "command"})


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
        self.air = AirLog(int(self.adapter_path.rsplit("hci", 1)[1]))
        self.generation = 0
        self.application = None
        # advertise_again's cycle under way (0 or 1), the asks waiting for it to end, and what end() is to
        # call once they are done.
        self.cycles, self.asked, self.ending, self.on_end = 0, [], False, None
        self.build(spec["services"])
        self.advertisement = Advertisement(self.bus, "/tessaly/rig/advertisement", spec.get("name"),
                                           spec.get("advertise", {}))

    def build(self, services):
        """A new application object tree (a new generation of paths, so old objects never linger)."""
        self.generation += 1
        root = f"/tessaly/rig/app{self.generation}"
        self.application = Application(self.bus, root)
        self.characteristics = []
        # With a first handle, the services follow one another from it, each taking a handle for its
        # declaration and for each characteristic's declaration, value and descriptors (bluetoothd adds a
        # configuration to each that notifies or indicates); bluetoothd numbers what is inside them.
        next_handle = int(self.spec.get("first_handle", 0))
        for i, service_spec in enumerate(services):
            service = Service(self.bus, f"{root}/service{i}", service_spec, next_handle)
            if next_handle:
                for characteristic_spec in service_spec.get("characteristics", []):
                    configured = {"notify", "indicate"} & set(characteristic_spec["flags"])
                    next_handle += 2 + bool(configured) + len(characteristic_spec.get("descriptors", []))
                next_handle += 1
            self.application.services.append(service)
            for j, characteristic_spec in enumerate(service_spec.get("characteristics", [])):
                characteristic = Characteristic(self.bus, f"{service.path}/char{j}", service, characteristic_spec)
                service.characteristics.append(characteristic)
                self.characteristics.append(characteristic)
                for k, descriptor_spec in enumerate(characteristic_spec.get("descriptors", [])):
                    characteristic.descriptors.append(
                        Descriptor(self.bus, f"{characteristic.path}/desc{k}", characteristic, descriptor_spec))

    def locate(self, request):
        if "at" in request:
            for characteristic in self.characteristics:
                if characteristic.handle == request["at"]:
                    return characteristic
            raise KeyError(f"no characteristic at {request['at']}")
        return self.find(request["char"])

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

    def advertise_again(self, done=lambda *_: None, failed=lambda error: log("advertising failed:", error)):
        """Unregisters the advertisement and registers it again; once end() is called none starts, and the
        one under way registers nothing more. One asked while another is under way starts when that one
        is done: bluetoothd 5.66 aborts now and then (a libdbus assertion in dbus_message_unref) after an
        advertisement is unregistered while its registration is still under way, which a loaded machine
        made of a cycle a second."""
        if self.ending:
            return done()
        if self.cycles:
            self.asked.append((done, failed))
            return
        self.cycles += 1

        def finished(report):
            def handler(*args):
                self.cycles -= 1
                report(*args)
                if self.asked:
                    # One more cycle answers every ask that waited for this one.
                    asked, self.asked = self.asked, []
                    self.advertise_again(lambda *args: [ask[0](*args) for ask in asked],
                                         lambda error: [ask[1](error) for ask in asked])
                self.end_when_settled()
            return handler

        def register(*_):
            if self.ending:
                return finished(done)()
            self.advertising.RegisterAdvertisement(self.advertisement.path, {}, reply_handler=finished(done),
                                                   error_handler=finished(failed))
        self.advertising.UnregisterAdvertisement(self.advertisement.path, reply_handler=register,
                                                 error_handler=register)

    def end(self, then):
        """Unregisters the advertisement once no registration of it is under way, then calls then(). A
        peripheral that ended with its advertisement left to bluetoothd (while it registered it again)
        is the likeliest cause of what a loaded rig once showed: every later registration on that
        controller refused with "Maximum advertisements reached"."""
        self.ending, self.on_end = True, then
        self.end_when_settled()

    def end_when_settled(self):
        if not self.ending or self.cycles or self.on_end is None:
            return
        then, self.on_end = self.on_end, None
        self.advertising.UnregisterAdvertisement(self.advertisement.path, reply_handler=lambda: then(),
                                                 error_handler=lambda error: then())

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
            characteristic = self.locate(request)
            for value in request["values"]:
                characteristic.send(bytes.fromhex(value))
            done()
        elif op == "writes":
            characteristic = self.locate(request)
            if not characteristic.handle:
                raise ValueError(f"bluetoothd gave {characteristic.uuid} no handle")
            self.air.take()
            answer({"ok": self.air.writes.get(characteristic.handle, [])})
        elif op == "set":
            self.locate(request).value = bytes.fromhex(request["value"])
            done()
        elif op == "handles":
            answer({"ok": [{"uuid": c.uuid, "handle": int(c.handle)} for c in self.characteristics]})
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
                peripheral.end(loop.quit)
                return False
            peripheral.handle(request, answer)
        except Exception as error:
            answer({"error": f"{type(error).__name__}: {error}"})
        return False

    def read_stdin():
        for line in sys.stdin:
            if line.strip():
                GLib.idle_add(on_request, line)
        GLib.idle_add(lambda: peripheral.end(loop.quit))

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
        flood = spec.get("flood")
        if flood:
            flooded = peripheral.find(flood["char"])
            sent, pouring = [0], [False]

            adapter = dbus.Interface(peripheral.bus.get_object(BLUEZ, peripheral.adapter_path), PROPERTIES)

            # Signals are not answered: without the round trip they would pile up in bluetoothd's queue
            # faster than it sends them, until it answers nothing else.
            def pour(*_):
                pouring[0] = flooded.subscribed
                if not pouring[0]:
                    return
                for _ in range(int(flood.get("batch", 32))):
                    sent[0] += 1
                    flooded.send((sent[0] & 0xFFFFFFFF).to_bytes(4, "little"))
                adapter.Get("org.bluez.Adapter1", "Address", reply_handler=pour,
                            error_handler=lambda error: log("flood stopped:", error))

            def start_pouring():
                if not pouring[0]:
                    pouring[0] = True
                    GLib.idle_add(pour)
            flooded.on_subscribe = start_pouring
        every = float(spec.get("readvertise", 1))
        if every > 0:
            # A tick that comes while a cycle is under way has nothing to add to it.
            GLib.timeout_add(int(every * 1000), lambda: (peripheral.cycles or peripheral.advertise_again(), True)[1])

    def refused(error):
        answer({"error": f"registration failed: {error}"})
        loop.quit()

    peripheral.register(registered, refused)
    loop.run()


if __name__ == "__main__":
    main()

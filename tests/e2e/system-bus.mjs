// A private system bus with python-dbusmock's BlueZ template on it, for driving `tessaly-dev` with its
// real BlueZ central (launchApp({ simulated: false, env: bus.env })).
//
//   const bus = await startBluezBus();
//   const adapter = await bus.call("/org/bluez", "org.bluez.Mock.AddAdapter", ["hci0", "e2e"]);
//   await bus.call("/org/bluez", "org.bluez.Mock.AddDevice", ["hci0", "AA:BB:CC:DD:EE:FF", "name"]);
//   ...
//   await bus.stop();

import { execFile, spawn } from "node:child_process";
import { createWriteStream } from "node:fs";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { repoRoot, waitFor } from "./harness.mjs";

// The private bus's configuration, shared with the C++ tests' fake bluetoothd; @SOCKET@ stands for the socket's path.
const kBusConfigFile = path.join(repoRoot, "tests/support/fake-system-bus.conf");
const busConfig = async (socket) => (await readFile(kBusConfigFile, "utf8")).replace("@SOCKET@", socket);

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  return ended;
}

/** gdbus's text form of a string argument. */
const quoted = (text) => `'${text.replaceAll("\\", "\\\\").replaceAll("'", "\\'")}'`;

export async function startBluezBus() {
  const root = await mkdtemp(path.join(os.tmpdir(), "tessaly-e2e-bus-"));
  const log = createWriteStream(path.join(root, "bus.log"));
  const children = [];
  const stop = async () => {
    for (const child of children.reverse()) await stopChild(child);
    await new Promise((resolve) => log.end(resolve));
    await rm(root, { recursive: true, force: true });
  };
  try {
    await writeFile(path.join(root, "bus.conf"), await busConfig(path.join(root, "bus")));
    const daemon = spawn(
      "/usr/bin/dbus-daemon",
      [`--config-file=${path.join(root, "bus.conf")}`, "--nofork", "--print-address"],
      {
        stdio: ["ignore", "pipe", "pipe"],
      },
    );
    children.push(daemon);
    daemon.stderr.pipe(log, { end: false });
    const address = await new Promise((resolve, reject) => {
      let text = "";
      daemon.stdout.on("data", (chunk) => {
        text += chunk;
        if (text.includes("\n")) resolve(text.trim());
      });
      daemon.once("exit", (code) => reject(new Error(`dbus-daemon ended with status ${code}`)));
    });
    const env = { DBUS_SYSTEM_BUS_ADDRESS: address };

    const mock = spawn("/usr/bin/python3", ["-m", "dbusmock", "--system", "--template", "bluez5"], {
      env: { ...process.env, ...env },
      stdio: ["ignore", "pipe", "pipe"],
    });
    children.push(mock);
    mock.stdout.pipe(log, { end: false });
    mock.stderr.pipe(log, { end: false });

    const call = async (objectPath, method, args = []) => {
      const dot = method.lastIndexOf(".");
      const { stdout } = await promisify(execFile)("gdbus", [
        "call",
        "--address",
        address,
        "--dest",
        method.startsWith("org.freedesktop.DBus.") && objectPath === "/org/freedesktop/DBus"
          ? "org.freedesktop.DBus"
          : "org.bluez",
        "--object-path",
        objectPath,
        "--method",
        `${method.slice(0, dot)}.${method.slice(dot + 1)}`,
        ...args.map((arg) => (typeof arg === "string" ? quoted(arg) : String(arg))),
      ]);
      return stdout.trim();
    };
    await waitFor(
      async () =>
        (await call("/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", ["org.bluez"]).catch(() => "")) ===
        "(true,)",
      "the BlueZ mock on the bus",
    );
    return { address, env, call, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Calls a method of the fake bluetoothd; `args` are GVariant texts, typed by the mock's introspection. */
export async function call(bus, objectPath, method, args = []) {
  const { stdout } = await promisify(execFile)("gdbus", [
    "call",
    "--address",
    bus.address,
    "--dest",
    "org.bluez",
    "--object-path",
    objectPath,
    "--method",
    method,
    ...args,
  ]);
  return stdout.trim();
}

/** A GVariant string text. */
export const text = (value) => `'${value}'`;
/** Calls a method of the GATT fixture's control interface. */
export const control = (bus, method, args) => call(bus, "/", `org.bluez.GattMock.${method}`, args);
/** The object path in gdbus's answer "('/org/bluez/...',)". */
export const pathOf = (answer) => /'([^']+)'/.exec(answer)[1];

/** A private system bus on which the bluez5 template, extended by tests/bluez/gatt_fixture.py, has adapter hci0
 * (or, with `adapter: false`, no adapter yet: add it with control(bus, "AddLeAdapter", [text("hci0")])). */
export async function startGattBus({ adapter = true } = {}) {
  const bus = await startBluezBus();
  const fixture = path.join(repoRoot, "tests/bluez/gatt_fixture.py");
  await call(bus, "/", "org.freedesktop.DBus.Mock.AddTemplate", [text(fixture), "{}"]);
  if (adapter) await control(bus, "AddLeAdapter", [text("hci0")]);
  return bus;
}

/** A device of hci0 that advertises `name` at `rssi` dBm; answers its object path. */
export const addLeDevice = async (bus, address, name, rssi) =>
  pathOf(await control(bus, "AddLeDevice", [text("hci0"), text(address), "true", text(name), "true", `@n ${rssi}`]));

/** Sets a property of the fake bluetoothd's objects to a GVariant text, typed ("<@a{qv} {...}>"), and announces it. */
export const setProperty = (bus, objectPath, iface, name, variant) =>
  control(bus, "SetProperty", [text(objectPath), text(iface), text(name), variant]);

/** A property's value as gdbus prints it: "(<false>,)". */
export const getProperty = (bus, objectPath, iface, name) =>
  call(bus, objectPath, "org.freedesktop.DBus.Properties.Get", [text(iface), text(name)]);

/** A primary service of `device`; answers its object path. */
export const addGattService = async (bus, device, handle, uuid) =>
  pathOf(await control(bus, "AddGattService", [text(device), String(handle), text(uuid), "true"]));

/** A characteristic of `service` with BlueZ's flag names and a GVariant byte-array text as its value. */
export const addGattCharacteristic = async (bus, service, handle, uuid, flags, value = "[]") =>
  pathOf(
    await control(bus, "AddGattCharacteristic", [
      text(service),
      String(handle),
      text(uuid),
      `[${flags.map(text).join(",")}]`,
      value,
      "false",
    ]),
  );

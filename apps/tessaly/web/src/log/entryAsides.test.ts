import { describe, expect, it } from "vitest";
import type { BleDescriptor } from "../core/bridge";
import type { BleCharProperties, BleDevice, BleService } from "../core/records";
import { kPresentationFormat } from "../gatt/descriptorUuids";
import { type DeviceFacts, entryAsides } from "./entryAsides";

const kLevel = "00002a19-0000-1000-8000-00805f9b34fb";
const kHeartRate = "00002a37-0000-1000-8000-00805f9b34fb";
const kVendor = "a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kIndicateOnly = "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kBoth = "a7c10104-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kCccd = "00002902-0000-1000-8000-00805f9b34fb";

const none: BleCharProperties = {
  read: false,
  write: false,
  write_without_response: false,
  notify: false,
  indicate: false,
};

function service(uuid: string, characteristics: [string, Partial<BleCharProperties>][]): BleService {
  return {
    uuid,
    is_primary: true,
    characteristics: characteristics.map(([charUuid, properties]) => ({
      uuid: charUuid,
      properties: { ...none, ...properties },
      value: null,
    })),
  };
}

const services: BleService[] = [
  service("a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3", [
    [kVendor, { read: true }],
    [kIndicateOnly, { indicate: true }],
    [kBoth, { notify: true, indicate: true }],
    [kHeartRate, { notify: true }],
  ]),
  service("a7c10002-2f3e-4b5a-8c6d-7e8f90a1b2c3", [[kVendor, { read: true }]]),
];
const descriptors: Record<string, BleDescriptor[]> = {
  [kIndicateOnly]: [{ uuid: kCccd, flags: [] }],
  [kHeartRate]: [{ uuid: kCccd, flags: [] }],
};

function facts(devices: BleDevice[], connected: boolean, values: Record<string, Record<string, string>> = {}) {
  return {
    device: (id) => devices.find((device) => device.id === id),
    services: () => (connected ? services : undefined),
    descriptors: () => (connected ? descriptors : undefined),
    descriptorValues: (_, charUuid) => values[charUuid],
  } satisfies DeviceFacts;
}

const bench: BleDevice = {
  id: "D0:5A:00:00:00:05",
  name: "Workbench",
  rssi: -50,
  address: "D0:5A:00:00:00:05",
  connected: true,
};

describe("the device beside an entry", () => {
  it.each<[string, Partial<BleDevice>, string]>([
    ["its name", {}, "Workbench"],
    ["its address without a name", { name: "", address: "D0:5A:00:00:00:AA" }, "D0:5A:00:00:00:AA"],
    ["its id without either", { name: "", address: "" }, "D0:5A:00:00:00:05"],
  ])("is %s", (_, overrides, name) => {
    const describe = entryAsides(facts([{ ...bench, ...overrides }], false));
    expect(describe({ device: bench.id }).deviceName).toBe(name);
  });

  it("keeps its name once the page no longer knows the device, and is its id for one never known", () => {
    const devices = [bench];
    const describe = entryAsides(facts(devices, false));
    describe({ device: bench.id });
    devices.length = 0;
    expect(describe({ device: bench.id }).deviceName).toBe("Workbench");
    expect(describe({ device: "AA:BB:CC:DD:EE:FF" }).deviceName).toBe("AA:BB:CC:DD:EE:FF");
    expect(describe({})).toEqual({});
  });
});

describe("the handle beside an entry", () => {
  it.each<[string, string, number | undefined, boolean]>([
    ["a characteristic UUID two services hold", kVendor, 0x000b, true],
    ["a descriptor UUID two characteristics hold", kCccd, 0x0010, true],
    ["a UUID one characteristic holds", kIndicateOnly, 0x000e, false],
    ["an entry without a handle", kVendor, undefined, false],
  ])("is needed for %s: %s", (_, uuid, handle, shared) => {
    const describe = entryAsides(facts([bench], true));
    expect(describe({ device: bench.id, uuid, ...(handle === undefined ? {} : { handle }) }).shared === true).toBe(
      shared,
    );
  });
});

describe("a pushed value", () => {
  it.each<[string, string, boolean, object]>([
    ["offering only indications is an indication", kIndicateOnly, true, { kind: "indication", inferred: true }],
    ["offering both is a notification, as BlueZ subscribes", kBoth, true, { kind: "notification", inferred: true }],
    ["offering notifications is a notification", kHeartRate, true, { kind: "notification", inferred: true }],
    ["the page has not discovered stays as given", kIndicateOnly, false, {}],
  ])("of a characteristic %s", (_, uuid, connected, expected) => {
    const describe = entryAsides(facts([bench], connected));
    const aside = describe({ device: bench.id, uuid, value: "01", kind: "notification" });
    expect({ kind: aside.kind, inferred: aside.inferred }).toEqual({
      kind: undefined,
      inferred: undefined,
      ...expected,
    });
  });
});

describe("the decoded value beside an entry", () => {
  it.each<[string, string, string, Record<string, Record<string, string>>, string | undefined]>([
    ["by the assigned number's layout", kHeartRate, "0648", {}, "72 bpm, contact detected"],
    ["by the battery level's", kLevel, "64", {}, "100%"],
    // sint16, exponent -1, degrees Celsius
    [
      "by its Presentation Format",
      kVendor,
      "d700",
      { [kVendor]: { [kPresentationFormat]: "0eff2f27010000" } },
      "21.5 \u00b0C",
    ],
    ["of a vendor characteristic without one", kVendor, "d700", {}, undefined],
    ["of a value that is not hex", kHeartRate, "06 4", {}, undefined],
  ])("is read %s", (_, uuid, value, values, decoded) => {
    const describe = entryAsides(facts([bench], true, values));
    expect(describe({ device: bench.id, uuid, value }).decoded).toBe(decoded);
  });
});

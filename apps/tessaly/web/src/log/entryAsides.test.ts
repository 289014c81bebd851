import { describe, expect, it } from "vitest";
import type { BleDevice } from "../core/records";
import { kPresentationFormat } from "../gatt/descriptorUuids";
import { attributeTree, characteristic } from "../testing/inspector";
import { type DeviceFacts, entryAsides } from "./entryAsides";

const kLevel = "00002a19-0000-1000-8000-00805f9b34fb";
const kHeartRate = "00002a37-0000-1000-8000-00805f9b34fb";
const kVendor = "a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kIndicateOnly = "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kBoth = "a7c10104-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kCccd = "00002902-0000-1000-8000-00805f9b34fb";

const services = attributeTree([
  {
    uuid: "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3",
    is_primary: true,
    characteristics: [
      characteristic(kVendor, { read: true }, [[kPresentationFormat, []]]),
      characteristic(kIndicateOnly, { indicate: true }, [[kCccd, []]]),
      characteristic(kBoth, { notify: true, indicate: true }),
      characteristic(kHeartRate, { notify: true }, [[kCccd, []]]),
    ],
  },
  {
    uuid: "a7c10002-2f3e-4b5a-8c6d-7e8f90a1b2c3",
    is_primary: true,
    characteristics: [characteristic(kVendor, { read: true })],
  },
]);
/** The first kVendor at 3 with its Presentation Format at 4; the second kVendor at its value handle 15. */
const [kFirstVendor, kFormatAt, kSecondVendor] = [3, 4, 15];

function facts(devices: BleDevice[], connected: boolean, values: Record<number, Record<number, string>> = {}) {
  return {
    device: (id) => devices.find((device) => device.id === id),
    services: () => (connected ? services : undefined),
    descriptorValues: (_, valueHandle) => values[valueHandle],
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
  // sint16, exponent -1, degrees Celsius
  const format = { [kFirstVendor]: { [kFormatAt]: "0eff2f27010000" } };
  it.each<[string, string, number | undefined, string, Record<number, Record<number, string>>, string | undefined]>([
    ["by the assigned number's layout", kHeartRate, undefined, "0648", {}, "72 bpm, contact detected"],
    ["by the battery level's", kLevel, undefined, "64", {}, "100%"],
    ["by its Presentation Format", kVendor, kFirstVendor, "d700", format, "21.5 \u00b0C"],
    [
      "by the first instance's Presentation Format without a handle",
      kVendor,
      undefined,
      "d700",
      format,
      "21.5 \u00b0C",
    ],
    ["not by another instance's Presentation Format", kVendor, kSecondVendor, "d700", format, undefined],
    ["of a vendor characteristic without one", kVendor, kFirstVendor, "d700", {}, undefined],
    ["of a value that is not hex", kHeartRate, undefined, "06 4", {}, undefined],
  ])("is read %s", (_, uuid, handle, value, values, decoded) => {
    const describe = entryAsides(facts([bench], true, values));
    expect(describe({ device: bench.id, uuid, value, ...(handle === undefined ? {} : { handle }) }).decoded).toBe(
      decoded,
    );
  });
});

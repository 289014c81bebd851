import { describe, expect, it } from "vitest";
import { type UuidNames, canonicalUuid, decodeUuidNames, noUuidNames, uuidName, withUserName } from "./uuidNames";

const HEART_RATE = "0000180d-0000-1000-8000-00805f9b34fb";
const MEASUREMENT = "00002a37-0000-1000-8000-00805f9b34fb";
const UART = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";

const names: UuidNames = {
  standard: new Map([
    [HEART_RATE, "Heart Rate"],
    [MEASUREMENT, "Heart Rate Measurement"],
    [UART, "Nordic UART Service"],
  ]),
  user: new Map([[MEASUREMENT, "Pulse"]]),
};

describe("canonicalUuid", () => {
  it.each([
    [HEART_RATE, HEART_RATE],
    ["0000180D-0000-1000-8000-00805F9B34FB", HEART_RATE],
    ["0000180d00001000800000805f9b34fb", HEART_RATE],
    ["{0000180D-0000-1000-8000-00805f9b34fb}", HEART_RATE],
    ["urn:uuid:0000180d-0000-1000-8000-00805f9b34fb", HEART_RATE],
    ["180d", HEART_RATE],
    ["180D", HEART_RATE],
    ["0x180d", HEART_RATE],
    ["0x2A37", MEASUREMENT],
    [" 2a37 ", MEASUREMENT],
    ["0000180d", HEART_RATE],
    ["0x12345678", "12345678-0000-1000-8000-00805f9b34fb"],
    ["6E400001B5A3F393E0A9E50E24DCCA9E", UART],
    // Not UUIDs: wrong lengths, a digit out of range, misplaced hyphens, a lone brace, prototype names.
    ["", undefined],
    ["18d", undefined],
    ["0x", undefined],
    ["180d0", undefined],
    ["0000180g-0000-1000-8000-00805f9b34fb", undefined],
    ["0000180d0-000-1000-8000-00805f9b34fb", undefined],
    ["0000180d-0000-1000-8000-00805f9b34fb0", undefined],
    ["{0000180d-0000-1000-8000-00805f9b34fb", undefined],
    ["0000180d-0000-1000-8000-00805f9b34f-", undefined],
    ["__proto__", undefined],
    ["constructor", undefined],
  ])("canonicalUuid(%j) is %j", (text, expected) => {
    expect(canonicalUuid(text)).toBe(expected);
  });
});

describe("uuidName", () => {
  it.each([
    // The user's name first, then the User Description text, then the standard name.
    [MEASUREMENT, "Sensor 1", { name: "Pulse", source: "user" }],
    [HEART_RATE, "Sensor 1", { name: "Sensor 1", source: "description" }],
    [HEART_RATE, undefined, { name: "Heart Rate", source: "standard" }],
    [HEART_RATE, null, { name: "Heart Rate", source: "standard" }],
    // A blank description, or one that is only a C string's terminator, names nothing.
    [HEART_RATE, " \t", { name: "Heart Rate", source: "standard" }],
    [HEART_RATE, "\0", { name: "Heart Rate", source: "standard" }],
    [HEART_RATE, " Left sensor\0", { name: "Left sensor", source: "description" }],
    // Any form of the UUID finds the same name.
    ["0x2A37", undefined, { name: "Pulse", source: "user" }],
    ["180D", undefined, { name: "Heart Rate", source: "standard" }],
    [UART.toUpperCase(), undefined, { name: "Nordic UART Service", source: "standard" }],
    // Nothing names it; a text that is no UUID can still carry its description.
    ["0000ffff-0000-1000-8000-00805f9b34fb", undefined, undefined],
    ["not a uuid", undefined, undefined],
    ["not a uuid", "Described", { name: "Described", source: "description" }],
  ] as const)("uuidName(%j, %j) is %j", (uuid, description, expected) => {
    expect(uuidName(names, uuid, description)).toEqual(expected);
  });

  it("names nothing before the names have arrived", () => {
    expect(uuidName(noUuidNames, HEART_RATE)).toBeUndefined();
  });
});

describe("withUserName", () => {
  it("sets, replaces and removes the user's name under the canonical UUID", () => {
    const named = withUserName(names, "0x180D", "My strap");
    expect(uuidName(named, HEART_RATE)).toEqual({ name: "My strap", source: "user" });
    expect(names.user.has(HEART_RATE)).toBe(false);
    expect(named.standard).toBe(names.standard);

    const renamed = withUserName(named, HEART_RATE, " Strap ");
    expect(renamed.user.get(HEART_RATE)).toBe(" Strap ");

    for (const blank of ["", " ", "\t\r\n"]) {
      const removed = withUserName(renamed, HEART_RATE.toUpperCase(), blank);
      expect(uuidName(removed, HEART_RATE)).toEqual({ name: "Heart Rate", source: "standard" });
    }
  });

  it("keeps a name of other white space, as the back end does", () => {
    expect(withUserName(noUuidNames, HEART_RATE, "\u00a0").user.get(HEART_RATE)).toBe("\u00a0");
  });

  it("changes nothing for a text that is no UUID", () => {
    expect(withUserName(names, "heart", "Mine")).toBe(names);
  });
});

describe("decodeUuidNames", () => {
  it("reads get_uuid_names's reply into maps keyed by the canonical UUID", () => {
    const decoded = decodeUuidNames({
      standard: { [HEART_RATE]: "Heart Rate", [UART]: "Nordic UART Service" },
      user: { "00002A37-0000-1000-8000-00805F9B34FB": "Pulse" },
    });
    expect(decoded).toEqual({
      standard: new Map([
        [HEART_RATE, "Heart Rate"],
        [UART, "Nordic UART Service"],
      ]),
      user: new Map([[MEASUREMENT, "Pulse"]]),
    });
  });

  it.each([
    ["null", null],
    ["a list", []],
    ["no user names", { standard: {} }],
    ["a list of names", { standard: {}, user: [] }],
    ["a name that is no text", { standard: { [HEART_RATE]: 7 }, user: {} }],
    ["a key that is no UUID", { standard: {}, user: { heart: "Pulse" } }],
    ["a prototype key", { standard: {}, user: JSON.parse('{"__proto__": "x"}') }],
  ])("refuses %s", (_, reply) => {
    expect(decodeUuidNames(reply)).toBeUndefined();
  });
});

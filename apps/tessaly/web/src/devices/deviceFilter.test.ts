import { describe, expect, it } from "vitest";
import type { BleDeviceSummary } from "./advertising";
import { type DeviceFilter, applyFilter, isStale, kNoFilter, lastSeenText } from "./deviceFilter";
import { DeviceEntry } from "./deviceEntries";

const kNow = 1_700_000_100_000;

function summary(overrides: Partial<BleDeviceSummary>): BleDeviceSummary {
  return {
    id: "C0:00:00:00:00:01",
    name: "",
    rssi: -60,
    address: "C0:00:00:00:00:01",
    connected: false,
    last_seen: kNow,
    companies: [],
    services: [],
    ...overrides,
  };
}

const devices = [
  summary({ id: "thermo", name: "Thermo Sensor", address: "AA:BB:CC:00:00:01", rssi: -50 }),
  summary({ id: "nordic", name: "", address: "F0:0D:00:00:00:02", rssi: -80, companies: ["Nordic Semiconductor ASA"] }),
  summary({
    id: "heart",
    name: "HRM-7",
    rssi: -70,
    services: ["Heart Rate"],
    service_uuids: ["0000180d-0000-1000-8000-00805f9b34fb"],
    last_seen: kNow - 30_000,
  }),
  summary({ id: "cached", name: "Old Tag", rssi: -90, companies: ["0x1234"], last_seen: null }),
  summary({ id: "fresh", name: "Ünïcode Böx", rssi: -30, services: ["6e400001-b5a3-f393-e0a9-e50e24dcca9e"] }),
];

const entries = devices.map((device) => new DeviceEntry(device));

describe("the device filter", () => {
  const cases: [string, Partial<DeviceFilter>, string[]][] = [
    ["no filter shows every device", {}, ["thermo", "nordic", "heart", "cached", "fresh"]],
    ["name, any case", { text: "thermo" }, ["thermo"]],
    ["address part, any case", { text: "f0:0d" }, ["nordic"]],
    ["company name", { text: "NORDIC semi" }, ["nordic"]],
    ["unknown company by its number", { text: "0x1234" }, ["cached"]],
    ["advertised service name", { text: "heart rate" }, ["heart"]],
    ["service UUID text", { text: "6E400001" }, ["fresh"]],
    ["a named service by its 16-bit number", { text: "180d" }, ["heart"]],
    ["a named service by its full UUID", { text: "0000180D-0000-1000-8000-00805F9B34FB" }, ["heart"]],
    ["every word must occur, in any member", { text: "rate hrm" }, ["heart"]],
    ["a word that occurs nowhere", { text: "thermo zzz" }, []],
    ["one letter", { text: "X" }, ["cached", "fresh"]],
    ["one digit", { text: "7" }, ["heart"]],
    ["a digit whose neighbour alone occurs", { text: "6" }, ["fresh"]],
    ["letters that occur apart but not together", { text: "xo" }, []],
    ["spaces alone do not filter", { text: "   " }, ["thermo", "nordic", "heart", "cached", "fresh"]],
    ["non-ASCII letters in any case", { text: "ÜNÏ" }, ["fresh"]],
    ["minimum RSSI keeps equal values", { minRssi: -70 }, ["thermo", "heart", "fresh"]],
    ["named only", { namedOnly: true }, ["thermo", "heart", "cached", "fresh"]],
    ["hide stale: 30 s and more, and never seen", { hideStale: true }, ["thermo", "nordic", "fresh"]],
    ["all settings together", { text: "o", minRssi: -75, namedOnly: true, hideStale: true }, ["thermo", "fresh"]],
  ];
  it.each(cases)("%s", (_, filter, expected) => {
    const shown = applyFilter(entries, { ...kNoFilter, ...filter }, kNow);
    expect(shown.map((entry) => entry.device.id)).toEqual(expected);
  });

  it("never calls a device stale whose back end gives no time", () => {
    const plain = new DeviceEntry({ id: "x", name: "Plain", rssi: -40, address: "x", connected: false });
    expect(plain.lastSeen).toBeUndefined();
    expect(applyFilter([plain], { ...kNoFilter, hideStale: true }, kNow)).toEqual([plain]);
  });
});

describe("staleness", () => {
  it.each([
    [kNow, false, "seen 0 s ago"],
    [kNow - 29_999, false, "seen 29 s ago"],
    [kNow - 30_000, true, "seen 30 s ago"],
    [kNow - 119_999, true, "seen 119 s ago"],
    [kNow - 120_000, true, "seen 2 min ago"],
    [kNow - 3 * 3_600_000, true, "seen 3 h ago"],
    [kNow + 5_000, false, "seen 0 s ago"],
    [null, true, "not seen since start"],
  ] as const)("last seen %s: stale %s, %s", (lastSeen, stale, text) => {
    expect(isStale(lastSeen, kNow)).toBe(stale);
    expect(lastSeenText(lastSeen, kNow)).toBe(text);
  });
});

import { describe, expect, it } from "vitest";
import { decodeDeviceDetails, decodeDeviceListing } from "./advertising";

const details = {
  id: "D0:5A:00:00:00:01",
  address_type: "random",
  random_kind: "static",
  tx_power: -4,
  appearance: { value: 833, name: "Heart Rate Sensor" },
  manufacturer_data: [{ company_id: 89, company: "Nordic Semiconductor ASA", value: "01" }],
  service_data: [{ uuid: "0000180f-0000-1000-8000-00805f9b34fb", name: "Battery Service", value: "64" }],
  service_uuids: [{ uuid: "0000180d-0000-1000-8000-00805f9b34fb", name: "Heart Rate" }],
  rssi_history: [{ t: 1_800_000_000_000, rssi: -60 }],
  first_seen: 1_800_000_000_000,
  last_seen: 1_800_000_000_000,
};
const row = {
  id: "D0:5A:00:00:00:01",
  name: "Pulse",
  rssi: -60,
  address: "D0:5A:00:00:00:01",
  connected: false,
  last_seen: null,
  companies: ["Nordic Semiconductor ASA", "0x0A3F"],
  services: ["Heart Rate"],
};
const listing = {
  version: 3,
  complete: false,
  devices: [row],
  removed: ["D0:5A:00:00:00:02"],
  signal: [
    ["D0:5A:00:00:00:03", -71, 1_800_000_000_000],
    ["D0:5A:00:00:00:04", -128, null],
  ],
};
const nothing = {
  ...details,
  address_type: null,
  random_kind: undefined,
  tx_power: null,
  appearance: null,
  manufacturer_data: [],
  service_data: [],
  service_uuids: [],
  rssi_history: [],
  first_seen: null,
  last_seen: null,
};

describe("decodeDeviceDetails", () => {
  it.each([
    ["everything advertised", details],
    ["nothing advertised", nothing],
    ["an unnamed company and appearance", { ...details, appearance: { value: 65472, name: null } }],
  ])("takes %s", (_, value) => {
    expect(decodeDeviceDetails(value)).toEqual(value);
  });

  it.each([
    ["an unknown address type", { ...details, address_type: "le-random" }],
    ["an unknown random kind", { ...details, random_kind: "reserved" }],
    ["tx power as text", { ...details, tx_power: "-4" }],
    ["an appearance without a value", { ...details, appearance: { name: "Tag" } }],
    ["a company id as text", { ...details, manufacturer_data: [{ company_id: "89", company: null, value: "" }] }],
    ["service data without a value", { ...details, service_data: [{ uuid: "x", name: null }] }],
    ["an RSSI sample without a time", { ...details, rssi_history: [{ rssi: -60 }] }],
    ["no last seen at all", { ...details, last_seen: undefined }],
    ["a list", [details]],
  ])("refuses %s", (_, value) => {
    expect(decodeDeviceDetails(value)).toBeUndefined();
  });
});

describe("decodeDeviceListing", () => {
  it("takes a listing as it comes", () => {
    expect(decodeDeviceListing(listing)).toEqual(listing);
  });

  it.each([
    ["a version as text", { ...listing, version: "3" }],
    ["no complete flag", { ...listing, complete: undefined }],
    ["a row without get_devices' members", { ...listing, devices: [{ ...row, connected: undefined }] }],
    ["a row with companies that are not texts", { ...listing, devices: [{ ...row, companies: [89] }] }],
    ["a removed id that is not text", { ...listing, removed: [1] }],
    ["no signal member", { ...listing, signal: undefined }],
    ["a signal as a record", { ...listing, signal: [{ id: "D0:5A:00:00:00:03", rssi: -71, last_seen: null }] }],
    ["a signal without its last_seen", { ...listing, signal: [["D0:5A:00:00:00:03", -71]] }],
    ["a signal with a fourth member", { ...listing, signal: [["D0:5A:00:00:00:03", -71, null, 0]] }],
    ["a signal with its RSSI as text", { ...listing, signal: [["D0:5A:00:00:00:03", "-71", null]] }],
    ["a signal whose id is a number", { ...listing, signal: [[3, -71, null]] }],
    ["a signal with a fractional time", { ...listing, signal: [["D0:5A:00:00:00:03", -71, 1.5]] }],
  ])("refuses %s", (_, value) => {
    expect(decodeDeviceListing(value)).toBeUndefined();
  });
});

import { expect, it } from "vitest";
import { adTypeName, advertisingInterval, intervalText } from "./adStructures";

it.each([
  [0x01, "Flags (0x01)"],
  [0x09, "Complete Local Name (0x09)"],
  [0xff, "Manufacturer Specific Data (0xFF)"],
  [0x3e, "AD type 0x3E"],
])("names AD type %d %j", (type, name) => {
  expect(adTypeName(type)).toBe(name);
});

it.each([
  ["no sample", [], undefined],
  ["one sample", [0], undefined],
  ["even gaps", [0, 100, 200, 300], 100],
  ["a silence among even gaps", [0, 100, 200, 5200, 5300], 100],
  ["an even count of gaps", [0, 100, 400], 200],
])("takes the usual time between advertisements from %s", (_, times, interval) => {
  expect(advertisingInterval(times.map((t) => ({ t, rssi: -60 })))).toBe(interval);
});

it.each([
  [250, "about 250 ms"],
  [999.6, "about 1000 ms"],
  [1000, "about 1 s"],
  [1530, "about 1.5 s"],
])("says %d ms as %j", (ms, text) => {
  expect(intervalText(ms)).toBe(text);
});

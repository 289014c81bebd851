import { expect, it } from "vitest";
import { shortUuid } from "./shortUuid";

it.each([
  ["0000180f-0000-1000-8000-00805f9b34fb", "0x180F"],
  ["00002a19-0000-1000-8000-00805f9b34fb", "0x2A19"],
  ["00002A19-0000-1000-8000-00805F9B34FB", "0x2A19"],
  // Vendor UUIDs are not 16-bit numbers, whatever their first group holds.
  ["6e400001-b5a3-f393-e0a9-e50e24dcca9e", "6e400001-b5a3-f393-e0a9-e50e24dcca9e"],
  ["5e1a0002-7c3b-4d8e-9f20-a1b2c3d4e5f6", "5e1a0002-7c3b-4d8e-9f20-a1b2c3d4e5f6"],
  ["0000180f-0000-1000-8000-00805f9b34fc", "0000180f-0000-1000-8000-00805f9b34fc"],
  // A 32-bit number on the base is not a 16-bit one.
  ["1234180f-0000-1000-8000-00805f9b34fb", "1234180f-0000-1000-8000-00805f9b34fb"],
  ["180f", "180f"],
  ["0000180f-0000-1000-8000-00805f9b34fb0", "0000180f-0000-1000-8000-00805f9b34fb0"],
  ["", ""],
])("shortUuid(%j) is %j", (uuid, expected) => {
  expect(shortUuid(uuid)).toBe(expected);
});

import { expect, it } from "vitest";
import { shortUuid } from "./shortUuid";

it.each([
  ["0000180f-0000-1000-8000-00805f9b34fb", "0x180F"],
  ["00002a19-0000-1000-8000-00805f9b34fb", "0x2A19"],
  ["6e400001-b5a3-f393-e0a9-e50e24dcca9e", "0x0001"],
  ["180f", "180f"],
  ["0000180f-0000-1000-8000-00805f9b34fb0", "0000180f-0000-1000-8000-00805f9b34fb0"],
  ["", ""],
])("shortUuid(%j) is %j", (uuid, expected) => {
  expect(shortUuid(uuid)).toBe(expected);
});

import { expect, it } from "vitest";
import { handleText, lineText } from "./logEntry";

const timestamp = Date.UTC(2025, 2, 1, 9, 15, 30, 42);

it.each([
  ["tx", "14:45:30 TX BLE scan started"],
  ["rx", "14:45:30 RX BLE scan started"],
  ["info", "14:45:30 \u2500\u2500 BLE scan started"],
  ["error", "14:45:30 \u2717 BLE scan started"],
] as const)("a %s line reads %j", (direction, expected) => {
  expect(lineText({ timestamp, direction, message: "BLE scan started" })).toBe(expected);
});

it.each([
  [0x000b, "0x000B"],
  [1, "0x0001"],
  [0xffff, "0xFFFF"],
])("handle %d reads %s", (handle, text) => {
  expect(handleText(handle)).toBe(text);
});

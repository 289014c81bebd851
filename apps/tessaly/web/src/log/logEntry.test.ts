import { expect, it } from "vitest";
import type { LogEntry } from "../core/logBook";
import { lineText, matchingEntries } from "./logEntry";

const timestamp = Date.UTC(2025, 2, 1, 9, 15, 30, 42);

it.each([
  ["tx", "14:45:30 TX BLE scan started"],
  ["rx", "14:45:30 RX BLE scan started"],
  ["info", "14:45:30 \u2500\u2500 BLE scan started"],
  ["error", "14:45:30 \u2717 BLE scan started"],
] as const)("a %s line reads %j", (direction, expected) => {
  expect(lineText({ timestamp, direction, message: "BLE scan started" })).toBe(expected);
});

it("filters by direction, keeping the order", () => {
  const entries: LogEntry[] = [
    { timestamp, direction: "tx", message: "1" },
    { timestamp, direction: "error", message: "2" },
    { timestamp, direction: "tx", message: "3" },
  ];
  expect(matchingEntries(entries, "tx").map((e) => e.message)).toEqual(["1", "3"]);
  expect(matchingEntries(entries, "info")).toEqual([]);
  expect(matchingEntries(entries, null)).toBe(entries);
});

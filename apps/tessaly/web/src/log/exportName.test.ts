import { expect, it } from "vitest";
import { detailsFileName, exportFileName } from "./exportName";

it.each([
  [
    Date.UTC(2025, 2, 1, 9, 15, 30, 999),
    "modbus-log-2025-03-01T09-15-30.csv",
    "tessaly-log-details-2025-03-01T09-15-30.csv",
  ],
  // 23:59 UTC is already the next day in local time (UTC+05:30); the name keeps the UTC date.
  [
    Date.UTC(2024, 11, 31, 23, 59, 5, 0),
    "modbus-log-2024-12-31T23-59-05.csv",
    "tessaly-log-details-2024-12-31T23-59-05.csv",
  ],
])("an export at %d is named %s, with details %s", (timestamp, expected, details) => {
  expect(exportFileName(new Date(timestamp))).toBe(expected);
  expect(detailsFileName(new Date(timestamp))).toBe(details);
});

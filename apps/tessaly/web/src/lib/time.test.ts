import { describe, expect, it } from "vitest";
import { formatIsoLocal, formatTime, formatTimeMs } from "./time";

// The tests run in Asia/Kolkata (UTC+05:30), so local and UTC clocks differ.
describe("clock texts in local time", () => {
  it.each([
    [Date.UTC(2025, 2, 1, 9, 15, 30, 42), "14:45:30", "14:45:30.042"],
    [Date.UTC(2025, 2, 1, 18, 30, 0, 0), "00:00:00", "00:00:00.000"],
    [Date.UTC(2025, 2, 1, 18, 29, 59, 999), "23:59:59", "23:59:59.999"],
    [Date.UTC(2025, 2, 1, 3, 35, 9, 7), "09:05:09", "09:05:09.007"],
  ])("%d is %s / %s", (timestamp, time, timeMs) => {
    expect(formatTime(timestamp)).toBe(time);
    expect(formatTimeMs(timestamp)).toBe(timeMs);
  });
});

describe("ISO 8601 in local time", () => {
  it.each([
    [Date.UTC(2025, 2, 1, 9, 15, 30, 42), "2025-03-01T14:45:30.042+05:30"],
    // Midnight UTC+05:30 is the evening before in UTC.
    [Date.UTC(2025, 2, 1, 18, 30, 0, 0), "2025-03-02T00:00:00.000+05:30"],
    [Date.UTC(2024, 11, 31, 18, 29, 59, 999), "2024-12-31T23:59:59.999+05:30"],
  ])("%d is %s", (timestamp, text) => {
    expect(formatIsoLocal(timestamp)).toBe(text);
  });
});

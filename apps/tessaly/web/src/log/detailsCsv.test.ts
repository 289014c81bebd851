import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { LogEntry } from "../core/logBook";
import { buildDetailsCsv } from "./detailsCsv";

const kHeader = "Time,Device,Handle,UUID,Direction,Value,Decoded,Message\r\n";
const at = Date.UTC(2025, 2, 1, 9, 15, 30, 42);

function entry(detail: Partial<LogEntry>): LogEntry {
  return { seq: 0, timestamp: at, direction: "info", message: "m", ...detail };
}

describe("buildDetailsCsv", () => {
  it("is the header alone for an empty log, ended by CRLF", () => {
    expect(buildDetailsCsv([])).toBe(kHeader);
  });

  it.each<[string, Partial<LogEntry>, string]>([
    [
      "every field of a write",
      {
        direction: "tx",
        deviceName: "Pulse",
        device: "D0:5A:00:00:00:01",
        handle: 0x2a,
        uuid: "2a19",
        value: "0102",
        decoded: "1%",
        message: "Write to 2a19: 0102",
      },
      "2025-03-01T14:45:30.042+05:30,Pulse,0x002A,2a19,TX,0102,1%,Write to 2a19: 0102",
    ],
    [
      "the device's id without a name",
      { device: "D0:5A:00:00:00:01", direction: "error" },
      "2025-03-01T14:45:30.042+05:30,D0:5A:00:00:00:01,,,Error,,,m",
    ],
    ["a comma", { message: "a, b" }, '2025-03-01T14:45:30.042+05:30,,,,Info,,,"a, b"'],
    ["a quote", { decoded: 'say "hi"' }, '2025-03-01T14:45:30.042+05:30,,,,Info,,"say ""hi""",m'],
    ["a line feed", { message: "two\nlines" }, '2025-03-01T14:45:30.042+05:30,,,,Info,,,"two\nlines"'],
    ["a carriage return", { deviceName: "a\rb" }, '2025-03-01T14:45:30.042+05:30,"a\rb",,,Info,,,m'],
    ["nothing to quote in a tab or a blank", { message: " a\tb " }, "2025-03-01T14:45:30.042+05:30,,,,Info,,, a\tb "],
  ])("writes %s as RFC 4180 fields", (_, detail, record) => {
    expect(buildDetailsCsv([entry(detail)])).toBe(`${kHeader}${record}\r\n`);
  });
});

describe("buildDetailsCsv and its fixture", () => {
  // The end-to-end suite holds the application's own export to the same fixture. Vitest runs in the page's folder.
  const fixture = JSON.parse(
    readFileSync(resolve(process.cwd(), "../../../tests/e2e/fixtures/log_details_csv.json"), "utf8"),
  ) as { zone: string; entries: LogEntry[]; csv: string };

  it("writes the fixture's entries as the fixture's bytes", () => {
    expect(process.env.TZ).toBe(fixture.zone);
    const bytes = new TextEncoder().encode(buildDetailsCsv(fixture.entries));
    expect(Array.from(bytes)).toEqual(Array.from(new TextEncoder().encode(fixture.csv)));
  });
});

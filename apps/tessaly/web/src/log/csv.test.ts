import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { buildCsv } from "./csv";
import type { LogEntry } from "../core/logBook";

const at = (h: number, m: number, s: number, ms: number) => Date.UTC(2025, 2, 1, h, m, s, ms);

describe("buildCsv", () => {
  it("writes a header and one record per entry, only the message quoted", () => {
    const entries: Pick<LogEntry, "timestamp" | "direction" | "message">[] = [
      { timestamp: at(9, 15, 30, 42), direction: "tx", message: "Write to 2a19: 0102" },
      { timestamp: at(9, 15, 31, 5), direction: "rx", message: "Read 2a19: 64" },
      { timestamp: at(9, 15, 32, 0), direction: "info", message: "Connected to Sensor" },
      { timestamp: at(9, 15, 33, 999), direction: "error", message: "Read failed: Device not found: x" },
    ];
    expect(buildCsv(entries)).toBe(
      [
        "Timestamp,Direction,Message",
        '14:45:30.042,TX,"Write to 2a19: 0102"',
        '14:45:31.005,RX,"Read 2a19: 64"',
        '14:45:32.000,\u2500\u2500,"Connected to Sensor"',
        '14:45:33.999,\u2717,"Read failed: Device not found: x"',
      ].join("\n"),
    );
  });

  it.each([
    ["a, b", '"a, b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ['"', '""""'],
    ["", '""'],
    ["<b>x</b> \u00e9\u4e2d", '"<b>x</b> \u00e9\u4e2d"'],
  ])("keeps the message %j as the one field %j", (message, field) => {
    const csv = buildCsv([{ timestamp: at(0, 0, 0, 0), direction: "tx", message }]);
    expect(csv).toBe(`Timestamp,Direction,Message\n05:30:00.000,TX,${field}`);
  });

  it("is the header alone for an empty log, with no line end", () => {
    expect(buildCsv([])).toBe("Timestamp,Direction,Message");
  });
});

describe("buildCsv and the recording's CSV export", () => {
  // The back end's test converts a recording of these entries and expects the same text, byte for byte. Vitest
  // runs in the page's folder.
  const fixture = JSON.parse(
    readFileSync(resolve(process.cwd(), "../../../tests/app/recording/fixtures/log_csv.json"), "utf8"),
  ) as { zone: string; entries: Pick<LogEntry, "timestamp" | "direction" | "message">[]; csv: string };

  it("writes the fixture's entries as the fixture's text", () => {
    expect(process.env.TZ).toBe(fixture.zone);
    expect(buildCsv(fixture.entries)).toBe(fixture.csv);
  });
});

import { describe, expect, it } from "vitest";
import type { LogEntry } from "../core/logBook";
import { type LogFilter, filterLog, kShowAll, loggedDevices } from "./logFilter";

let nextSeq = 0;
function entry(direction: LogEntry["direction"], message: string, detail: Partial<LogEntry> = {}): LogEntry {
  return { seq: nextSeq++, timestamp: 0, direction, message, ...detail };
}

const kept = [
  entry("info", "Connected to Heart", { device: "h", deviceName: "Heart", kind: "connect" }),
  entry("error", "Read failed: gone", { device: "h" }),
];
const log = [
  entry("tx", "BLE scan started"),
  entry("rx", "Notify 00002a37-0000-1000-8000-00805f9b34fb: 0648", {
    device: "h",
    uuid: "00002a37-0000-1000-8000-00805f9b34fb",
    value: "0648",
  }),
  entry("tx", "Write to 5e1a0002: CAFE", { device: "u", deviceName: "UART", uuid: "5e1a0002", value: "cafe" }),
  entry("error", "Write failed: busy", { device: "u" }),
  entry("info", "Connected to UART", { device: "u", deviceName: "UART", kind: "connect" }),
];

describe("filterLog", () => {
  it("shows the log as it is without a filter, the kept entries left out", () => {
    expect(filterLog(log, kept, kShowAll)).toEqual({ matching: log, hidden: 0 });
    expect(filterLog(log, kept, kShowAll).matching).toBe(log);
  });

  it.each<[string, Partial<LogFilter>, string[]]>([
    ["errors, the kept ones first", { direction: "error" }, ["Read failed: gone", "Write failed: busy"]],
    ["one direction", { direction: "tx" }, ["BLE scan started", "Write to 5e1a0002: CAFE"]],
    [
      "one device, with what the cap dropped",
      { device: "h" },
      ["Connected to Heart", "Read failed: gone", "Notify 00002a37-0000-1000-8000-00805f9b34fb: 0648"],
    ],
    ["a device and a direction", { device: "u", direction: "info" }, ["Connected to UART"]],
    ["a text in the message, whatever its case", { search: "cafe" }, ["Write to 5e1a0002: CAFE"]],
    ["a text in the UUID", { search: "2A37-0000" }, ["Notify 00002a37-0000-1000-8000-00805f9b34fb: 0648"]],
    ["a text in the value", { search: "64" }, ["Notify 00002a37-0000-1000-8000-00805f9b34fb: 0648"]],
    ["a text found nowhere", { search: "zzz" }, []],
  ])("matches %s, and counts what it hides of log and kept entries", (_, change, messages) => {
    const { matching, hidden } = filterLog(log, kept, { ...kShowAll, ...change });
    expect(matching.map((e) => e.message)).toEqual(messages);
    expect(hidden).toBe(kept.length + log.length - messages.length);
  });

  it("takes a blank search as none", () => {
    expect(filterLog(log, kept, { ...kShowAll, search: "  " }).matching).toBe(log);
  });
});

describe("loggedDevices", () => {
  it("names each device once, in the order the log first names it, by its latest name", () => {
    expect(
      loggedDevices([
        ...kept,
        ...log,
        entry("info", "Connected to UART 2", { device: "u", deviceName: "UART 2" }),
        entry("info", "Connected to AA:BB", { device: "AA:BB" }),
      ]),
    ).toEqual([
      { id: "h", name: "Heart" },
      { id: "u", name: "UART 2" },
      { id: "AA:BB", name: "AA:BB" },
    ]);
  });
});

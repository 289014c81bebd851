import { describe, expect, it } from "vitest";
import type { BleDeviceSummary } from "./advertising";
import { DeviceEntries } from "./deviceEntries";

function crowd(count: number): BleDeviceSummary[] {
  return Array.from({ length: count }, (_, index) => ({
    id: `C0:C0:00:00:${String(index >> 8).padStart(2, "0")}:${String(index & 255).padStart(2, "0")}`,
    name: `Tag ${index}`,
    rssi: -60,
    address: "",
    connected: false,
    last_seen: 1_700_000_000_000,
    companies: ["Nordic Semiconductor ASA"],
    services: [],
    service_uuids: [],
  }));
}

describe("the device entries' filter keys", () => {
  it("are worked out a slice at a time, each turn the page's loop gives, until every one is ready", () => {
    const book = new DeviceEntries();
    const entries = book.update(crowd(2500));
    const turns: (() => void)[] = [];
    book.prepareKeys(entries, (step) => turns.push(step));
    expect(entries.every((entry) => entry.keyReady)).toBe(false);
    let taken = 0;
    while (turns.length > 0) {
      (turns.shift() as () => void)();
      taken++;
    }
    expect(taken).toBeGreaterThan(0);
    expect(entries.every((entry) => entry.keyReady)).toBe(true);
    expect(entries[7]?.matchKey).toBe("tag 7\n\nc0:c0:00:00:00:07\nnordic semiconductor asa");
  });

  it("stop being worked out once the list they were for is replaced", () => {
    const book = new DeviceEntries();
    const entries = book.update(crowd(2500));
    const turns: (() => void)[] = [];
    const stop = book.prepareKeys(entries, (step) => turns.push(step));
    stop();
    for (const turn of turns.splice(0)) turn();
    expect(turns).toEqual([]);
    expect(entries.at(-1)?.keyReady).toBe(false);
  });

  it("are worked out afresh when a device's words change, and found by the filter before any slice ran", () => {
    const book = new DeviceEntries();
    const [first] = crowd(1);
    const [entry] = book.update([first as BleDeviceSummary]);
    expect(entry?.matchKey).toContain("tag 0");
    book.update([{ ...(first as BleDeviceSummary), name: "Renamed" }]);
    expect(entry?.keyReady).toBe(false);
    expect(entry?.matchKey).toContain("renamed");
  });
});

import { describe, expect, it } from "vitest";
import { EntryShipper, type RecordedEntry, byteSize, decodeRecordingStatus, recordingProgress } from "./recording";
import { settle } from "../testing/fakeHost";

describe("recording texts", () => {
  it.each([
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1.0 KB"],
    [56_789, "56.8 KB"],
    [999_949, "999.9 KB"],
    [999_950, "1.0 MB"],
    [1_234_567_890, "1.2 GB"],
    [5e15, "5000.0 TB"],
  ])("%d bytes read %j", (bytes, text) => {
    expect(byteSize(bytes)).toBe(text);
  });

  it.each([
    [0, 0, "0 entries \u00b7 0 B"],
    [1, 120, "1 entry \u00b7 120 B"],
    [1_234_567, 234_567_890, "1,234,567 entries \u00b7 234.6 MB"],
  ])("%d entries in %d bytes read %j", (entries, bytes, text) => {
    expect(recordingProgress({ recording: true, entries, bytes, file: "/f", error: null })).toBe(text);
  });
});

describe("decodeRecordingStatus", () => {
  const status = { recording: true, entries: 2, bytes: 10, file: "/d/s.jsonl", error: null };
  it.each([
    ["a running recording", status, status],
    ["before the first", { ...status, recording: false, file: null }, { ...status, recording: false, file: null }],
    ["a full disk", { ...status, error: "No space left on device" }, { ...status, error: "No space left on device" }],
    ["a negative count", { ...status, entries: -1 }, undefined],
    ["a fraction of a byte", { ...status, bytes: 1.5 }, undefined],
    ["no file member", { recording: true, entries: 2, bytes: 10, error: null }, undefined],
    ["a number for the error", { ...status, error: 28 }, undefined],
    ["null", null, undefined],
  ])("%s", (_, value, decoded) => {
    expect(decodeRecordingStatus(value)).toEqual(decoded);
  });
});

describe("EntryShipper", () => {
  const entry = (message: string): RecordedEntry => ({ timestamp: 1, direction: "info", message });

  it("sends one batch at a time, in order, and drains only after the last", async () => {
    const batches: string[][] = [];
    const answers: (() => void)[] = [];
    const shipper = new EntryShipper((entries) => {
      batches.push(entries.map((e) => e.message));
      return new Promise<void>((resolve) => answers.push(resolve));
    });
    let drained = false;
    shipper.add(entry("a"));
    shipper.add(entry("b"));
    shipper.add(entry("c"));
    void shipper.drained().then(() => (drained = true));
    await settle();
    expect(batches).toEqual([["a"]]);

    answers.shift()?.();
    await settle();
    expect(batches).toEqual([["a"], ["b", "c"]]);
    expect(drained).toBe(false);

    answers.shift()?.();
    await settle();
    expect(drained).toBe(true);
    shipper.add(entry("d"));
    expect(batches).toEqual([["a"], ["b", "c"], ["d"]]);
  });

  it("goes on with the next batch after a failed one", async () => {
    const batches: string[][] = [];
    const shipper = new EntryShipper((entries) => {
      batches.push(entries.map((e) => e.message));
      return batches.length === 1 ? Promise.reject("Command record_entries not found") : Promise.resolve();
    });
    shipper.add(entry("a"));
    shipper.add(entry("b"));
    await shipper.drained();
    expect(batches).toEqual([["a"], ["b"]]);
  });
});

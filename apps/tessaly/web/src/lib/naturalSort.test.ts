import { describe, expect, it } from "vitest";
import { RememberedSort, compareNatural, sortRows } from "./naturalSort";

describe("compareNatural", () => {
  it.each([
    ["9", "10"],
    ["-5", "-45"],
    ["-45", "-67"],
    ["", "a"],
    ["device 2", "device 10"],
    ["apple", "Banana"],
  ])("puts %j before %j", (first, second) => {
    expect(compareNatural(first, second)).toBeLessThan(0);
    expect(compareNatural(second, first)).toBeGreaterThan(0);
  });
});

describe("sortRows", () => {
  const rows = [
    { k: "10", tag: "a" },
    { k: "9", tag: "b" },
    { k: "10", tag: "c" },
    { k: "9", tag: "d" },
  ];

  it("keeps equal rows in their given order in both directions", () => {
    expect(sortRows(rows, (r) => r.k, "asc").map((r) => r.tag)).toEqual(["b", "d", "a", "c"]);
    expect(sortRows(rows, (r) => r.k, "desc").map((r) => r.tag)).toEqual(["a", "c", "b", "d"]);
  });

  it("leaves the given list as it was", () => {
    sortRows(rows, (r) => r.k, "asc");
    expect(rows.map((r) => r.tag)).toEqual(["a", "b", "c", "d"]);
  });
});

describe("sortRows on whole numbers", () => {
  it.each([
    ["RSSI values", ["-5", "-45", "-67", "-128", "-9", "-10", "-100"]],
    ["neighbouring RSSI values", ["-41", "-40", "-42", "-39", "-40", "-41"]],
    ["the longest whole numbers", ["-999999999999999", "-999999999999998", "999999999999999", "-1", "0"]],
    ["signs mixed with zero", ["3", "-3", "0", "20", "-20", "-0", "7", "-7"]],
    ["leading zeros take the general way", ["007", "7", "-07", "10", "-1"]],
    ["one text that is no number", ["5", "-5", "x", "10"]],
  ])("orders %s as the collation does", (_, texts) => {
    const rows = texts.map((text, index) => ({ text, index }));
    const collated = [...rows].sort((a, b) => compareNatural(a.text, b.text));
    expect(sortRows(rows, (row) => row.text, "asc")).toEqual(collated);
    expect(sortRows(rows, (row) => row.text, "desc")).toEqual([...rows].sort((a, b) => compareNatural(b.text, a.text)));
  });
});

describe("RememberedSort", () => {
  it("sorts as sortRows does, whether or not the texts came before", () => {
    const sorter = new RememberedSort<{ id: string; text: string; rssi: number }>((row) => row.id);
    const rows = (rssi: number) => [
      { id: "a", text: "Device 10", rssi },
      { id: "b", text: "Device 9", rssi },
      { id: "c", text: "", rssi },
    ];
    const text = (row: { text: string }) => row.text;
    const cases: [ReturnType<typeof rows>, "asc" | "desc", string[]][] = [
      [rows(-60), "asc", ["c", "b", "a"]],
      [rows(-61), "asc", ["c", "b", "a"]],
      [rows(-62), "desc", ["a", "b", "c"]],
      [[...rows(-63)].reverse(), "desc", ["a", "b", "c"]],
      [rows(-64).map((row) => (row.id === "c" ? { ...row, text: "Device 1" } : row)), "desc", ["a", "b", "c"]],
      [rows(-65).map((row) => (row.id === "c" ? { ...row, text: "Zed" } : row)), "asc", ["b", "a", "c"]],
    ];
    for (const [given, direction, ids] of cases) {
      const sorted = sorter.sort(given, text, direction);
      expect(sorted.map((row) => row.id)).toEqual(ids);
      expect(sorted).toEqual(sortRows(given, text, direction));
      expect(sorted.every((row) => given.includes(row))).toBe(true);
    }
  });
});

describe("RememberedSort over successive lists", () => {
  type Row = { id: string; text: string };
  const listOf = (texts: readonly string[]): Row[] => texts.map((text, index) => ({ id: `${index} ${text}`, text }));
  const names = ["Tile 002A", "(unknown)", "Tile", "tile", "Tile 2A", "1", "01", "é", "e\u0301", "Tile 10", "-5", ""];
  const many = Array.from({ length: 300 }, (_, index) => `Device ${(index * 7919) % 1000}`);
  const sorter = new RememberedSort<Row>((row) => row.id);
  // Each list is sorted after the ones above it, by the same sorter: new texts, gone texts, equal texts in new
  // places, and a list far bigger than what it knew.
  it.each([
    ["the first list", names],
    ["the same texts in another order", [...names].reverse()],
    ["two new texts", [...names, "Tile 0003", "Charge 5"]],
    ["texts gone and equal texts repeated", ["01", "Tile", "1", "001", "tile", "1"]],
    ["many new texts", [...many, ...names]],
    ["a few of them again", many.slice(0, 40)],
    ["nothing", []],
    ["the first list again", names],
  ])("orders %s as sortRows does, in both directions", (_, texts) => {
    const rows = listOf(texts);
    for (const direction of ["asc", "desc"] as const) {
      expect(sorter.sort(rows, (row) => row.text, direction)).toEqual(sortRows(rows, (row) => row.text, direction));
    }
  });
});

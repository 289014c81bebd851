import { describe, expect, it } from "vitest";
import { compareNatural, sortRows } from "./naturalSort";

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

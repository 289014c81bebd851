import { describe, expect, it } from "vitest";
import { compareNatural } from "./naturalSort";
import { TextRanks } from "./textRanks";

// Texts the collation finds equal ("1" and "01", "é" and "e" with a combining accent), that differ only by case,
// numbers among words, signs, the empty text, and names as a crowd of advertisers gives them.
const kTexts = [
  "Tile 002A",
  "Tile",
  "01",
  "(unknown)",
  "1",
  "é",
  "e\u0301",
  "Galaxy Buds2",
  "-45",
  "",
  "-5",
  "tile",
  "Tile 2A",
  "10",
  "9",
  "C0:C0:00:00:13:8A",
  "C0:C0:00:00:0F:8A",
  "Éclair",
  "eclair",
  "Galaxy Buds10",
  "001",
  "(unknown)",
  "WH-1000XM4",
  "WH-1000XM3",
];

/** Every text's rank must say what the collation says of every pair. */
function expectCollationOrder(ranks: TextRanks, texts: readonly string[]) {
  for (const a of texts) {
    for (const b of texts) {
      const rankA = ranks.rankOf(a);
      const rankB = ranks.rankOf(b);
      expect(rankA, a).toBeDefined();
      expect(Math.sign((rankA ?? 0) - (rankB ?? 0)), `${a} against ${b}`).toBe(Math.sign(compareNatural(a, b)));
    }
  }
}

describe("TextRanks", () => {
  it.each([
    ["all at once", [kTexts]],
    ["one at a time", kTexts.map((text) => [text])],
    ["a few first, then the rest at once", [kTexts.slice(0, 3), kTexts.slice(3)]],
    ["most first, then a few at a time", [kTexts.slice(0, 18), kTexts.slice(18, 20), kTexts.slice(20)]],
    ["backwards, two at a time", [...kTexts].reverse().flatMap((_, i, all) => (i % 2 ? [] : [all.slice(i, i + 2)]))],
    ["everything twice", [kTexts, kTexts]],
  ])("ranks texts learned %s as the collation orders them", (_, batches) => {
    const ranks = new TextRanks(compareNatural);
    for (const batch of batches) ranks.learn(batch);
    expectCollationOrder(ranks, kTexts);
    expect(ranks.size).toBe(new Set(kTexts).size);
  });

  it("compares a text only when it is new", () => {
    let comparisons = 0;
    const ranks = new TextRanks((a, b) => {
      comparisons++;
      return compareNatural(a, b);
    });
    ranks.learn(kTexts);
    comparisons = 0;
    ranks.learn([...kTexts].reverse());
    expect(comparisons).toBe(0);
  });

  it.each([
    ["a tie's middle text", ["1", "001"], ["01", "001", "1"]],
    ["every tied text but one", ["1"], ["01", "001"]],
    ["untied neighbours", ["9", "10", "Tile"], ["-45", "Tile 2A", "Tile 002A"]],
    ["nothing", kTexts, []],
  ])("keeps the order and the ties after forgetting %s", (_, kept, forgotten) => {
    const ranks = new TextRanks(compareNatural);
    ranks.learn(kTexts);
    ranks.keepOnly(new Set(kept));
    expect(ranks.size).toBe(new Set(kept).size);
    for (const text of forgotten) if (!kept.includes(text)) expect(ranks.rankOf(text), text).toBeUndefined();
    expectCollationOrder(ranks, kept);
    ranks.learn(kTexts);
    expectCollationOrder(ranks, kTexts);
  });
});

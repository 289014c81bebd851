// Numeric-aware, locale-aware ordering of cell texts.

import { TextRanks } from "./textRanks";

const collator = new Intl.Collator(undefined, { numeric: true });

export type SortDirection = "asc" | "desc";

export function compareNatural(a: string, b: string): number {
  return collator.compare(a, b);
}

const kWholeNumber = /^-?\d{1,15}$/;

/**
 * Where a whole number's text sorts among whole numbers' texts, as the collation orders them: the minus sign is a
 * character that comes before every digit, and the digits after it compare by their value, so "-5" comes before
 * "-45" and every negative text before every other. undefined for any other text.
 */
function wholeNumberRank(text: string): number | undefined {
  if (!kWholeNumber.test(text)) return undefined;
  const magnitude = Number(text.startsWith("-") ? text.slice(1) : text);
  // Leading zeros ("007") make texts the collation orders by more than their value: those take the general way.
  if (String(magnitude) !== (text.startsWith("-") ? text.slice(1) : text)) return undefined;
  // Below every non-negative rank, and small enough that neighbouring magnitudes stay distinct numbers.
  return text.startsWith("-") ? magnitude - 1e15 - 1 : magnitude;
}

/**
 * A sorted copy of `rows` by the text `key` gives for each row. Array.prototype.sort is stable, so rows that
 * compare equal keep their given order in both directions. A column of whole numbers (an RSSI column of thousands
 * of devices) is ordered by rank without the collation, in the collation's own order.
 */
export function sortRows<Row>(rows: readonly Row[], key: (row: Row) => string, direction: SortDirection): Row[] {
  const sign = direction === "asc" ? 1 : -1;
  const keyed = rows.map((row) => {
    const text = key(row);
    return { row, text, rank: wholeNumberRank(text) };
  });
  const ranked = keyed.every(({ rank }) => rank !== undefined);
  if (ranked) keyed.sort((x, y) => sign * ((x.rank ?? 0) - (y.rank ?? 0)));
  else keyed.sort((x, y) => sign * compareNatural(x.text, y.text));
  return keyed.map(({ row }) => row);
}

function sameTexts(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((text, index) => text === b[index]);
}

/**
 * The positions of `texts` in the order of their ranks, equal ranks in their given order in both directions. Each
 * position is folded into its rank's key, so the keys are distinct numbers the engine sorts natively. Plain loops: the
 * sort a header click asks for often runs before the engine has compiled this.
 */
function rankedOrder(texts: readonly string[], ranks: TextRanks, direction: SortDirection): number[] {
  const count = texts.length;
  const sign = direction === "asc" ? 1 : -1;
  const keys = new Float64Array(count);
  for (let index = 0; index < count; index++) {
    keys[index] = sign * (ranks.rankOf(texts[index] as string) ?? 0) * count + index;
  }
  keys.sort();
  const order = new Array<number>(count);
  for (let at = 0; at < count; at++) order[at] = (((keys[at] as number) % count) + count) % count;
  return order;
}

/** Ranks of texts in the order `compareNatural` gives. */
export function naturalRanks(): TextRanks {
  return new TextRanks(compareNatural);
}

/**
 * Sorts successive versions of one list, in the order `sortRows` gives. Every sort text's place in the collation is
 * worked out once and kept in `ranks` (which the owner may share, prepare and prune), so a sort compares only texts
 * not seen before; and when the rows' identities and sort texts come again as they were (a poll in which only other
 * columns changed), the last order is reused without sorting.
 */
export class RememberedSort<Row> {
  private last: { ids: string[]; texts: string[]; direction: SortDirection; order: number[] } | undefined;

  constructor(
    private readonly idOf: (row: Row) => string,
    private readonly ranks: TextRanks = naturalRanks(),
  ) {}

  sort(rows: readonly Row[], key: (row: Row) => string, direction: SortDirection): Row[] {
    const count = rows.length;
    const ids = new Array<string>(count);
    const texts = new Array<string>(count);
    for (let index = 0; index < count; index++) {
      const row = rows[index] as Row;
      ids[index] = this.idOf(row);
      texts[index] = key(row);
    }
    const last = this.last;
    let order: number[];
    if (last && last.direction === direction && sameTexts(last.ids, ids) && sameTexts(last.texts, texts)) {
      order = last.order;
    } else {
      this.ranks.learn(texts);
      order = rankedOrder(texts, this.ranks, direction);
      this.last = { ids, texts, direction, order };
    }
    const sorted = new Array<Row>(count);
    for (let at = 0; at < count; at++) sorted[at] = rows[order[at] as number] as Row;
    return sorted;
  }
}

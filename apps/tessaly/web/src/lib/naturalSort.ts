// Numeric-aware, locale-aware ordering of cell texts.

const collator = new Intl.Collator(undefined, { numeric: true });

export type SortDirection = "asc" | "desc";

export function compareNatural(a: string, b: string): number {
  return collator.compare(a, b);
}

/**
 * A sorted copy of `rows` by the text `key` gives for each row. Array.prototype.sort is stable, so rows that
 * compare equal keep their given order in both directions.
 */
export function sortRows<Row>(rows: readonly Row[], key: (row: Row) => string, direction: SortDirection): Row[] {
  const sign = direction === "asc" ? 1 : -1;
  return rows
    .map((row) => ({ row, text: key(row) }))
    .sort((x, y) => sign * compareNatural(x.text, y.text))
    .map(({ row }) => row);
}

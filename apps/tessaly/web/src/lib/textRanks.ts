// Where texts stand in a collation's order, worked out once per text and kept across sorts.

export type TextComparison = (a: string, b: string) => number;

/**
 * Every text learned so far in the collation's order, each with its rank: a sort of rows by their texts is then a
 * sort of numbers. A text costs comparisons only when it is first learned (a binary search among the known ones, or,
 * for many at once, a sort of the new ones merged with the known ones). Texts the collation finds equal ("1" and "01"
 * in numeric mode, a letter and its decomposed form) share a rank, so a stable sort keeps their rows' given order.
 */
export class TextRanks {
  /** The distinct texts learned, in the collation's order. */
  private ordered: string[] = [];
  /** Whether each of `ordered` compares equal to the one before it. */
  private tied: boolean[] = [];
  private readonly ranks = new Map<string, number>();

  constructor(private readonly compare: TextComparison) {}

  /** How many distinct texts are known. */
  get size(): number {
    return this.ordered.length;
  }

  /** The rank of a learned text: equal texts have equal ranks, and a text before another a smaller one. */
  rankOf(text: string): number | undefined {
    return this.ranks.get(text);
  }

  /** Learns the texts not known yet, at most `limit` of them; answers how many it learned. */
  learn(texts: readonly string[], limit = Infinity): number {
    const unknown = new Set<string>();
    for (const text of texts) {
      if (unknown.size >= limit) break;
      if (!this.ranks.has(text)) unknown.add(text);
    }
    if (unknown.size === 0) return 0;
    const fresh = [...unknown];
    // A binary search costs about log2(known) comparisons a text, a merge about one per known text.
    if (fresh.length * Math.log2(this.ordered.length + 2) < this.ordered.length) {
      for (const text of fresh) this.insert(text);
    } else {
      this.merge(fresh.sort(this.compare));
    }
    this.renumber();
    return fresh.length;
  }

  /**
   * Forgets every text but `kept` (devices that left take their texts with them); the order of the rest stands
   * without comparing anything again.
   */
  keepOnly(kept: ReadonlySet<string>): void {
    const ordered: string[] = [];
    const tied: boolean[] = [];
    // Equality holds along a run of ties: a kept text is equal to the kept one before it when every text between
    // them was tied to its predecessor.
    let tiedSinceKept = true;
    this.ordered.forEach((text, index) => {
      tiedSinceKept &&= this.tied[index] ?? false;
      if (!kept.has(text)) return;
      ordered.push(text);
      tied.push(ordered.length > 1 && tiedSinceKept);
      tiedSinceKept = true;
    });
    this.ordered = ordered;
    this.tied = tied;
    this.ranks.clear();
    this.renumber();
  }

  /** Puts one new text after every known text that does not come after it. */
  private insert(text: string): void {
    let low = 0;
    let high = this.ordered.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (this.compare(text, this.ordered[middle] as string) < 0) high = middle;
      else low = middle + 1;
    }
    // The text after it comes strictly after it, so that one's tie (with what was before it) cannot have held.
    this.ordered.splice(low, 0, text);
    this.tied.splice(low, 0, low > 0 && this.compare(this.ordered[low - 1] as string, text) === 0);
  }

  /** Merges new texts, in the collation's order, with the known ones; a new text goes after equal known ones. */
  private merge(fresh: readonly string[]): void {
    const known = this.ordered;
    const knownTied = this.tied;
    const ordered: string[] = [];
    const tied: boolean[] = [];
    // Whether each merged text is new: only where a new text stands beside another text is a tie asked for again.
    const isNew: boolean[] = [];
    let k = 0;
    for (const text of fresh) {
      while (k < known.length && this.compare(text, known[k] as string) >= 0) {
        ordered.push(known[k] as string);
        tied.push(knownTied[k] ?? false);
        isNew.push(false);
        k++;
      }
      ordered.push(text);
      tied.push(false);
      isNew.push(true);
    }
    for (; k < known.length; k++) {
      ordered.push(known[k] as string);
      tied.push(knownTied[k] ?? false);
      isNew.push(false);
    }
    for (let i = 1; i < ordered.length; i++) {
      if (isNew[i] || isNew[i - 1]) tied[i] = this.compare(ordered[i - 1] as string, ordered[i] as string) === 0;
    }
    this.ordered = ordered;
    this.tied = tied;
  }

  private renumber(): void {
    let rank = 0;
    this.ordered.forEach((text, index) => {
      if (index > 0 && !this.tied[index]) rank++;
      this.ranks.set(text, rank);
    });
  }
}

// The page's preferences the back end keeps across starts (get_preferences, set_preference): the web view keeps no
// storage between runs.

export interface Preferences {
  /** The sidebar's width in pixels, as the user left it. */
  sidebar_width?: number;
}

/** The preferences object; a member that is not what the page writes is left out rather than refusing the rest. */
export function decodePreferences(value: unknown): Preferences | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const width = (value as Record<string, unknown>).sidebar_width;
  return typeof width === "number" && Number.isInteger(width) ? { sidebar_width: width } : {};
}

/** A preference the back end keeps, with the type and bounds it holds its value to (get_preference_table). */
export interface PreferenceRow {
  key: string;
  /** A whole number from `least` to `most`. */
  type: "integer";
  least: number;
  most: number;
}

const decodeRow = (value: unknown): PreferenceRow | undefined => {
  if (typeof value !== "object" || value === null) return undefined;
  const { key, type, least, most } = value as Record<string, unknown>;
  if (typeof key !== "string" || type !== "integer") return undefined;
  if (!Number.isInteger(least) || !Number.isInteger(most)) return undefined;
  return { key, type, least: least as number, most: most as number };
};

/** The table; a row of a type the page does not know is left out rather than refusing the rest. */
export function decodePreferenceTable(value: unknown): PreferenceRow[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.flatMap((row) => decodeRow(row) ?? []);
}

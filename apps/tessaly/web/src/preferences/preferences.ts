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

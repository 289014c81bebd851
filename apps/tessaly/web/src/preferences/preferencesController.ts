import type { Core } from "../core/core";
import type { Slice } from "../core/store";

/** The least and the most a preference's value may be, as the back end holds it. */
export interface Bounds {
  least: number;
  most: number;
}

/** What the back end kept from an earlier run, and the bounds it keeps them in. */
export interface PreferencesState {
  /** The sidebar width; null until the back end answers, or when it kept none. */
  sidebarWidth: number | null;
  /** The sidebar width's bounds; null until the back end answers. */
  sidebarBounds: Bounds | null;
}

export const kNoPreferences: PreferencesState = { sidebarWidth: null, sidebarBounds: null };

/** The page's preferences, kept by the back end across starts. */
export class PreferencesController {
  constructor(
    private readonly core: Core,
    private readonly slice: Slice<PreferencesState>,
  ) {}

  start(): void {
    this.core.bridge.invoke("get_preference_table").then(
      (table) => {
        const row = table.find(({ key }) => key === "sidebar_width");
        this.slice.set({ sidebarBounds: row ? { least: row.least, most: row.most } : null });
      },
      () => undefined,
    );
    this.core.bridge.invoke("get_preferences").then(
      (preferences) => this.slice.set({ sidebarWidth: preferences.sidebar_width ?? null }),
      () => undefined,
    );
  }

  /** Keeps the sidebar's width for the next start; a back end that cannot keep it leaves it to this run. */
  rememberSidebarWidth(width: number): void {
    this.core.bridge.invoke("set_preference", { key: "sidebar_width", value: width }).catch(() => undefined);
  }
}

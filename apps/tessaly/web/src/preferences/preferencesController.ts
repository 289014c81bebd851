import type { Core } from "../core/core";
import type { Slice } from "../core/store";

/** What the back end kept from an earlier run. */
export interface PreferencesState {
  /** The sidebar width; null until the back end answers, or when it kept none. */
  sidebarWidth: number | null;
}

export const kNoPreferences: PreferencesState = { sidebarWidth: null };

/** The page's preferences, kept by the back end across starts. */
export class PreferencesController {
  constructor(
    private readonly core: Core,
    private readonly slice: Slice<PreferencesState>,
  ) {}

  start(): void {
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

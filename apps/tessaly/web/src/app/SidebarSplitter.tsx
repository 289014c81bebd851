import { useEffect, useRef, useState } from "preact/hooks";
import type { Bounds } from "../preferences/preferencesController";

/** Wide enough for every column of the device table: RSSI, name, address and status. */
export const kSidebarDefaultWidth = 360;
/** What the main area keeps whatever the sidebar's width: the log's header with its Clear and Export fits in it. */
export const kMainMinWidth = 600;
/** What a press of an arrow key moves the separator by. */
const kKeyStep = 16;

/** The narrowest the sidebar may be; until the back end has sent its bounds, no floor. */
function narrowest(bounds: Bounds | null): number {
  return bounds?.least ?? 0;
}

/** The widest the sidebar may be in a window this wide, within the back end's bounds once it has sent them. */
function widest(bounds: Bounds | null): number {
  const most = bounds?.most ?? Number.POSITIVE_INFINITY;
  return Math.max(narrowest(bounds), Math.min(most, window.innerWidth - kMainMinWidth));
}

function clamp(width: number, bounds: Bounds | null): number {
  return Math.round(Math.min(widest(bounds), Math.max(narrowest(bounds), width)));
}

/**
 * The sidebar's width: the default until the back end answers with the width kept from an earlier run (unless the
 * user moved the separator first), then as the user moves it, within the bounds the back end keeps it in. `remember`
 * gets the width at the end of each move. The width shown never leaves the main area less than kMainMinWidth: a
 * width kept from a wider window, or a window made narrower, shows narrower, and the width asked for comes back as
 * the window widens again.
 */
export function useSidebarWidth(
  kept: number | null,
  bounds: Bounds | null,
  remember: (width: number) => void,
): [number, (width: number) => void, () => void] {
  const [width, setWidth] = useState(() => clamp(kSidebarDefaultWidth, bounds));
  const moved = useRef(false);
  /** The width asked for, by the user or the kept preference, before the window's clamp. */
  const asked = useRef(kSidebarDefaultWidth);
  const latest = useRef(clamp(kSidebarDefaultWidth, bounds));
  const saved = useRef<number | null>(null);
  useEffect(() => {
    if (kept !== null && !moved.current) {
      asked.current = kept;
      saved.current = kept;
    }
    latest.current = clamp(asked.current, bounds);
    setWidth(latest.current);
  }, [kept, bounds]);
  useEffect(() => {
    const onResize = () => {
      latest.current = clamp(asked.current, bounds);
      setWidth(latest.current);
    };
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [bounds]);
  const change = (next: number) => {
    moved.current = true;
    latest.current = clamp(next, bounds);
    asked.current = latest.current;
    setWidth(latest.current);
  };
  const settle = () => {
    if (saved.current === latest.current) return;
    saved.current = latest.current;
    remember(latest.current);
  };
  return [width, change, settle];
}

export interface SidebarSplitterProps {
  width: number;
  /** The back end's bounds of the width; until they come the separator stays where it is. */
  bounds: Bounds | null;
  onResize: (width: number) => void;
  /** A drag ended, or a key or double-click moved the separator. */
  onSettle: () => void;
}

/** The sidebar's right edge: dragged with the pointer, or moved with the arrow keys, Home and End; a double-click
 * puts it back at the default width. */
export function SidebarSplitter({ width, bounds, onResize, onSettle }: SidebarSplitterProps) {
  const onPointerDown = (event: PointerEvent) => {
    if (!bounds) return;
    const handle = event.currentTarget as HTMLElement;
    const startX = event.clientX;
    const startWidth = width;
    handle.setPointerCapture?.(event.pointerId);
    const onMove = (move: PointerEvent) => onResize(startWidth + move.clientX - startX);
    const onUp = () => {
      handle.removeEventListener("pointermove", onMove);
      handle.removeEventListener("pointerup", onUp);
      handle.removeEventListener("pointercancel", onUp);
      onSettle();
    };
    handle.addEventListener("pointermove", onMove);
    handle.addEventListener("pointerup", onUp);
    handle.addEventListener("pointercancel", onUp);
    event.preventDefault();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (!bounds) return;
    const next: Record<string, number> = {
      ArrowLeft: width - kKeyStep,
      ArrowRight: width + kKeyStep,
      Home: bounds.least,
      End: widest(bounds),
    };
    const target = next[event.key];
    if (target === undefined) return;
    event.preventDefault();
    onResize(target);
    onSettle();
  };
  return (
    <div
      class="sidebar-splitter"
      role="separator"
      aria-orientation="vertical"
      aria-label="Sidebar width"
      aria-valuenow={width}
      aria-valuemin={bounds?.least}
      aria-valuemax={bounds ? widest(bounds) : undefined}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
      onDblClick={() => {
        onResize(kSidebarDefaultWidth);
        onSettle();
      }}
    />
  );
}

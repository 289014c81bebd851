import { useEffect, useRef, useState } from "preact/hooks";

/** Wide enough for every column of the device table: RSSI, name, address and status. */
export const kSidebarDefaultWidth = 360;
export const kSidebarMinWidth = 220;
const kSidebarMaxWidth = 1200;
/** What the main area keeps whatever the sidebar's width: the log's header with its Clear and Export fits in it. */
export const kMainMinWidth = 600;
/** What a press of an arrow key moves the separator by. */
const kKeyStep = 16;
/** The widest the sidebar may be in a window this wide. */
function widest(): number {
  return Math.max(kSidebarMinWidth, Math.min(kSidebarMaxWidth, window.innerWidth - kMainMinWidth));
}

function clamp(width: number): number {
  return Math.round(Math.min(widest(), Math.max(kSidebarMinWidth, width)));
}

/**
 * The sidebar's width: the default until the back end answers with the width kept from an earlier run (unless the
 * user moved the separator first), then as the user moves it. `remember` gets the width at the end of each move.
 * The width shown never leaves the main area less than kMainMinWidth: a width kept from a wider window, or a window
 * made narrower, shows narrower, and the width asked for comes back as the window widens again.
 */
export function useSidebarWidth(
  kept: number | null,
  remember: (width: number) => void,
): [number, (width: number) => void, () => void] {
  const [width, setWidth] = useState(() => clamp(kSidebarDefaultWidth));
  const moved = useRef(false);
  /** The width asked for, by the user or the kept preference, before the window's clamp. */
  const asked = useRef(kSidebarDefaultWidth);
  const latest = useRef(clamp(kSidebarDefaultWidth));
  const saved = useRef<number | null>(null);
  useEffect(() => {
    if (kept === null || moved.current) return;
    asked.current = kept;
    latest.current = clamp(kept);
    saved.current = kept;
    setWidth(latest.current);
  }, [kept]);
  useEffect(() => {
    const onResize = () => {
      latest.current = clamp(asked.current);
      setWidth(latest.current);
    };
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  const change = (next: number) => {
    moved.current = true;
    latest.current = clamp(next);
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
  onResize: (width: number) => void;
  /** A drag ended, or a key or double-click moved the separator. */
  onSettle: () => void;
}

/** The sidebar's right edge: dragged with the pointer, or moved with the arrow keys, Home and End; a double-click
 * puts it back at the default width. */
export function SidebarSplitter({ width, onResize, onSettle }: SidebarSplitterProps) {
  const onPointerDown = (event: PointerEvent) => {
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
    const next: Record<string, number> = {
      ArrowLeft: width - kKeyStep,
      ArrowRight: width + kKeyStep,
      Home: kSidebarMinWidth,
      End: widest(),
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
      aria-valuemin={kSidebarMinWidth}
      aria-valuemax={widest()}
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

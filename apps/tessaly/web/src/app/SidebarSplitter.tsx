import { useEffect, useRef, useState } from "preact/hooks";

export const kSidebarDefaultWidth = 280;
export const kSidebarMinWidth = 220;
const kSidebarMaxWidth = 1200;
/** What a press of an arrow key moves the separator by. */
const kKeyStep = 16;
/** The widest the sidebar may be in a window this wide: the main area keeps at least 320 px. */
function widest(): number {
  return Math.max(kSidebarMinWidth, Math.min(kSidebarMaxWidth, window.innerWidth - 320));
}

function clamp(width: number): number {
  return Math.round(Math.min(widest(), Math.max(kSidebarMinWidth, width)));
}

/**
 * The sidebar's width: the default until the back end answers with the width kept from an earlier run (unless the
 * user moved the separator first), then as the user moves it. `remember` gets the width at the end of each move.
 */
export function useSidebarWidth(
  kept: number | null,
  remember: (width: number) => void,
): [number, (width: number) => void, () => void] {
  const [width, setWidth] = useState(kSidebarDefaultWidth);
  const moved = useRef(false);
  const latest = useRef(kSidebarDefaultWidth);
  const saved = useRef<number | null>(null);
  useEffect(() => {
    if (kept === null || moved.current) return;
    latest.current = clamp(kept);
    saved.current = kept;
    setWidth(latest.current);
  }, [kept]);
  const change = (next: number) => {
    moved.current = true;
    latest.current = clamp(next);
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
 * puts it back at 280 px. */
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

import { useState } from "preact/hooks";

export const kSidebarDefaultWidth = 280;
export const kSidebarMinWidth = 220;
const kSidebarMaxWidth = 1200;
/** What a press of an arrow key moves the separator by. */
const kKeyStep = 16;
export const kSidebarWidthKey = "tessaly.sidebarWidth";

/** The widest the sidebar may be in a window this wide: the main area keeps at least 320 px. */
function widest(): number {
  return Math.max(kSidebarMinWidth, Math.min(kSidebarMaxWidth, window.innerWidth - 320));
}

function clamp(width: number): number {
  return Math.round(Math.min(widest(), Math.max(kSidebarMinWidth, width)));
}

/** The width the user left the sidebar at, or the default; a stored value that is not a number is ignored. */
export function storedSidebarWidth(): number {
  try {
    const stored = Number(localStorage.getItem(kSidebarWidthKey) ?? Number.NaN);
    return Number.isFinite(stored) ? clamp(stored) : kSidebarDefaultWidth;
  } catch {
    return kSidebarDefaultWidth;
  }
}

function remember(width: number): void {
  try {
    localStorage.setItem(kSidebarWidthKey, String(width));
  } catch {
    // Storage refused (private mode, full): the width lasts for this run only.
  }
}

export function useSidebarWidth(): [number, (width: number) => void] {
  const [width, setWidth] = useState(storedSidebarWidth);
  const change = (next: number) => {
    const clamped = clamp(next);
    setWidth(clamped);
    remember(clamped);
  };
  return [width, change];
}

export interface SidebarSplitterProps {
  width: number;
  onResize: (width: number) => void;
}

/** The sidebar's right edge: dragged with the pointer, or moved with the arrow keys, Home and End; a double-click
 * puts it back at 280 px. */
export function SidebarSplitter({ width, onResize }: SidebarSplitterProps) {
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
      onDblClick={() => onResize(kSidebarDefaultWidth)}
    />
  );
}

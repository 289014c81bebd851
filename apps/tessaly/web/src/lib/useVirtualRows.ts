import {
  type Rect,
  Virtualizer,
  elementScroll,
  observeElementOffset,
  observeElementRect,
} from "@tanstack/virtual-core";
import type { RefObject } from "preact";
import { useLayoutEffect, useMemo, useReducer, useRef, useState } from "preact/hooks";

export interface VirtualRowsOptions {
  count: number;
  /** The scrolling box the rows sit in. */
  scrollBox: RefObject<HTMLElement | null>;
  /** The height of row `index` before it is measured, and where it cannot be (an engine without layout). */
  estimateSize: (index: number) => number;
  /** A row's identity, so that a measured height stays with its row when the order changes. */
  keyOf: (index: number) => string | number;
  /**
   * Changes when rows of different heights may have moved (an opened details row, a new order): the row positions
   * are then worked out again. While it stays the same only the count is looked at, so a poll that changed every
   * row's RSSI costs nothing here.
   */
  layout: unknown;
}

/**
 * A box that reports no height has not been laid out (or is drawn by an engine without layout): a window's height
 * of rows is rendered then, rather than none.
 */
function observeLaidOutRect(instance: Virtualizer<HTMLElement, Element>, report: (rect: Rect) => void) {
  return observeElementRect(instance, (rect) =>
    report(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight }),
  );
}

/** The page's one virtualiser: which of `count` rows are in view of the scrolling box, and where. */
export function useVirtualRows({ count, scrollBox, estimateSize, keyOf, layout }: VirtualRowsOptions) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const latest = useRef({ estimateSize, keyOf });
  latest.current = { estimateSize, keyOf };
  const [stableEstimate] = useState(() => (index: number) => latest.current.estimateSize(index));
  const getItemKey = useMemo(() => (index: number) => latest.current.keyOf(index), [layout]);
  const options = {
    count,
    getScrollElement: () => scrollBox.current,
    estimateSize: stableEstimate,
    getItemKey,
    observeElementRect: observeLaidOutRect,
    observeElementOffset,
    // Heights come from the resize observer, after the frame's layout. Asked while rows are put in the page, the
    // height known for the row (or its estimate) answers instead of reading it, which would lay the page out there
    // and then, after the rest of the rendering, again.
    measureElement: (
      element: Element,
      entry: ResizeObserverEntry | undefined,
      instance: Virtualizer<HTMLElement, Element>,
    ) => {
      const index = instance.indexFromElement(element);
      if (entry === undefined)
        return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? stableEstimate(index);
      const height = entry.borderBoxSize?.[0]?.blockSize ?? (element as HTMLElement).offsetHeight;
      return Math.round(height) || stableEstimate(index);
    },
    scrollToFn: elementScroll,
    overscan: 8,
    initialRect: { width: 0, height: window.innerHeight },
    onChange: () => redraw(0),
  };
  const [virtualizer] = useState(() => new Virtualizer<HTMLElement, Element>(options));
  virtualizer.setOptions({ ...virtualizer.options, ...options });
  useLayoutEffect(() => virtualizer._didMount(), [virtualizer]);
  useLayoutEffect(() => virtualizer._willUpdate());
  return virtualizer;
}

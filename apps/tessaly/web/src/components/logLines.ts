import { type LogEntry, directionStyles } from "../lib/logEntry";
import { formatTime } from "../lib/time";

const kCopiedMark = "log-copied";

function span(className: string, text: string): HTMLSpanElement {
  const element = document.createElement("span");
  element.className = className;
  element.textContent = text;
  return element;
}

function lineElement(entry: LogEntry): HTMLDivElement {
  const line = document.createElement("div");
  line.className = "hover-row log-line";
  line.title = "Click to copy";
  line.append(
    span("log-time", formatTime(entry.timestamp)),
    span(`log-label log-${entry.direction}`, directionStyles[entry.direction].label),
    span("log-message", entry.message),
  );
  return line;
}

/**
 * The lines of the communication log, drawn straight into one element: a frame creates elements only for entries
 * that are new to it and removes those of entries that left, and never touches the lines in between.
 *
 * Every list drawn is a part of the log in its order (a filter or the cap only leave entries out), so the lines kept
 * from one list to the next are already in order and new ones only need inserting at their place.
 */
export class LogLines {
  private readonly drawn = new Map<LogEntry, HTMLDivElement>();
  private marked: HTMLDivElement | null = null;

  constructor(private readonly box: HTMLElement) {}

  draw(entries: readonly LogEntry[], markedPosition: number | null): void {
    const wanted = new Set(entries);
    for (const [entry, line] of this.drawn) {
      if (wanted.has(entry)) continue;
      line.remove();
      this.drawn.delete(entry);
    }
    let next = this.box.firstElementChild;
    for (const entry of entries) {
      let line = this.drawn.get(entry);
      if (line === undefined) {
        line = lineElement(entry);
        this.drawn.set(entry, line);
      }
      if (line !== next) this.box.insertBefore(line, next);
      next = line.nextElementSibling;
    }
    this.mark(markedPosition === null ? null : ((this.box.children[markedPosition] as HTMLDivElement | undefined) ?? null));
  }

  /** The position of the line an event happened in, if any. */
  positionOf(target: EventTarget | null): number | null {
    const line = target instanceof Element ? target.closest(".log-line") : null;
    if (line === null || line.parentElement !== this.box) return null;
    return Array.prototype.indexOf.call(this.box.children, line);
  }

  private mark(line: HTMLDivElement | null): void {
    if (line === this.marked) return;
    this.marked?.querySelector(`.${kCopiedMark}`)?.remove();
    line?.append(span(kCopiedMark, "Copied"));
    this.marked = line;
  }
}

import type { LogEntry } from "../core/logBook";
import { directionStyles } from "./logEntry";
import { nextStepLabels } from "./nextSteps";
import { formatTime } from "../lib/time";

const kCopiedMark = "log-copied";
const kFar = "log-far";

/**
 * While lines stream in, only this many of the newest are laid out and painted; the older ones stay in the list,
 * hidden, until the stream pauses. The panel keeps the newest line in view during a stream, and this many lines
 * are taller than any screen, so nothing in view is ever hidden.
 */
const kStreamingLines = 100;
/** Entries added closer together than this are a stream. */
const kStreamGapMs = 250;

function span(className: string): HTMLSpanElement {
  const element = document.createElement("span");
  element.className = className;
  return element;
}

/** Sets an element's text, reusing its text node when it has one. */
function setText(element: Element, text: string): void {
  const node = element.firstChild;
  if (node instanceof Text && node.nextSibling === null) node.data = text;
  else element.textContent = text;
}

function emptyLine(): HTMLDivElement {
  const line = document.createElement("div");
  line.className = "hover-row log-line";
  line.title = "Click to copy";
  line.append(span("log-time"), span("log-label"), span("log-message"));
  return line;
}

function fill(line: HTMLDivElement, entry: LogEntry): HTMLDivElement {
  const { 0: time, 1: label, 2: message } = line.children;
  if (time) setText(time, formatTime(entry.timestamp));
  if (label) {
    label.className = `log-label log-${entry.direction}`;
    setText(label, directionStyles[entry.direction].label);
  }
  if (message) setText(message, entry.message);
  line.querySelector(".log-next")?.remove();
  if (entry.next !== undefined) line.insertBefore(nextStep(entry), message?.nextSibling ?? null);
  return line;
}

/** The next step beside an error: a button that names its step in data-next, or for "wait" a hint. */
function nextStep(entry: LogEntry): HTMLElement {
  const step = entry.next ?? "wait";
  if (step === "wait") {
    const hint = span("log-next log-next-hint");
    hint.textContent = nextStepLabels.wait;
    return hint;
  }
  const button = document.createElement("button");
  button.type = "button";
  button.className = "log-next small-button";
  button.dataset.next = step;
  button.textContent = nextStepLabels[step];
  return button;
}

/** How many entries match the filter and which is the newest: what the lines follow. */
export interface Matching {
  count: number;
  newest: LogEntry | undefined;
}

/**
 * The lines of the communication log, drawn straight into one element, and the following of the newest entry in the
 * element that scrolls them.
 *
 * A draw creates elements only for entries that are new to it and removes those of entries that left, and never
 * touches the lines in between. Every list drawn is a part of the log in its order (a filter or the cap only leave
 * entries out), so the lines kept from one list to the next are already in order and new ones only need inserting at
 * their place. The elements of lines that leave are kept and filled again for entries that arrive, so a stream leaves
 * the page nothing to collect.
 *
 * The newest matching entry is followed, also once the owner's cap keeps the count constant. Entries arriving less
 * than kStreamGapMs after the previous ones are a stream: the list jumps to the end (an animated scroll would still be
 * running when the next frame adds more) and every line but the newest kStreamingLines is hidden, so a flood that
 * replaces the whole list every frame lays out and paints a screenful, not the whole list. When the stream pauses,
 * every line is shown again.
 */
export class LogLines {
  private readonly drawn = new Map<LogEntry, HTMLDivElement>();
  private readonly far = new Set<HTMLDivElement>();
  private readonly spare: HTMLDivElement[] = [];
  private marked: HTMLDivElement | null = null;
  private followed: Matching & { at: number } = { count: 0, newest: undefined, at: Number.NEGATIVE_INFINITY };
  private streaming = false;
  private streamEnd: ReturnType<typeof setTimeout> | undefined;
  private last: { entries: readonly LogEntry[]; markedPosition: number | null } = { entries: [], markedPosition: null };

  constructor(
    private readonly box: HTMLElement,
    private readonly scroller: HTMLElement,
  ) {}

  /** Draws `entries`, the shown part of the matching ones, marking the line at `markedPosition`; follows the newest. */
  show(entries: readonly LogEntry[], markedPosition: number | null, matching: Matching): void {
    const last = this.followed;
    const arrived = matching.newest !== undefined && (matching.newest !== last.newest || matching.count !== last.count);
    if (arrived) {
      const now = performance.now();
      this.streaming = now - last.at < kStreamGapMs;
      this.followed = { ...matching, at: now };
      clearTimeout(this.streamEnd);
      this.streamEnd = this.streaming ? setTimeout(() => this.endStream(), kStreamGapMs) : undefined;
    }
    this.draw(entries, markedPosition);
    if (!arrived) return;
    if (this.streaming) this.scroller.scrollTop = this.scroller.scrollHeight;
    else this.scroller.scrollTo({ top: this.scroller.scrollHeight, behavior: "smooth" });
  }

  /** Ends a running stream's timer; the lines stay as drawn. */
  stop(): void {
    clearTimeout(this.streamEnd);
    this.streamEnd = undefined;
  }

  private endStream(): void {
    this.streamEnd = undefined;
    this.streaming = false;
    this.draw(this.last.entries, this.last.markedPosition);
    this.scroller.scrollTop = this.scroller.scrollHeight;
  }

  private draw(entries: readonly LogEntry[], markedPosition: number | null): void {
    this.last = { entries, markedPosition };
    const wanted = new Set(entries);
    for (const [entry, line] of this.drawn) {
      if (wanted.has(entry)) continue;
      line.remove();
      this.drawn.delete(entry);
      if (line === this.marked) this.mark(null);
      if (this.far.delete(line)) line.classList.remove(kFar);
      this.spare.push(line);
    }
    let next = this.box.firstElementChild;
    for (const entry of entries) {
      let line = this.drawn.get(entry);
      if (line === undefined) {
        line = fill(this.spare.pop() ?? emptyLine(), entry);
        this.drawn.set(entry, line);
      }
      if (line !== next) this.box.insertBefore(line, next);
      next = line.nextElementSibling;
    }
    this.hideFar(this.streaming ? entries.length - kStreamingLines : 0);
    this.mark(
      markedPosition === null ? null : ((this.box.children[markedPosition] as HTMLDivElement | undefined) ?? null),
    );
  }

  /** The next step of the button an event happened on, if any. */
  nextStepOf(target: EventTarget | null): string | null {
    const button = target instanceof Element ? target.closest<HTMLElement>(".log-next[data-next]") : null;
    return button !== null && this.box.contains(button) ? (button.dataset.next ?? null) : null;
  }

  /** The position of the line an event happened in, if any. */
  positionOf(target: EventTarget | null): number | null {
    const line = target instanceof Element ? target.closest(".log-line") : null;
    if (line === null || line.parentElement !== this.box) return null;
    return Array.prototype.indexOf.call(this.box.children, line);
  }

  /** Hides the lines before position `shownFrom` and shows the others, touching only lines that change. */
  private hideFar(shownFrom: number): void {
    const lines = this.box.children;
    for (let position = 0; position < lines.length; position++) {
      const line = lines[position] as HTMLDivElement;
      const hide = position < shownFrom;
      if (hide === this.far.has(line)) continue;
      line.classList.toggle(kFar, hide);
      if (hide) this.far.add(line);
      else this.far.delete(line);
    }
  }

  private mark(line: HTMLDivElement | null): void {
    if (line === this.marked) return;
    this.marked?.querySelector(`.${kCopiedMark}`)?.remove();
    if (line) {
      const copied = span(kCopiedMark);
      copied.textContent = "Copied";
      line.append(copied);
    }
    this.marked = line;
  }
}

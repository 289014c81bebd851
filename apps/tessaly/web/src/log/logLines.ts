import type { EntryKind, LogEntry } from "../core/logBook";
import { directionStyles, handleText } from "./logEntry";
import { nextStepLabels } from "./nextSteps";
import { formatTime } from "../lib/time";

const kCopiedMark = "log-copied";
const kFar = "log-far";
/** The box the hidden lines wait in, before the shown ones: nothing in it is styled or laid out. */
const kFarLines = "log-far-lines";

/** No line of the log is lower than this. */
const kLineMinPx = 16;
/** Once a stream pauses, this many of the lines it hid are shown again each frame, the newest first. */
const kRevealLines = 50;

/** Entries added closer together than this are a stream. */
const kStreamGapMs = 250;
/** A list scrolled to within this many pixels of its end shows its end. */
const kEndSlackPx = 2;

/**
 * The badge beside the message of an entry of each kind. A kind the message already says has none, and neither has
 * a notification: "Notify" is one unless its badge says it was an indication.
 */
const kindBadges: Partial<Record<EntryKind, string>> = {
  "write-request": "with response",
  "write-command": "without response",
  indication: "indication",
  reconnect: "reconnect",
};

const kInferredTitle =
  "Told from the characteristic's properties: BlueZ subscribes with notifications where a characteristic offers " +
  "them, with indications only where it offers nothing else";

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

/** Sets a title, or removes it for an empty one. */
function setTitle(element: HTMLElement, title: string): void {
  if (title === "") element.removeAttribute("title");
  else element.title = title;
}

/** A line's parts, in order: the time and the label, the device in a column of its own, the message. */
const kParts = ["log-time", "log-label", "log-device", "log-message"];

function emptyLine(): HTMLDivElement {
  const line = document.createElement("div");
  line.className = "hover-row log-line";
  line.title = "Click to copy";
  line.append(...kParts.map(span));
  return line;
}

function aside(className: string, text: string, title = ""): HTMLSpanElement {
  const element = span(className);
  element.textContent = text;
  setTitle(element, title);
  return element;
}

/**
 * Gives a line the message of its entry, in a text node of its own: whoever watches the page (the benchmarks'
 * probe) tells a line filled again from one that only moved between the shown and the hidden lines. A hidden line
 * holds only its message until it is shown: of a flood's lines most are never shown.
 */
function sketch(line: HTMLDivElement, entry: LogEntry): HTMLDivElement {
  const message = line.children[3];
  if (!message) return line;
  message.textContent = entry.message;
  while (message.nextSibling) message.nextSibling.remove();
  return line;
}

/**
 * Fills the parts of a line around its message, which sketch gave it. After the message come only the parts the
 * entry has: a flood's lines lay out no empty ones.
 */
function complete(line: HTMLDivElement, entry: LogEntry): HTMLDivElement {
  const { 0: time, 1: label, 2: device, 3: message } = line.children;
  if (!(time && label && device instanceof HTMLElement && message)) return line;
  setText(time, formatTime(entry.timestamp));
  label.className = `log-label log-${entry.direction}`;
  setText(label, directionStyles[entry.direction].label);
  setText(device, entry.deviceName ?? entry.device ?? "");
  setTitle(device, entry.device !== undefined && entry.device !== entry.deviceName ? entry.device : "");
  while (message.nextSibling) message.nextSibling.remove();
  if (entry.attribute !== undefined) line.append(aside("log-attribute", entry.attribute, entry.uuid));
  if ((entry.shared || entry.attribute !== undefined) && entry.handle !== undefined)
    line.append(aside("log-handle", handleText(entry.handle)));
  const badge = entry.kind && kindBadges[entry.kind];
  if (badge !== undefined) line.append(aside("log-kind", badge, entry.inferred ? kInferredTitle : ""));
  if (entry.decoded !== undefined) line.append(aside("log-decoded", entry.decoded));
  if (entry.next !== undefined) line.append(nextStep(entry));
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

/** What the panel asks the lines to show. */
interface Showing {
  entries: readonly LogEntry[];
  markedPosition: number | null;
  matching: Matching;
  /** The list follows its newest entry; otherwise it stays where the user scrolled. */
  following: boolean;
}

/** Where the user took the list: away from its end, or back to it. */
export interface ScrollListener {
  scrolledAway(): void;
  reachedEnd(): void;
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
 * While following, the newest matching entry is kept in view, also once the owner's cap keeps the count constant.
 * Entries arriving less than kStreamGapMs after the previous ones are a stream: the list jumps to the end (an
 * animated scroll would still be running when the next frame adds more) and every line but the newest box's height
 * of them is hidden, so a flood that replaces the whole list every frame lays out and paints a screenful, not the
 * whole list. The hidden lines wait, in order, in a hidden box of their own before the shown ones: lines put in or
 * taken out there cost the frame's style and layout nothing, where lines hidden one by one among the shown ones
 * would each be styled again. When the stream pauses, the hidden lines are shown again over the next frames,
 * kRevealLines a frame, so that no frame lays out the whole list; when following stops, all of them at once, as the
 * user asks for them.
 *
 * A scroll towards the start that leaves the end out of view is the user's, and so is reaching the end again: the
 * lines' own scrolling only ever moves towards the end. While a pointer is pressed on the lines nothing is drawn, so
 * a click copies the line that was under the pointer when it was pressed.
 */
export class LogLines {
  private readonly drawn = new Map<LogEntry, HTMLDivElement>();
  private readonly entryOfLine = new WeakMap<Element, LogEntry>();
  /** The oldest lines drawn, hidden; the others follow it in the box. */
  private readonly farBox: HTMLDivElement;
  private readonly spare: HTMLDivElement[] = [];
  /** Hidden lines that hold only their message (see sketch). */
  private readonly sketched = new WeakSet<HTMLDivElement>();
  private marked: HTMLDivElement | null = null;
  private followed: Matching & { at: number } = { count: 0, newest: undefined, at: Number.NEGATIVE_INFINITY };
  private streaming = false;
  private streamEnd: ReturnType<typeof setTimeout> | undefined;
  /** How many of the oldest lines drawn are hidden: the ones a stream hid and that are not shown again yet. */
  private hiddenAbove = 0;
  private revealing: number | undefined;
  private last: { entries: readonly LogEntry[]; markedPosition: number | null } = { entries: [], markedPosition: null };
  private following = true;
  private lastTop = 0;
  /** What was asked while a pointer was pressed on the lines; drawn once it is released. */
  private held: Showing | null = null;
  private pressed = false;
  private release: ReturnType<typeof setTimeout> | undefined;
  /** The height of the scrolling box as last reported, or the window's before the first report. */
  private viewHeight = window.innerHeight;
  private readonly resizes: ResizeObserver | undefined;

  constructor(
    private readonly box: HTMLElement,
    private readonly scroller: HTMLElement,
    private readonly listener: ScrollListener,
  ) {
    this.farBox = document.createElement("div");
    this.farBox.className = kFarLines;
    this.farBox.hidden = true;
    box.prepend(this.farBox);
    scroller.addEventListener("scroll", this.scrolled, { passive: true });
    box.addEventListener("pointerdown", this.pressedOn);
    if (typeof ResizeObserver === "function") {
      this.resizes = new ResizeObserver(([entry]) => {
        const height = entry?.contentRect.height ?? 0;
        if (height > 0) this.viewHeight = height;
      });
      this.resizes.observe(scroller);
    }
  }

  /**
   * Draws `entries`, the shown part of the matching ones, marking the line at `markedPosition`; while `following`,
   * keeps the newest in view.
   */
  show(entries: readonly LogEntry[], markedPosition: number | null, matching: Matching, following: boolean): void {
    if (this.pressed) {
      this.held = { entries, markedPosition, matching, following };
      return;
    }
    const last = this.followed;
    const arrived = matching.newest !== undefined && (matching.newest !== last.newest || matching.count !== last.count);
    if (arrived) {
      const now = performance.now();
      this.streaming = following && now - last.at < kStreamGapMs;
      this.followed = { ...matching, at: now };
      clearTimeout(this.streamEnd);
      this.streamEnd = this.streaming ? setTimeout(() => this.endStream(), kStreamGapMs) : undefined;
      if (this.streaming) this.stopRevealing();
    }
    const resumed = following && !this.following;
    this.following = following;
    if (!following && (this.streaming || this.hiddenAbove > 0)) this.stopStreaming();
    if (entries !== this.last.entries || markedPosition !== this.last.markedPosition)
      this.draw(entries, markedPosition);
    if (!following || !(arrived || resumed)) return;
    if (this.streaming || resumed) this.jumpToEnd();
    else this.scroller.scrollTo({ top: this.scroller.scrollHeight, behavior: "smooth" });
  }

  /** Ends a running stream's timer and stops listening; the lines stay as drawn. */
  stop(): void {
    clearTimeout(this.streamEnd);
    this.streamEnd = undefined;
    this.stopRevealing();
    clearTimeout(this.release);
    this.resizes?.disconnect();
    this.scroller.removeEventListener("scroll", this.scrolled);
    this.box.removeEventListener("pointerdown", this.pressedOn);
    document.removeEventListener("pointerup", this.released);
    document.removeEventListener("pointercancel", this.released);
  }

  /** The entry of the line an event happened in, if any. */
  entryOf(target: EventTarget | null): LogEntry | undefined {
    const line = target instanceof Element ? target.closest(".log-line") : null;
    return line === null || !this.holds(line) ? undefined : this.entryOfLine.get(line);
  }

  /** The next step of the button an event happened on, if any. */
  nextStepOf(target: EventTarget | null): string | null {
    const button = target instanceof Element ? target.closest<HTMLElement>(".log-next[data-next]") : null;
    return button !== null && this.box.contains(button) ? (button.dataset.next ?? null) : null;
  }

  /** The position of the line an event happened in, if any. */
  positionOf(target: EventTarget | null): number | null {
    const line = target instanceof Element ? target.closest(".log-line") : null;
    if (line === null || !this.holds(line)) return null;
    if (line.parentElement === this.farBox) return Array.prototype.indexOf.call(this.farBox.children, line);
    return this.farBox.children.length + Array.prototype.indexOf.call(this.box.children, line) - 1;
  }

  private holds(line: Element): boolean {
    return line.parentElement === this.box || line.parentElement === this.farBox;
  }

  /** The line at a position of the list drawn, hidden or shown. */
  private lineAt(position: number): HTMLDivElement | null {
    const far = this.farBox.children.length;
    const line = position < far ? this.farBox.children[position] : this.box.children[position - far + 1];
    return (line as HTMLDivElement | undefined) ?? null;
  }

  private readonly scrolled = (): void => {
    const { scrollTop, scrollHeight, clientHeight } = this.scroller;
    const movedUp = scrollTop < this.lastTop;
    this.lastTop = scrollTop;
    if (scrollHeight - scrollTop - clientHeight <= kEndSlackPx) this.listener.reachedEnd();
    else if (movedUp) this.listener.scrolledAway();
  };

  private readonly pressedOn = (): void => {
    this.pressed = true;
    document.addEventListener("pointerup", this.released);
    document.addEventListener("pointercancel", this.released);
  };

  // The click of a press comes after its pointerup, in the same task: what arrived meanwhile is drawn after it.
  private readonly released = (): void => {
    document.removeEventListener("pointerup", this.released);
    document.removeEventListener("pointercancel", this.released);
    this.release = setTimeout(() => {
      this.pressed = false;
      const held = this.held;
      this.held = null;
      if (held) this.show(held.entries, held.markedPosition, held.matching, held.following);
    }, 0);
  };

  /**
   * While lines stream in, only as many of the newest as fill the scrolling box are laid out and painted; the older
   * ones stay in the list, hidden, until the stream pauses. The panel keeps the newest line in view during a stream,
   * so nothing in view is ever hidden.
   */
  private streamingLines(): number {
    return Math.ceil(this.viewHeight / kLineMinPx) + 1;
  }

  private endStream(): void {
    this.streamEnd = undefined;
    this.streaming = false;
    if (!this.following || this.pressed) {
      this.stopStreaming();
      return;
    }
    this.reveal();
  }

  /** Shows the newest kRevealLines of the hidden lines, keeping the end in view, and the next ones a frame later. */
  private readonly reveal = (): void => {
    this.revealing = undefined;
    if (!this.following || this.hiddenAbove === 0) return;
    this.hiddenAbove = Math.max(0, this.hiddenAbove - kRevealLines);
    this.hideFar(this.hiddenAbove);
    this.jumpToEnd();
    if (this.hiddenAbove > 0) this.revealing = requestAnimationFrame(this.reveal);
  };

  private stopRevealing(): void {
    if (this.revealing !== undefined) cancelAnimationFrame(this.revealing);
    this.revealing = undefined;
  }

  /** Where the list itself scrolls to is not the user's: the next scroll event is measured from there. */
  private jumpToEnd(): void {
    this.scroller.scrollTop = this.scroller.scrollHeight;
    this.lastTop = this.scroller.scrollTop;
  }

  /** Shows the lines a stream hid, all of them above the view, keeping in place what the view shows. */
  private stopStreaming(): void {
    this.streaming = false;
    clearTimeout(this.streamEnd);
    this.streamEnd = undefined;
    this.stopRevealing();
    this.hiddenAbove = 0;
    if (this.farBox.childElementCount === 0) return;
    const before = this.scroller.scrollHeight;
    this.hideFar(0);
    this.scroller.scrollTop += this.scroller.scrollHeight - before;
    this.lastTop = this.scroller.scrollTop;
  }

  private draw(entries: readonly LogEntry[], markedPosition: number | null): void {
    this.last = { entries, markedPosition };
    const wanted = new Set(entries);
    for (const [entry, line] of this.drawn) {
      if (wanted.has(entry)) continue;
      line.remove();
      this.drawn.delete(entry);
      if (line === this.marked) this.mark(null);
      this.spare.push(line);
    }
    // The newest lines are in view while following: a list shorter than the one a stream hid lines of (a filter
    // chosen since) hides only lines above them.
    const above = Math.max(0, entries.length - this.streamingLines());
    this.hiddenAbove = this.streaming ? above : Math.min(this.hiddenAbove, above);
    const shownFrom = Math.min(this.hiddenAbove, entries.length);
    let next = this.farBox.firstElementChild;
    for (let position = 0; position < entries.length; position++) {
      const entry = entries[position] as LogEntry;
      if (position === shownFrom) next = this.farBox.nextElementSibling;
      const far = position < shownFrom;
      let line = this.drawn.get(entry);
      if (line === undefined) {
        line = sketch(this.spare.pop() ?? emptyLine(), entry);
        this.sketched.add(line);
        this.drawn.set(entry, line);
        this.entryOfLine.set(line, entry);
      }
      if (!far && this.sketched.delete(line)) complete(line, entry);
      if (line !== next) (far ? this.farBox : this.box).insertBefore(line, next);
      if (line.classList.contains(kFar) !== far) line.classList.toggle(kFar, far);
      next = line.nextElementSibling;
    }
    this.mark(markedPosition === null ? null : this.lineAt(markedPosition));
  }

  /** Hides the lines before position `shownFrom` and shows the others, moving only lines that change. */
  private hideFar(shownFrom: number): void {
    this.hiddenAbove = shownFrom;
    this.draw(this.last.entries, this.last.markedPosition);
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

import { act, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Direction, LogEntry } from "../core/logBook";
import { settle } from "../testing/fakeHost";
import { LogPanel, type LogPanelProps } from "./LogPanel";
import { type RecordingStatus, kNotRecording } from "../recording/recording";

// 09:15:30.042 UTC is 14:45:30.042 in the tests' local time zone.
const base = Date.UTC(2025, 2, 1, 9, 15, 30, 42);

let nextSeq = 0;

function entry(direction: Direction, message: string, offsetMs = 0, detail: Partial<LogEntry> = {}): LogEntry {
  return { seq: nextSeq++, timestamp: base + offsetMs, direction, message, ...detail };
}

function lines(): HTMLElement[] {
  return screen.queryAllByTitle("Click to copy");
}

const flush = () => act(() => settle());

let writeText: ReturnType<typeof vi.fn<(text: string) => Promise<void>>>;

beforeEach(() => {
  // performance too: whether entries arrive as a stream is told by the clock, which moves only when a test says so.
  vi.useFakeTimers({
    toFake: ["Date", "setTimeout", "clearTimeout", "performance", "requestAnimationFrame", "cancelAnimationFrame"],
  });
  vi.setSystemTime(new Date(Date.UTC(2025, 2, 1, 9, 15, 30, 500)));
  writeText = vi.fn<(text: string) => Promise<void>>().mockResolvedValue(undefined);
  vi.spyOn(navigator.clipboard, "writeText").mockImplementation(writeText);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("LogPanel lines", () => {
  it("draws the last 500 of 600 matching entries under a hidden-count line; copy and export take all 600", () => {
    const entries = Array.from({ length: 600 }, (_, i) => entry("tx", `m${i}`));
    render(<LogPanel entries={entries} />);
    expect(screen.getByText("100 older entries hidden")).toBeTruthy();
    expect(lines()).toHaveLength(500);
    expect(lines()[0]?.textContent).toContain("m100");
    fireEvent.click(screen.getByText("Export"));
    fireEvent.click(screen.getByText("Copy All to Clipboard"));
    const copied = writeText.mock.calls[0]?.[0] ?? "";
    expect(copied.split("\n")).toHaveLength(600);
    expect(copied.split("\n")[0]).toBe("14:45:30 TX m0");
  });

  it("keeps the lines of entries that stay, in order, as the cap and the filter change what is shown", () => {
    const entries = Array.from({ length: 700 }, (_, i) => entry(i % 3 === 0 ? "tx" : "rx", `m${i}`));
    const { rerender } = render(<LogPanel entries={entries.slice(0, 500)} />);
    const steps: [string, () => void, LogEntry[]][] = [
      ["cap moves on", () => rerender(<LogPanel entries={entries.slice(150, 650)} />), entries.slice(150, 650)],
      [
        "filter TX",
        () => fireEvent.click(screen.getByRole("button", { name: "TX" })),
        entries.slice(150, 650).filter((e) => e.direction === "tx"),
      ],
      ["filter All", () => fireEvent.click(screen.getByRole("button", { name: "All" })), entries.slice(150, 650)],
      ["cap moves on again", () => rerender(<LogPanel entries={entries.slice(200, 700)} />), entries.slice(200, 700)],
    ];
    for (const [step, change, shown] of steps) {
      const before = new Map(lines().map((line) => [line.textContent, line]));
      change();
      const now = lines();
      expect(
        now.map((line) => line.querySelector(".log-message")?.textContent),
        step,
      ).toEqual(shown.map((e) => e.message));
      for (const line of now) {
        const earlier = before.get(line.textContent);
        if (earlier !== undefined) expect(line, step).toBe(earlier);
      }
    }
  });

  it("hides none of the few lines a filter leaves once a stream has hidden lines", () => {
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(99 * 16);
    const entries = Array.from({ length: 800 }, (_, i) => entry(i % 100 ? "rx" : "tx", `m${i}`));
    const { rerender } = render(<LogPanel entries={entries.slice(0, 200)} />);
    rerender(<LogPanel entries={entries.slice(300)} />);
    const hidden = () => lines().filter((line) => line.classList.contains("log-far"));
    // The stream pauses: its hidden lines are being shown again, a few each frame.
    act(() => void vi.advanceTimersByTime(250));
    expect(hidden()).toHaveLength(400 - 50);

    fireEvent.click(screen.getByRole("button", { name: "TX" }));
    expect(lines().map((line) => line.querySelector(".log-message")?.textContent)).toEqual([
      "m300",
      "m400",
      "m500",
      "m600",
      "m700",
    ]);
    expect(hidden()).toHaveLength(0);
  });

  it("shows every part of a line a stream hid, once the line is shown, as a line drawn outright has them", () => {
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(99 * 16);
    // Two shapes in turn, so that the lines the stream fills again held an entry of the other shape before.
    const shaped = (i: number) =>
      i % 2
        ? entry("tx", `w${i}`, 0, { device: "D0:01", deviceName: "Pulse", kind: "write-request" })
        : entry("rx", `n${i}`, 1000, { device: "D0:05", handle: 0x0b, shared: true, decoded: "72 bpm" });
    const entries = Array.from({ length: 800 }, (_, i) => shaped(i));
    const parts = () =>
      lines().map((line) => [
        line.querySelector(".log-device")?.getAttribute("title"),
        ...[...line.children].map((part) => `${part.className}:${part.textContent}`),
      ]);
    const outright = render(<LogPanel entries={entries.slice(300)} />);
    const expected = parts();
    outright.unmount();

    const { rerender } = render(<LogPanel entries={entries.slice(0, 200)} />);
    rerender(<LogPanel entries={entries.slice(300)} />);
    act(() => void vi.advanceTimersByTime(1250));
    expect(lines().filter((line) => line.classList.contains("log-far"))).toHaveLength(0);
    expect(parts()).toEqual(expected);
  });

  it("lays out only the newest lines that fill the log while a stream runs, and the others over frames once it pauses", () => {
    // Before the box reports its height the window's is taken: 99 lines of the lowest height, and one more.
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(99 * 16);
    const entries = Array.from({ length: 800 }, (_, i) => entry("rx", `m${i}`));
    const { rerender } = render(<LogPanel entries={entries.slice(0, 200)} />);
    const hidden = () => lines().filter((line) => line.classList.contains("log-far"));
    expect(hidden()).toHaveLength(0);

    rerender(<LogPanel entries={entries.slice(300, 800)} />);
    expect(lines()).toHaveLength(500);
    expect(hidden().map((line) => line.querySelector(".log-message")?.textContent)).toEqual(
      entries.slice(300, 700).map((e) => e.message),
    );

    act(() => void vi.advanceTimersByTime(250));
    expect(hidden()).toHaveLength(400 - 50);
    act(() => void vi.advanceTimersByTime(1000));
    expect(lines()).toHaveLength(500);
    expect(hidden()).toHaveLength(0);
  });

  it("shows no hidden-count line at 500 entries or fewer", () => {
    render(<LogPanel entries={Array.from({ length: 500 }, (_, i) => entry("rx", `m${i}`))} />);
    expect(screen.queryByText(/older entries hidden/)).toBeNull();
    expect(lines()).toHaveLength(500);
  });

  it("draws time, label and message of each direction, messages as text", () => {
    render(
      <LogPanel
        entries={[entry("tx", "a"), entry("rx", "b"), entry("info", "c"), entry("error", '<b>bold</b> & "q"')]}
      />,
    );
    expect(lines().map((line) => line.textContent)).toEqual([
      "14:45:30TXa",
      "14:45:30RXb",
      "14:45:30\u2500\u2500c",
      '14:45:30\u2717<b>bold</b> & "q"',
    ]);
    expect(document.querySelector("b")).toBeNull();
  });

  it("draws an arriving entry whole in an element a departed line left, without that line's mark", async () => {
    const first = entry("tx", "first");
    const second = entry("error", "second");
    const { rerender } = render(<LogPanel entries={[first, second]} />);
    fireEvent.click(lines()[0] as HTMLElement);
    await flush();
    expect(lines()[0]?.textContent).toContain("Copied");

    rerender(<LogPanel entries={[second, entry("info", "third", 1000)]} />);
    // The mark stays on its position, now the second entry's line.
    expect(lines().map((line) => line.textContent)).toEqual([
      "14:45:30\u2717secondCopied",
      "14:45:31\u2500\u2500third",
    ]);
    expect(lines()[1]?.querySelector(".log-info")).not.toBeNull();
  });

  it("copies a clicked line and marks it until the line's own timer ends", async () => {
    render(<LogPanel entries={[entry("tx", "first"), entry("rx", "second")]} />);
    fireEvent.click(lines()[0] as HTMLElement);
    await flush();
    expect(writeText).toHaveBeenLastCalledWith("14:45:30 TX first");
    expect(lines()[0]?.textContent).toContain("Copied");

    act(() => void vi.advanceTimersByTime(500));
    fireEvent.click(lines()[1] as HTMLElement);
    await flush();
    expect(lines()[0]?.textContent).not.toContain("Copied");
    expect(lines()[1]?.textContent).toContain("Copied");

    // The first copy's timer ends at 800 ms and clears the mark, wherever it is by then.
    act(() => void vi.advanceTimersByTime(300));
    expect(screen.queryByText("Copied")).toBeNull();
  });

  it("shows no mark when the clipboard refuses", async () => {
    writeText.mockRejectedValue(new Error("denied"));
    render(<LogPanel entries={[entry("tx", "first")]} />);
    fireEvent.click(lines()[0] as HTMLElement);
    await flush();
    expect(screen.queryByText("Copied")).toBeNull();
  });
});

describe("LogPanel filters", () => {
  it("shows only the chosen direction; errors only under All", () => {
    render(<LogPanel entries={[entry("tx", "sent"), entry("error", "broke"), entry("tx", "again")]} />);
    const messages = () => lines().map((line) => line.querySelector(".log-message")?.textContent);
    const cases: [string, (string | undefined)[]][] = [
      ["TX", ["sent", "again"]],
      ["RX", []],
      ["Info", []],
      ["All", ["sent", "broke", "again"]],
    ];
    for (const [filter, expected] of cases) {
      fireEvent.click(screen.getByRole("button", { name: filter }));
      expect(screen.getByRole("button", { name: filter }).getAttribute("aria-pressed")).toBe("true");
      expect(messages()).toEqual(expected);
      expect(screen.queryByText("No matching entries") !== null).toBe(expected.length === 0);
    }
    expect(screen.queryByRole("button", { name: "Error" })).toBeNull();
  });

  it("starts with the owner's filter", () => {
    render(<LogPanel entries={[entry("tx", "sent"), entry("info", "note")]} filterDirection="info" />);
    expect(lines()).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Info" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("keeps Clear and Export while the filter matches nothing", () => {
    render(<LogPanel entries={[entry("tx", "sent")]} onClear={() => undefined} />);
    fireEvent.click(screen.getByRole("button", { name: "RX" }));
    expect(screen.getByText("No matching entries")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Clear" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Export" })).toBeTruthy();
  });
});

describe("LogPanel header", () => {
  it("shows neither Clear nor Export for an empty log", () => {
    render(<LogPanel entries={[]} onClear={() => undefined} />);
    expect(screen.getByText("Communication log will appear here")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Export" })).toBeNull();
  });

  it("shows Clear only when the owner can clear", () => {
    const onClear = vi.fn();
    const { rerender } = render(<LogPanel entries={[entry("tx", "a")]} />);
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
    rerender(<LogPanel entries={[entry("tx", "a")]} onClear={onClear} />);
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(onClear).toHaveBeenCalledOnce();
  });

  it("closes the export menu on a press outside it, not inside", () => {
    render(<LogPanel entries={[entry("tx", "a")]} />);
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.mouseDown(screen.getByText("Copy All to Clipboard"));
    expect(screen.queryByRole("menu")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("notices a copy of everything for 1.5 s, whether or not the clipboard takes it", () => {
    writeText.mockRejectedValue(new Error("denied"));
    render(<LogPanel entries={[entry("tx", "a")]} />);
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.click(screen.getByText("Copy All to Clipboard"));
    expect(screen.getByText("Copied to clipboard")).toBeTruthy();
    expect(screen.queryByRole("menu")).toBeNull();
    act(() => void vi.advanceTimersByTime(1499));
    expect(screen.getByText("Copied to clipboard")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText("Copied to clipboard")).toBeNull();
  });
});

/** The files the panel hands to the web view as downloads, and their names, as they are downloaded. */
function captureDownloads(): { blobs: Blob[]; names: string[] } {
  const blobs: Blob[] = [];
  const names: string[] = [];
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    blobs.push(blob as Blob);
    return `blob:tessaly/${blobs.length}`;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    names.push(this.download);
  });
  return { blobs, names };
}

describe("LogPanel CSV export", () => {
  it("downloads the matching entries as UTF-8 CSV bytes under a UTC name", async () => {
    const { blobs, names } = captureDownloads();
    const onExport = vi.fn();
    render(
      <LogPanel
        entries={[
          entry("info", "Connected to Sensor"),
          entry("error", 'Write failed: bad "hex", try again', 1005),
          entry("tx", "two\nlines", 2000),
        ]}
        onExport={onExport}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.click(screen.getByText("Export to CSV"));

    const name = "modbus-log-2025-03-01T09-15-30.csv";
    expect(names).toEqual([name]);
    expect(onExport).toHaveBeenCalledWith(name);
    expect(blobs[0]?.type).toBe("text/csv");
    const bytes = new Uint8Array(await (blobs[0] as Blob).arrayBuffer());
    const expected =
      "Timestamp,Direction,Message\n" +
      '14:45:30.042,\u2500\u2500,"Connected to Sensor"\n' +
      '14:45:31.047,\u2717,"Write failed: bad ""hex"", try again"\n' +
      '14:45:32.042,TX,"two\nlines"';
    expect(Array.from(bytes)).toEqual(Array.from(new TextEncoder().encode(expected)));
    expect(bytes[0]).not.toBe(0xef);
    expect(bytes[bytes.length - 1]).toBe('"'.charCodeAt(0));

    expect(screen.getByText(`Saved: ~/Downloads/${name}`)).toBeTruthy();
    expect(screen.queryByRole("menu")).toBeNull();
    act(() => void vi.advanceTimersByTime(3000));
    expect(screen.queryByText(/Saved:/)).toBeNull();
  });

  it("exports only the entries the filter matches", async () => {
    const { blobs } = captureDownloads();
    render(<LogPanel entries={[entry("tx", "sent"), entry("rx", "got")]} />);
    fireEvent.click(screen.getByRole("button", { name: "RX" }));
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.click(screen.getByText("Export to CSV"));
    expect(await (blobs[0] as Blob).text()).toBe('Timestamp,Direction,Message\n14:45:30.042,RX,"got"');
  });
});

describe("LogPanel recording", () => {
  const file = "/home/u/Downloads/tessaly-session-2025-03-01T09-15-30Z.jsonl";
  const stopped: RecordingStatus = { recording: false, entries: 1234, bytes: 56_789, file, error: null };

  it.each<[string, RecordingStatus, boolean, string | null]>([
    ["before the first recording", kNotRecording, false, null],
    ["while recording", { ...stopped, recording: true }, true, "1,234 entries \u00b7 56.8 KB"],
    ["once stopped", stopped, false, `Saved: ${file}`],
    ["once a full disk stopped it", { ...stopped, error: "No space left on device" }, false, `Stopped: ${file}`],
  ])("%s the Record toggle says so", (_, recording, pressed, state) => {
    const toggle = vi.fn();
    render(<LogPanel entries={[]} recording={recording} onToggleRecording={toggle} />);
    const button = screen.getByRole("button", { name: "Record" });
    expect(button.getAttribute("aria-pressed")).toBe(String(pressed));
    expect(document.querySelector(".record-state")?.textContent ?? null).toBe(state);
    fireEvent.click(button);
    expect(toggle).toHaveBeenCalledTimes(1);
  });

  it("offers the recording in the Export menu once there is one, and says where its CSV went", async () => {
    const exportRecording = vi.fn(() => Promise.resolve("/home/u/Downloads/tessaly-session-x.csv"));
    const panel = (recording: RecordingStatus) => (
      <LogPanel entries={[]} recording={recording} onToggleRecording={() => {}} onExportRecording={exportRecording} />
    );
    const { rerender } = render(panel(kNotRecording));
    expect(screen.queryByText("Export")).toBeNull();

    rerender(panel(stopped));
    fireEvent.click(screen.getByText("Export"));
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "Copy All to Clipboard",
      "Export to CSV",
      "Export with details (CSV)",
      "Export Recording to CSV",
    ]);
    fireEvent.click(screen.getByText("Export Recording to CSV"));
    await flush();
    expect(exportRecording).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Saved: /home/u/Downloads/tessaly-session-x.csv")).toBeTruthy();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("offers no recording to export without one, and no toggle without a recorder", () => {
    render(<LogPanel entries={[entry("tx", "a")]} recording={kNotRecording} onExportRecording={vi.fn()} />);
    expect(screen.queryByRole("button", { name: "Record" })).toBeNull();
    fireEvent.click(screen.getByText("Export"));
    expect(screen.queryByText("Export Recording to CSV")).toBeNull();
  });
});

/** The log's scrolling body, each shown line 20 px high in a box 100 px high. */
function scrollBody(): HTMLElement {
  const body = document.querySelector(".log-body") as HTMLElement;
  Object.defineProperty(body, "clientHeight", { configurable: true, get: () => 100 });
  Object.defineProperty(body, "scrollHeight", {
    configurable: true,
    get: () => lines().filter((line) => !line.classList.contains("log-far")).length * 20,
  });
  return body;
}

/** The user scrolls the log's body to `top`. */
function scrollTo(body: HTMLElement, top: number): void {
  act(() => {
    body.scrollTop = top;
    fireEvent.scroll(body);
  });
}

const messages = () => lines().map((line) => line.querySelector(".log-message")?.textContent);
const jumpButton = () => screen.queryByRole("button", { name: /new · Jump to latest$/ });
const series = (count: number, from = 0) => Array.from({ length: count }, (_, i) => entry("rx", `m${from + i}`));
/** Time passes, so that the next entries are not part of a stream; smooth scrolls end. */
const later = () => act(() => void vi.advanceTimersByTime(1000));

/** The panel, its body given a height before the first entries arrive, scrolled to their end. */
function renderLog(props: LogPanelProps) {
  const view = render(<LogPanel {...props} entries={[]} />);
  const body = scrollBody();
  view.rerender(<LogPanel {...props} />);
  later();
  return { body, rerender: (next: Partial<LogPanelProps>) => view.rerender(<LogPanel {...props} {...next} />) };
}

describe("LogPanel following", () => {
  beforeEach(() => {
    // happy-dom ends a smooth scroll on a timer of its own window, which the fake clock does not move: here it lands
    // at once, and says so as a browser's animation does.
    vi.spyOn(Element.prototype, "scrollTo").mockImplementation(function (
      this: Element,
      options?: ScrollToOptions | number,
    ) {
      if (typeof options !== "object" || options.top === undefined) return;
      this.scrollTop = options.top;
      this.dispatchEvent(new Event("scroll"));
    });
  });

  it("keeps its end in view while entries arrive, with nothing to jump to", () => {
    const entries = series(30);
    const { body, rerender } = renderLog({ entries: entries.slice(0, 10) });
    expect(body.scrollTop).toBe(200);
    rerender({ entries });
    later();
    expect(body.scrollTop).toBe(600);
    expect(jumpButton()).toBeNull();
  });

  it("stops following when scrolled away: the lines stay while entries arrive, counted until Jump to latest", () => {
    const entries = series(60);
    const { body, rerender } = renderLog({ entries: entries.slice(0, 50) });
    scrollTo(body, 400);
    expect(jumpButton()?.textContent).toBe("0 new \u00b7 Jump to latest");

    rerender({ entries });
    later();
    expect(messages()).toEqual(entries.slice(0, 50).map((e) => e.message));
    expect(body.scrollTop).toBe(400);
    expect(jumpButton()?.textContent).toBe("10 new \u00b7 Jump to latest");

    fireEvent.click(jumpButton() as HTMLElement);
    expect(messages()).toEqual(entries.map((e) => e.message));
    expect(body.scrollTop).toBe(1200);
    expect(jumpButton()).toBeNull();
  });

  it("shows at once the lines a stream hid when scrolled away, keeping in view what was", () => {
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(99 * 16);
    const entries = series(800);
    const { body, rerender } = renderLog({ entries: entries.slice(0, 200) });
    // Two frames' entries close together: a stream.
    rerender({ entries: entries.slice(100, 600) });
    rerender({ entries: entries.slice(300) });
    const far = () => lines().filter((line) => line.classList.contains("log-far"));
    expect(far()).toHaveLength(400);
    expect(body.scrollTop).toBe(2000);

    scrollTo(body, 1500);
    expect(far()).toEqual([]);
    expect(body.scrollTop).toBe(1500 + 400 * 20);
    expect(jumpButton()).not.toBeNull();
  });

  it("follows again once scrolled back to the end", () => {
    const entries = series(60);
    const { body, rerender } = renderLog({ entries: entries.slice(0, 50) });
    scrollTo(body, 300);
    rerender({ entries });
    expect(jumpButton()).not.toBeNull();
    // The end of the 50 lines still shown.
    scrollTo(body, 900);
    expect(jumpButton()).toBeNull();
    expect(messages()).toEqual(entries.map((e) => e.message));
    expect(body.scrollTop).toBe(1200);
  });

  it("holds the view under Pause, also at the end, and shows everything, capped, once Pause is released", () => {
    const entries = series(700);
    const { body, rerender } = renderLog({ entries: entries.slice(0, 100) });
    const pause = screen.getByRole("button", { name: "Pause" });
    fireEvent.click(pause);
    expect(pause.getAttribute("aria-pressed")).toBe("true");

    rerender({ entries });
    scrollTo(body, 0);
    scrollTo(body, 1900);
    expect(messages()).toEqual(entries.slice(0, 100).map((e) => e.message));
    expect(jumpButton()?.textContent).toBe("600 new \u00b7 Jump to latest");

    fireEvent.click(pause);
    expect(pause.getAttribute("aria-pressed")).toBe("false");
    expect(messages()).toEqual(entries.slice(200).map((e) => e.message));
    expect(screen.getByText("200 older entries hidden")).toBeTruthy();
    expect(body.scrollTop).toBe(10000);
  });

  it("counts every entry logged while paused, also those the cap removed, and under a filter the matching ones", () => {
    const entries = [...series(100), ...Array.from({ length: 1000 }, (_, i) => entry(i % 4 ? "rx" : "tx", `n${i}`))];
    const { rerender } = renderLog({ entries: entries.slice(0, 100) });
    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    rerender({ entries: entries.slice(600) });
    expect(jumpButton()?.textContent).toBe("1,000 new \u00b7 Jump to latest");
    fireEvent.click(screen.getByRole("button", { name: "TX" }));
    expect(jumpButton()?.textContent).toBe("125 new \u00b7 Jump to latest");
    expect(messages()).toEqual([]);
  });

  it("draws no line for a pause, a resume or a jump that brings nothing new", () => {
    const { body } = renderLog({ entries: series(500) });
    const drawn = lines();
    const changes: MutationRecord[] = [];
    const watch = new MutationObserver((records) => changes.push(...records));
    watch.observe(body, { childList: true, subtree: true, characterData: true, attributes: true });

    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    scrollTo(body, 5000);
    scrollTo(body, 500);
    fireEvent.click(jumpButton() as HTMLElement);
    watch.disconnect();
    expect(changes.concat(watch.takeRecords())).toEqual([]);
    expect(lines()).toEqual(drawn);
  });

  it("copies the line that was under the pointer when it was pressed, though entries arrive before the click", async () => {
    const entries = series(20);
    const { rerender } = renderLog({ entries: entries.slice(0, 10) });
    const pressed = lines()[1] as HTMLElement;
    fireEvent.pointerDown(pressed);
    // The cap drops m0 to m2 meanwhile; their lines would be filled again for m10 to m12.
    rerender({ entries: entries.slice(3, 13) });
    fireEvent.pointerUp(pressed);
    fireEvent.click(pressed);
    await flush();
    expect(writeText).toHaveBeenCalledWith("14:45:30 RX m1");

    act(() => void vi.advanceTimersByTime(0));
    expect(messages()).toEqual(entries.slice(3, 13).map((e) => e.message));
  });

  it("follows again after a Clear", () => {
    const onClear = vi.fn();
    const { body, rerender } = renderLog({ entries: series(10), onClear });
    scrollTo(body, 20);
    expect(jumpButton()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(onClear).toHaveBeenCalledOnce();
    rerender({ entries: [] });
    rerender({ entries: series(3, 100) });
    expect(jumpButton()).toBeNull();
    expect(messages()).toEqual(["m100", "m101", "m102"]);
  });
});

describe("LogPanel device, handle and meaning", () => {
  it("shows the device in its own column and what the message does not say beside it; copies only the line text", async () => {
    render(
      <LogPanel
        entries={[
          entry("tx", "Write to 2a19: 01", 0, { device: "D0:01", deviceName: "Pulse", kind: "write-request" }),
          entry("tx", "Write to 2a19: 02", 0, { device: "D0:01", deviceName: "Pulse", kind: "write-command" }),
          entry("rx", "Notify ff01: 2a", 0, {
            device: "D0:05",
            deviceName: "D0:05",
            handle: 0x0b,
            shared: true,
            kind: "indication",
            inferred: true,
          }),
          entry("rx", "Notify 2a37: 0648", 0, {
            device: "D0:01",
            deviceName: "Pulse",
            handle: 0x10,
            kind: "notification",
            decoded: "72 bpm",
          }),
          entry("tx", "BLE scan started"),
        ]}
      />,
    );
    const parts = lines().map((line) =>
      [...line.children].map((part) => `${part.className.replace(/^log-| log-\w+$/g, "")}:${part.textContent}`),
    );
    expect(parts).toEqual([
      ["time:14:45:30", "label:TX", "device:Pulse", "message:Write to 2a19: 01", "kind:with response"],
      ["time:14:45:30", "label:TX", "device:Pulse", "message:Write to 2a19: 02", "kind:without response"],
      ["time:14:45:30", "label:RX", "device:D0:05", "message:Notify ff01: 2a", "handle:0x000B", "kind:indication"],
      ["time:14:45:30", "label:RX", "device:Pulse", "message:Notify 2a37: 0648", "decoded:72 bpm"],
      ["time:14:45:30", "label:TX", "device:", "message:BLE scan started"],
    ]);
    expect(lines()[0]?.querySelector(".log-device")?.getAttribute("title")).toBe("D0:01");
    expect(lines()[2]?.querySelector(".log-kind")?.getAttribute("title")).toMatch(/^Told from the characteristic's/);

    fireEvent.click(lines()[3] as HTMLElement);
    await flush();
    expect(writeText).toHaveBeenLastCalledWith("14:45:30 RX Notify 2a37: 0648");
  });
});

describe("LogPanel Errors, device and search filters", () => {
  const kept = [
    entry("info", "Connected to Pulse", 0, { device: "D0:01", deviceName: "Pulse", kind: "connect" }),
    entry("error", "Read failed: gone", 0, { device: "D0:01" }),
  ];
  const log = [
    entry("rx", "Notify 2a37: 0648", 0, { device: "D0:01", deviceName: "Pulse", uuid: "2a37", value: "0648" }),
    entry("tx", "Write to ff02: 6869", 0, { device: "D0:02", deviceName: "UART", uuid: "ff02", value: "6869" }),
    entry("error", "Write failed: busy", 0, { device: "D0:02", deviceName: "UART" }),
  ];
  const hiddenText = () => document.querySelector(".log-filter-hidden")?.textContent ?? null;

  it("shows under All the log as it is, and under Errors also the errors its cap removed, saying what it hides", () => {
    render(<LogPanel entries={log} kept={kept} />);
    expect(messages()).toEqual(log.map((e) => e.message));
    expect(hiddenText()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Errors" }));
    expect(screen.getByRole("button", { name: "Errors" }).getAttribute("aria-pressed")).toBe("true");
    expect(messages()).toEqual(["Read failed: gone", "Write failed: busy"]);
    expect(hiddenText()).toBe("3 hidden by the filter");
  });

  it("offers the devices the log names, and shows one device's entries, its kept connect among them", () => {
    render(<LogPanel entries={log} kept={kept} />);
    const select = screen.getByRole("combobox", { name: "Device" }) as HTMLSelectElement;
    expect([...select.options].map((option) => option.textContent)).toEqual([
      "All devices",
      "Pulse (D0:01)",
      "UART (D0:02)",
    ]);
    fireEvent.change(select, { target: { value: "D0:01" } });
    expect(messages()).toEqual(["Connected to Pulse", "Read failed: gone", "Notify 2a37: 0648"]);
    expect(hiddenText()).toBe("2 hidden by the filter");
    fireEvent.change(select, { target: { value: "" } });
    expect(messages()).toEqual(log.map((e) => e.message));
  });

  it("keeps the order of the devices it offers while the log moves on over the same devices", () => {
    const of = (device: string, deviceName: string, n: number) =>
      Array.from({ length: n }, (_, i) => entry("rx", `Notify 2a37: ${i}`, 0, { device, deviceName }));
    const options = () =>
      [...(screen.getByRole("combobox", { name: "Device" }) as HTMLSelectElement).options].map((o) => o.textContent);
    const { rerender } = render(<LogPanel entries={[...of("D0:01", "Pulse", 2), ...of("D0:02", "UART", 2)]} />);
    expect(options()).toEqual(["All devices", "Pulse (D0:01)", "UART (D0:02)"]);
    rerender(<LogPanel entries={[...of("D0:02", "UART", 2), ...of("D0:01", "Pulse", 2)]} />);
    expect(options()).toEqual(["All devices", "Pulse (D0:01)", "UART (D0:02)"]);
    rerender(
      <LogPanel entries={[...of("D0:03", "Scale", 1), ...of("D0:02", "UART", 2), ...of("D0:01", "Pulse", 2)]} />,
    );
    expect(options()).toEqual(["All devices", "Scale (D0:03)", "UART (D0:02)", "Pulse (D0:01)"]);
  });

  it("searches message, UUID and value; Ctrl+F focuses the search, Escape empties it", () => {
    render(<LogPanel entries={log} kept={kept} />);
    const search = screen.getByRole("searchbox", { name: "Search the log" }) as HTMLInputElement;
    fireEvent.keyDown(document, { key: "f", ctrlKey: true });
    expect(document.activeElement).toBe(search);

    fireEvent.input(search, { target: { value: "BUSY" } });
    expect(messages()).toEqual(["Write failed: busy"]);
    expect(hiddenText()).toBe("4 hidden by the filter");
    fireEvent.input(search, { target: { value: "0648" } });
    expect(messages()).toEqual(["Notify 2a37: 0648"]);
    fireEvent.keyDown(search, { key: "Escape" });
    expect(search.value).toBe("");
    expect(messages()).toEqual(log.map((e) => e.message));
  });

  it("copies and exports what the filter shows", async () => {
    captureDownloads();
    render(<LogPanel entries={log} kept={kept} />);
    fireEvent.click(screen.getByRole("button", { name: "Errors" }));
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.click(screen.getByText("Copy All to Clipboard"));
    expect(writeText).toHaveBeenLastCalledWith("14:45:30 \u2717 Read failed: gone\n14:45:30 \u2717 Write failed: busy");
  });
});

describe("LogPanel export with details", () => {
  it("downloads the matching entries with their details under their own UTC name", async () => {
    const { blobs, names } = captureDownloads();
    const onExport = vi.fn();
    render(
      <LogPanel
        entries={[
          entry("tx", "BLE scan started"),
          entry("rx", "Notify 2a37: 0648", 5, {
            device: "D0:01",
            deviceName: "Pulse",
            uuid: "2a37",
            value: "0648",
            decoded: "72 bpm, contact detected",
          }),
        ]}
        onExport={onExport}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.click(screen.getByText("Export with details (CSV)"));

    const name = "tessaly-log-details-2025-03-01T09-15-30.csv";
    expect(names).toEqual([name]);
    expect(onExport).toHaveBeenCalledWith(name);
    expect(blobs[0]?.type).toBe("text/csv");
    expect(await (blobs[0] as Blob).text()).toBe(
      "Time,Device,Handle,UUID,Direction,Value,Decoded,Message\r\n" +
        "2025-03-01T14:45:30.042+05:30,,,,TX,,,BLE scan started\r\n" +
        '2025-03-01T14:45:30.047+05:30,Pulse,,2a37,RX,0648,"72 bpm, contact detected",Notify 2a37: 0648\r\n',
    );
    expect(screen.getByText(`Saved: ~/Downloads/${name}`)).toBeTruthy();
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

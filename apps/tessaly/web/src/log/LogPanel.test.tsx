import { act, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Direction, LogEntry } from "../core/logBook";
import { settle } from "../testing/fakeHost";
import { LogPanel } from "./LogPanel";
import { type RecordingStatus, kNotRecording } from "../recording/recording";

// 09:15:30.042 UTC is 14:45:30.042 in the tests' local time zone.
const base = Date.UTC(2025, 2, 1, 9, 15, 30, 42);

function entry(direction: Direction, message: string, offsetMs = 0): LogEntry {
  return { timestamp: base + offsetMs, direction, message };
}

function lines(): HTMLElement[] {
  return screen.queryAllByTitle("Click to copy");
}

const flush = () => act(() => settle());

let writeText: ReturnType<typeof vi.fn<(text: string) => Promise<void>>>;

beforeEach(() => {
  // performance too: whether entries arrive as a stream is told by the clock, which moves only when a test says so.
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout", "performance"] });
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
        now.map((line) => line.querySelectorAll("span")[2]?.textContent),
        step,
      ).toEqual(shown.map((e) => e.message));
      for (const line of now) {
        const earlier = before.get(line.textContent);
        if (earlier !== undefined) expect(line, step).toBe(earlier);
      }
    }
  });

  it("lays out only the newest lines while a stream runs, and every line once it pauses", () => {
    const entries = Array.from({ length: 800 }, (_, i) => entry("rx", `m${i}`));
    const { rerender } = render(<LogPanel entries={entries.slice(0, 200)} />);
    const hidden = () => lines().filter((line) => line.classList.contains("log-far"));
    expect(hidden()).toHaveLength(0);

    rerender(<LogPanel entries={entries.slice(300, 800)} />);
    expect(lines()).toHaveLength(500);
    expect(hidden().map((line) => line.querySelectorAll("span")[2]?.textContent)).toEqual(
      entries.slice(300, 700).map((e) => e.message),
    );

    act(() => void vi.advanceTimersByTime(250));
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
    const messages = () => lines().map((line) => line.querySelectorAll("span")[2]?.textContent);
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

describe("LogPanel CSV export", () => {
  it("downloads the matching entries as UTF-8 CSV bytes under a UTC name", async () => {
    const blobs: Blob[] = [];
    const names: string[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return "blob:tessaly/1";
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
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
    const blobs: Blob[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return "blob:tessaly/2";
    });
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => undefined);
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

import type { CSSProperties } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { copyText } from "../lib/clipboard";
import { buildCsv } from "../lib/csv";
import { downloadText } from "../lib/download";
import { exportFileName } from "../lib/exportName";
import { type Direction, type LogEntry, lineText, matchingEntries } from "../lib/logEntry";
import { LogLines } from "./logLines";

/** The most lines drawn at once; copying and exporting still cover every matching entry. */
export const kShownLines = 500;
const kCopiedMarkMs = 800;
const kCopiedNoticeMs = 1500;
const kSavedNoticeMs = 3000;
/** Entries added closer together than this are a stream (see the drawing of the lines below). */
const kStreamGapMs = 250;

export interface LogPanelProps {
  entries: readonly LogEntry[];
  maxHeight?: string;
  onExport?: (fileName: string) => void;
  onClear?: () => void;
  filterDirection?: Direction;
}

const filters: readonly { label: string; direction: Direction | null }[] = [
  { label: "All", direction: null },
  { label: "TX", direction: "tx" },
  { label: "RX", direction: "rx" },
  { label: "Info", direction: "info" },
];

/** Starts a timer that runs `clear` later; timers end with the panel. */
function useTimers(): (clear: () => void, delayMs: number) => void {
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  return (clear, delayMs) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      clear();
    }, delayMs);
    timers.current.add(timer);
  };
}

export function LogPanel({ entries, maxHeight, onExport, onClear, filterDirection }: LogPanelProps) {
  const [filter, setFilter] = useState<Direction | null>(filterDirection ?? null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [markedLine, setMarkedLine] = useState<number | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const later = useTimers();
  const body = useRef<HTMLDivElement>(null);

  const matching = matchingEntries(entries, filter);
  const shown = matching.length > kShownLines ? matching.slice(matching.length - kShownLines) : matching;
  const hidden = matching.length - shown.length;
  const newest = matching[matching.length - 1];

  const showNotice = (text: string, forMs: number) => {
    setNotice(text);
    later(() => setNotice(null), forMs);
  };

  // The lines are drawn outside the component tree (see LogLines), before the frame is painted, and the newest entry
  // is followed, also once the owner's cap keeps the count constant. Entries arriving less than kStreamGapMs after
  // the previous ones are a stream: the list jumps to the end (an animated scroll would still be running when the
  // next frame adds more) and only the newest lines are laid out until the stream pauses.
  const linesBox = useRef<HTMLDivElement>(null);
  const drawer = useRef<LogLines | null>(null);
  const followed = useRef({ count: 0, newest: undefined as LogEntry | undefined, at: Number.NEGATIVE_INFINITY });
  const streaming = useRef(false);
  const streamEnd = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latest = useRef({ shown, markedLine });
  latest.current = { shown, markedLine };
  useEffect(() => () => clearTimeout(streamEnd.current), []);

  const endStream = () => {
    streamEnd.current = undefined;
    streaming.current = false;
    const box = body.current;
    if (!box || !drawer.current) return;
    drawer.current.draw(latest.current.shown, latest.current.markedLine, false);
    box.scrollTop = box.scrollHeight;
  };

  useLayoutEffect(() => {
    const box = body.current;
    if (!linesBox.current || !box) return;
    drawer.current ??= new LogLines(linesBox.current);
    const last = followed.current;
    const arrived = newest !== undefined && (newest !== last.newest || matching.length !== last.count);
    if (arrived) {
      const now = performance.now();
      streaming.current = now - last.at < kStreamGapMs;
      followed.current = { count: matching.length, newest, at: now };
      clearTimeout(streamEnd.current);
      streamEnd.current = streaming.current ? setTimeout(endStream, kStreamGapMs) : undefined;
    }
    drawer.current.draw(shown, markedLine, streaming.current);
    if (!arrived) return;
    if (streaming.current) box.scrollTop = box.scrollHeight;
    else box.scrollTo({ top: box.scrollHeight, behavior: "smooth" });
  });

  const copyLine = (event: MouseEvent) => {
    const position = drawer.current?.positionOf(event.target) ?? null;
    const entry = position === null ? undefined : shown[position];
    if (position === null || entry === undefined) return;
    copyText(lineText(entry)).then(
      () => {
        setMarkedLine(position);
        later(() => setMarkedLine(null), kCopiedMarkMs);
      },
      () => undefined,
    );
  };

  const copyAll = () => {
    copyText(matching.map(lineText).join("\n")).catch(() => undefined);
    showNotice("Copied to clipboard", kCopiedNoticeMs);
    setMenuOpen(false);
  };

  const exportCsv = () => {
    const fileName = exportFileName(new Date());
    downloadText(fileName, buildCsv(matching), "text/csv");
    showNotice(`Saved: ~/Downloads/${fileName}`, kSavedNoticeMs);
    onExport?.(fileName);
    setMenuOpen(false);
  };

  return (
    <div
      style={{ display: "flex", flexDirection: "column", minHeight: "0", flex: maxHeight ? undefined : "1", maxHeight }}
    >
      <div style={headerBarStyle}>
        <span style={titleStyle}>Communication Log</span>
        <div style={{ display: "flex", gap: "4px" }}>
          {filters.map(({ label, direction }) => (
            <FilterButton
              key={label}
              label={label}
              active={filter === direction}
              onClick={() => setFilter(direction)}
            />
          ))}
        </div>
        {notice !== null && <span style={{ fontSize: "10px", color: "var(--accent)" }}>{notice}</span>}
        <div style={{ flex: "1" }} />
        {entries.length > 0 && onClear && (
          <button type="button" style={smallButtonStyle} onClick={onClear}>
            Clear
          </button>
        )}
        {entries.length > 0 && (
          <ExportMenu open={menuOpen} setOpen={setMenuOpen} onCopyAll={copyAll} onExportCsv={exportCsv} />
        )}
      </div>
      <div ref={body} style={bodyStyle}>
        {matching.length === 0 && (
          <div style={emptyStyle}>
            {entries.length === 0 ? "Communication log will appear here" : "No matching entries"}
          </div>
        )}
        {hidden > 0 && <div style={hiddenStyle}>{hidden} older entries hidden</div>}
        <div ref={linesBox} onClick={copyLine} />
      </div>
    </div>
  );
}

function FilterButton({ label, active, onClick }: { label: string; active: boolean; onClick: () => void }) {
  const style: CSSProperties = {
    padding: "1px 6px",
    borderRadius: "3px",
    fontSize: "9px",
    fontWeight: "500",
    border: `1px solid ${active ? "var(--accent)" : "var(--border)"}`,
    background: active ? "var(--accent)" : "transparent",
    color: active ? "#fff" : "var(--text-dim)",
  };
  return (
    <button type="button" aria-pressed={active} style={style} onClick={onClick}>
      {label}
    </button>
  );
}

interface ExportMenuProps {
  open: boolean;
  setOpen: (open: boolean) => void;
  onCopyAll: () => void;
  onExportCsv: () => void;
}

function ExportMenu({ open, setOpen, onCopyAll, onExportCsv }: ExportMenuProps) {
  const anchor = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: MouseEvent) => {
      if (!anchor.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", closeOutside);
    return () => document.removeEventListener("mousedown", closeOutside);
  }, [open]);

  return (
    <div ref={anchor} style={{ position: "relative" }}>
      <button type="button" aria-expanded={open} style={smallButtonStyle} onClick={() => setOpen(!open)}>
        Export
      </button>
      {open && (
        <div role="menu" style={menuStyle}>
          <button type="button" role="menuitem" class="menu-item" style={menuItemStyle} onClick={onCopyAll}>
            Copy All to Clipboard
          </button>
          <button
            type="button"
            role="menuitem"
            class="menu-item"
            style={{ ...menuItemStyle, borderTop: "1px solid var(--border)" }}
            onClick={onExportCsv}
          >
            Export to CSV
          </button>
        </div>
      )}
    </div>
  );
}

const headerBarStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: "8px",
  padding: "4px 12px",
  borderTop: "1px solid var(--border)",
  borderBottom: "1px solid var(--border)",
  background: "var(--card)",
  flexShrink: "0",
};

const titleStyle: CSSProperties = {
  fontSize: "10px",
  fontWeight: "600",
  textTransform: "uppercase",
  letterSpacing: "0.05em",
  color: "var(--text-muted)",
};

const smallButtonStyle: CSSProperties = {
  padding: "2px 8px",
  borderRadius: "4px",
  border: "1px solid var(--border)",
  background: "var(--card)",
  color: "var(--text-dim)",
  fontSize: "10px",
  fontWeight: "500",
};

const menuStyle: CSSProperties = {
  position: "absolute",
  right: "0",
  top: "100%",
  marginTop: "4px",
  minWidth: "160px",
  background: "var(--card)",
  border: "1px solid var(--border)",
  borderRadius: "6px",
  boxShadow: "var(--shadow)",
  zIndex: "10",
  overflow: "hidden",
};

const menuItemStyle: CSSProperties = {
  display: "block",
  width: "100%",
  textAlign: "left",
  padding: "7px 12px",
  fontSize: "11px",
  color: "var(--text)",
};

const bodyStyle: CSSProperties = {
  flex: "1",
  minHeight: "0",
  overflowY: "auto",
  background: "var(--bg)",
  fontFamily: "var(--font-mono)",
  fontSize: "11px",
};

const emptyStyle: CSSProperties = {
  textAlign: "center",
  padding: "24px 12px",
  color: "var(--text-muted)",
  fontSize: "11px",
};

const hiddenStyle: CSSProperties = {
  padding: "4px 12px",
  color: "var(--text-muted)",
  fontSize: "10px",
  textAlign: "center",
  borderBottom: "1px solid var(--border)",
};

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { copyText } from "../lib/clipboard";
import { buildCsv } from "./csv";
import { buildDetailsCsv } from "./detailsCsv";
import { downloadText } from "../lib/download";
import { detailsFileName, exportFileName } from "./exportName";
import { type Direction, type LogEntry, type NextStep, kLogCapacity } from "../core/logBook";
import { lineText } from "./logEntry";
import { type LogFilter, filterLog, filters, kShowAll } from "./logFilter";
import { type RecordingStatus, recordingProgress } from "../recording/recording";
import { ExportMenu } from "./ExportMenu";
import { LogFilterBar } from "./LogFilterBar";
import { LogLines } from "./logLines";

const kCopiedMarkMs = 800;
const kCopiedNoticeMs = 1500;
const kSavedNoticeMs = 3000;
const kNoEntries: readonly LogEntry[] = [];

export interface LogPanelProps {
  entries: readonly LogEntry[];
  /** The errors and link steps the owner's cap removed from `entries`, oldest first: filtered views show them. */
  kept?: readonly LogEntry[];
  onExport?: (fileName: string) => void;
  onClear?: () => void;
  filterDirection?: Direction;
  /** The session recording; without it the panel offers no "Record" toggle. */
  recording?: RecordingStatus;
  onToggleRecording?: () => void;
  /** Writes the recording as CSV and answers where, or nothing when that failed (the log says why). */
  onExportRecording?: () => Promise<string | undefined>;
  /** A next step's button beside an error entry. */
  onNextStep?: (step: NextStep) => void;
}

const directionFilters: readonly { label: string; direction: Direction | null }[] = [
  { label: "All", direction: null },
  { label: "TX", direction: "tx" },
  { label: "RX", direction: "rx" },
  { label: "Info", direction: "info" },
  { label: "Errors", direction: "error" },
];

/** What the log shows when it does not follow its newest entry: the log as it stood, until the user comes back. */
interface Frozen {
  log: readonly LogEntry[];
  kept: readonly LogEntry[];
  /** The newest entry's place in the log then; later ones are new. */
  lastSeq: number;
}

/**
 * Following the newest entry; "away": the user scrolled away from the end; "held": the user pressed Pause. Either
 * of the last two shows the log as it stood then, while entries keep arriving.
 */
type Follow = { mode: "following" } | { mode: "away" | "held"; frozen: Frozen };

const kFollowing: Follow = { mode: "following" };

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

/** The newest entries the panel draws, whatever the owner holds. */
function newestShown(matching: readonly LogEntry[]): readonly LogEntry[] {
  return matching.length > kLogCapacity ? matching.slice(matching.length - kLogCapacity) : matching;
}

/**
 * How many entries arrived since the view froze: without a filter every entry logged since, also those the cap has
 * removed already; with one, the matching entries the log still holds.
 */
function arrivedSince(frozen: Frozen, entries: readonly LogEntry[], matching: readonly LogEntry[], filtered: boolean) {
  if (!filtered) return Math.max(0, (entries.at(-1)?.seq ?? frozen.lastSeq) - frozen.lastSeq);
  let count = 0;
  for (let i = matching.length - 1; i >= 0 && (matching[i]?.seq ?? -1) > frozen.lastSeq; i--) count++;
  return count;
}

export function LogPanel({
  entries,
  kept = kNoEntries,
  onExport,
  onClear,
  filterDirection,
  recording,
  onToggleRecording,
  onExportRecording,
  onNextStep,
}: LogPanelProps) {
  const [filter, setFilter] = useState<LogFilter>({ ...kShowAll, direction: filterDirection ?? null });
  const [follow, setFollow] = useState<Follow>(kFollowing);
  const [markedLine, setMarkedLine] = useState<number | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const later = useTimers();

  const frozen = follow.mode === "following" ? null : follow.frozen;
  // Copying and exporting cover every match the log holds, also while the view stands still.
  const live = useMemo(() => filterLog(entries, kept, filter), [entries, kept, filter]);
  // The same list while the view stands still, so that the lines are not gone through again every frame.
  const still = useMemo(() => frozen && filterLog(frozen.log, frozen.kept, filter), [frozen, filter]);
  const view = still ?? live;
  const { matching } = view;
  const shown = useMemo(() => newestShown(matching), [matching]);
  const hidden = matching.length - shown.length;
  const filtered = filters(filter);
  const arrived = frozen === null ? 0 : arrivedSince(frozen, entries, live.matching, filtered);

  const showNotice = (text: string, forMs: number) => {
    setNotice(text);
    later(() => setNotice(null), forMs);
  };

  // The log as the panel last drew it: what a pause freezes.
  const current = useRef({ entries, kept });
  current.current = { entries, kept };
  const freeze = (): Frozen => {
    const { entries: log, kept: keptNow } = current.current;
    return { log, kept: keptNow, lastSeq: log.at(-1)?.seq ?? -1 };
  };

  // The lines are drawn outside the component tree (see LogLines), before the frame is painted.
  const body = useRef<HTMLDivElement>(null);
  const linesBox = useRef<HTMLDivElement>(null);
  const lines = useRef<LogLines | null>(null);
  useEffect(() => () => lines.current?.stop(), []);
  useLayoutEffect(() => {
    if (!linesBox.current || !body.current) return;
    lines.current ??= new LogLines(linesBox.current, body.current, {
      scrolledAway: () => setFollow((now) => (now.mode === "following" ? { mode: "away", frozen: freeze() } : now)),
      reachedEnd: () => setFollow((now) => (now.mode === "away" ? kFollowing : now)),
    });
    lines.current.show(
      shown,
      markedLine,
      { count: matching.length, newest: matching[matching.length - 1] },
      follow.mode === "following",
    );
  });

  const search = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const findKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "f") return;
      event.preventDefault();
      search.current?.focus();
      search.current?.select();
    };
    document.addEventListener("keydown", findKey);
    return () => document.removeEventListener("keydown", findKey);
  }, []);

  const copyLine = (event: MouseEvent) => {
    const step = lines.current?.nextStepOf(event.target) ?? null;
    if (step !== null) {
      onNextStep?.(step as NextStep);
      return;
    }
    const entry = lines.current?.entryOf(event.target);
    const position = lines.current?.positionOf(event.target) ?? null;
    if (entry === undefined || position === null) return;
    copyText(lineText(entry)).then(
      () => {
        setMarkedLine(position);
        later(() => setMarkedLine(null), kCopiedMarkMs);
      },
      () => undefined,
    );
  };

  const copyAll = () => {
    copyText(live.matching.map(lineText).join("\n")).catch(() => undefined);
    showNotice("Copied to clipboard", kCopiedNoticeMs);
  };

  const saveFile = (fileName: string, text: string) => {
    downloadText(fileName, text, "text/csv");
    showNotice(`Saved: ~/Downloads/${fileName}`, kSavedNoticeMs);
    onExport?.(fileName);
  };
  const exportCsv = () => saveFile(exportFileName(new Date()), buildCsv(live.matching));
  const exportDetails = () => saveFile(detailsFileName(new Date()), buildDetailsCsv(live.matching));

  const recordingToExport = recording?.file != null && onExportRecording !== undefined;
  const exportRecording = () => {
    void onExportRecording?.().then((file) => {
      if (file !== undefined) showNotice(`Saved: ${file}`, kSavedNoticeMs);
    });
  };

  const togglePause = () =>
    setFollow(
      follow.mode === "held" ? kFollowing : { mode: "held", frozen: follow.mode === "away" ? follow.frozen : freeze() },
    );
  const clear = () => {
    setFollow(kFollowing);
    onClear?.();
  };

  return (
    <div class="log-panel">
      <div class="log-header">
        <span class="log-title">Communication Log</span>
        <div class="log-filters">
          {directionFilters.map(({ label, direction }) => (
            <button
              key={label}
              type="button"
              class="log-filter"
              aria-pressed={filter.direction === direction}
              onClick={() => setFilter({ ...filter, direction })}
            >
              {label}
            </button>
          ))}
        </div>
        {notice !== null && <span class="log-notice">{notice}</span>}
        <div class="spacer" />
        {recording && onToggleRecording && (
          <>
            <RecordingState recording={recording} />
            <button
              type="button"
              class="small-button record-toggle"
              aria-pressed={recording.recording}
              onClick={onToggleRecording}
            >
              Record
            </button>
          </>
        )}
        {entries.length > 0 && onClear && (
          <button type="button" class="small-button" onClick={clear}>
            Clear
          </button>
        )}
        {(entries.length > 0 || recordingToExport) && (
          <ExportMenu
            onCopyAll={copyAll}
            onExportCsv={exportCsv}
            onExportDetails={exportDetails}
            onExportRecording={recordingToExport ? exportRecording : undefined}
          />
        )}
      </div>
      <LogFilterBar
        filter={filter}
        onFilter={setFilter}
        entries={entries}
        kept={kept}
        hidden={filtered ? view.hidden : null}
        searchBox={search}
      >
        {follow.mode !== "following" && (
          <button type="button" class="log-jump" onClick={() => setFollow(kFollowing)}>
            {arrived.toLocaleString("en-US")} new {"\u00b7"} Jump to latest
          </button>
        )}
        {entries.length > 0 && (
          <button
            type="button"
            class="small-button log-pause"
            aria-pressed={follow.mode === "held"}
            onClick={togglePause}
          >
            Pause
          </button>
        )}
      </LogFilterBar>
      <div ref={body} class="log-body">
        {matching.length === 0 && (
          <div class="log-empty">
            {entries.length === 0 ? "Communication log will appear here" : "No matching entries"}
          </div>
        )}
        {hidden > 0 && <div class="log-hidden-count">{hidden} older entries hidden</div>}
        <div ref={linesBox} onClick={copyLine} />
      </div>
    </div>
  );
}

/** While recording, its entries and size; once stopped, where the file is (or why it stopped by itself). */
function RecordingState({ recording }: { recording: RecordingStatus }) {
  if (recording.recording) return <span class="record-state">{recordingProgress(recording)}</span>;
  if (recording.file === null) return null;
  const text = recording.error === null ? `Saved: ${recording.file}` : `Stopped: ${recording.file}`;
  return (
    <span class="record-state" title={recording.file}>
      {text}
    </span>
  );
}

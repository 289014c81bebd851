import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { copyText } from "../lib/clipboard";
import { buildCsv } from "./csv";
import { downloadText } from "../lib/download";
import { exportFileName } from "./exportName";
import { type Direction, type LogEntry, type NextStep, kLogCapacity } from "../core/logBook";
import { lineText, matchingEntries } from "./logEntry";
import { type RecordingStatus, recordingProgress } from "../recording/recording";
import { ExportMenu } from "./ExportMenu";
import { LogLines } from "./logLines";

const kCopiedMarkMs = 800;
const kCopiedNoticeMs = 1500;
const kSavedNoticeMs = 3000;

export interface LogPanelProps {
  entries: readonly LogEntry[];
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

export function LogPanel({
  entries,
  onExport,
  onClear,
  filterDirection,
  recording,
  onToggleRecording,
  onExportRecording,
  onNextStep,
}: LogPanelProps) {
  const [filter, setFilter] = useState<Direction | null>(filterDirection ?? null);
  const [markedLine, setMarkedLine] = useState<number | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const later = useTimers();

  const matching = matchingEntries(entries, filter);
  // The newest lines the log keeps are drawn, whatever the owner holds; copying and exporting cover every match.
  const shown = matching.length > kLogCapacity ? matching.slice(matching.length - kLogCapacity) : matching;
  const hidden = matching.length - shown.length;

  const showNotice = (text: string, forMs: number) => {
    setNotice(text);
    later(() => setNotice(null), forMs);
  };

  // The lines are drawn outside the component tree (see LogLines), before the frame is painted.
  const body = useRef<HTMLDivElement>(null);
  const linesBox = useRef<HTMLDivElement>(null);
  const lines = useRef<LogLines | null>(null);
  useEffect(() => () => lines.current?.stop(), []);
  useLayoutEffect(() => {
    if (!linesBox.current || !body.current) return;
    lines.current ??= new LogLines(linesBox.current, body.current);
    lines.current.show(shown, markedLine, { count: matching.length, newest: matching[matching.length - 1] });
  });

  const copyLine = (event: MouseEvent) => {
    const step = lines.current?.nextStepOf(event.target) ?? null;
    if (step !== null) {
      onNextStep?.(step as NextStep);
      return;
    }
    const position = lines.current?.positionOf(event.target) ?? null;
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
  };

  const exportCsv = () => {
    const fileName = exportFileName(new Date());
    downloadText(fileName, buildCsv(matching), "text/csv");
    showNotice(`Saved: ~/Downloads/${fileName}`, kSavedNoticeMs);
    onExport?.(fileName);
  };

  const recordingToExport = recording?.file != null && onExportRecording !== undefined;
  const exportRecording = () => {
    void onExportRecording?.().then((file) => {
      if (file !== undefined) showNotice(`Saved: ${file}`, kSavedNoticeMs);
    });
  };

  return (
    <div class="log-panel">
      <div class="log-header">
        <span class="log-title">Communication Log</span>
        <div class="log-filters">
          {filters.map(({ label, direction }) => (
            <button
              key={label}
              type="button"
              class="log-filter"
              aria-pressed={filter === direction}
              onClick={() => setFilter(direction)}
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
          <button type="button" class="small-button" onClick={onClear}>
            Clear
          </button>
        )}
        {(entries.length > 0 || recordingToExport) && (
          <ExportMenu
            onCopyAll={copyAll}
            onExportCsv={exportCsv}
            onExportRecording={recordingToExport ? exportRecording : undefined}
          />
        )}
      </div>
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

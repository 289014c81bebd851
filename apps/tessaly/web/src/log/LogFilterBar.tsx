import type { ComponentChildren, RefObject } from "preact";
import { useMemo, useRef } from "preact/hooks";
import type { LogEntry } from "../core/logBook";
import { type LoggedDevice, type LogFilter, loggedDevices } from "./logFilter";

export interface LogFilterBarProps {
  filter: LogFilter;
  onFilter: (filter: LogFilter) => void;
  entries: readonly LogEntry[];
  kept: readonly LogEntry[];
  /** How many entries the filter hides; null while nothing is filtered. */
  hidden: number | null;
  searchBox: RefObject<HTMLInputElement | null>;
  /** At the end of the bar: whether the log follows its newest entry. */
  children?: ComponentChildren;
}

const kAllDevices = "";

function sameDevices(a: readonly LoggedDevice[], b: readonly LoggedDevice[]): boolean {
  if (a.length !== b.length) return false;
  const names = new Map(a.map(({ id, name }) => [id, name]));
  return b.every(({ id, name }) => names.get(id) === name);
}

/**
 * The devices the log names, in the order it first names them; while the same devices keep the same names, in the
 * order they were offered before, so that a flood that moves the log's start every frame does not reorder the list.
 */
function useLoggedDevices(entries: readonly LogEntry[], kept: readonly LogEntry[]): readonly LoggedDevice[] {
  const offered = useRef<readonly LoggedDevice[]>([]);
  return useMemo(() => {
    const devices = loggedDevices(kept.concat(entries));
    if (!sameDevices(offered.current, devices)) offered.current = devices;
    return offered.current;
  }, [entries, kept]);
}

/**
 * The second row of the log's header: the device the log shows, the text it searches for, how much the filter hides,
 * and at its end whether the log follows its newest entry.
 */
export function LogFilterBar({ filter, onFilter, entries, kept, hidden, searchBox, children }: LogFilterBarProps) {
  const devices = useLoggedDevices(entries, kept);
  // A chosen device stays offered after its entries have left the log.
  const offered =
    filter.device === null || devices.some(({ id }) => id === filter.device)
      ? devices
      : [...devices, { id: filter.device, name: filter.device }];
  return (
    <div class="log-tools">
      {offered.length > 0 && (
        <select
          class="log-device-filter"
          aria-label="Device"
          value={filter.device ?? kAllDevices}
          onChange={(event) => {
            const id = event.currentTarget.value;
            onFilter({ ...filter, device: id === kAllDevices ? null : id });
          }}
        >
          <option value={kAllDevices}>All devices</option>
          {offered.map(({ id, name }) => (
            <option key={id} value={id}>
              {name === id ? id : `${name} (${id})`}
            </option>
          ))}
        </select>
      )}
      <input
        ref={searchBox}
        type="search"
        class="log-search"
        placeholder="Search (Ctrl+F)"
        aria-label="Search the log"
        value={filter.search}
        onInput={(event) => onFilter({ ...filter, search: event.currentTarget.value })}
        onKeyDown={(event) => {
          if (event.key === "Escape") onFilter({ ...filter, search: "" });
        }}
      />
      {hidden !== null && <span class="log-filter-hidden">{hidden.toLocaleString("en-US")} hidden by the filter</span>}
      <div class="spacer" />
      {children}
    </div>
  );
}

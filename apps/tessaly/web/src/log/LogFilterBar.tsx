import type { ComponentChildren, RefObject } from "preact";
import { useMemo } from "preact/hooks";
import type { LogEntry } from "../core/logBook";
import { type LogFilter, loggedDevices } from "./logFilter";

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

/**
 * The second row of the log's header: the device the log shows, the text it searches for, how much the filter hides,
 * and at its end whether the log follows its newest entry.
 */
export function LogFilterBar({ filter, onFilter, entries, kept, hidden, searchBox, children }: LogFilterBarProps) {
  const devices = useMemo(() => loggedDevices(kept.concat(entries)), [entries, kept]);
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

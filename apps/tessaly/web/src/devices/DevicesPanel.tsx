import { useEffect, useMemo, useState } from "preact/hooks";
import type { BleDeviceDetails as Details } from "./advertising";
import { DeviceEntries } from "./deviceEntries";
import { type DeviceFilter, applyFilter, isFiltering, shownText } from "./deviceFilter";
import type { BleDevice } from "../core/records";
import type { RssiTrails } from "./rssiTrails";
import { DeviceDetails } from "./DeviceDetails";
import { DeviceFilterBar } from "./DeviceFilterBar";
import { type TableSort, kUnsorted } from "../lib/DataTable";
import { DeviceSorter, DeviceTable } from "./DeviceTable";

export interface DevicesPanelProps {
  devices: readonly BleDevice[];
  polledAt: number;
  trails: RssiTrails;
  filter: DeviceFilter;
  onFilter: (filter: DeviceFilter) => void;
  expanded: ReadonlySet<string>;
  onToggleDetails: (device: BleDevice) => void;
  clickedId: string | null;
  connectedId: string | undefined;
  /** The devices that are twins of a device profile. */
  twins: ReadonlySet<string>;
  onRowClick: (device: BleDevice) => void;
  loadDetails: (id: string) => Promise<Details>;
}

/** The filter, how many devices it shows, and the device table. */
export function DevicesPanel(props: DevicesPanelProps) {
  const { devices, polledAt, filter } = props;
  // Devices the listing did not change keep their objects, and so their entries.
  const [book] = useState(() => new DeviceEntries());
  const entries = useMemo(() => book.update(devices), [book, devices]);
  // Sorted first, then filtered: a keystroke in the filter only filters, and the sort is reused across polls.
  const [sort, setSort] = useState<TableSort>(kUnsorted);
  const [sorter] = useState(() => new DeviceSorter());
  const sorted = useMemo(() => sorter.sort(entries, sort, book.version), [sorter, entries, sort, book]);
  // After the poll is drawn, so that the header click that sorts the crowd finds its texts ranked.
  useEffect(() => sorter.prepare(entries, book.version), [sorter, entries, book]);
  // After the poll is drawn too, a slice at a time, so that the filter's first keystroke finds the keys ready.
  useEffect(() => book.prepareKeys(entries), [book, entries]);
  const now = polledAt === 0 ? Date.now() : polledAt;
  // A poll moves RSSI values in place and changes the time: only a filter by signal or age is worked out again then.
  const polled = filter.minRssi !== null || filter.hideStale ? now : 0;
  const shown = useMemo(() => applyFilter(sorted, filter, now), [sorted, filter, polled]);

  return (
    <div class="devices-panel">
      <DeviceFilterBar filter={filter} onChange={props.onFilter} />
      {isFiltering(filter) && <div class="device-shown">{shownText(shown.length, devices.length)}</div>}
      <DeviceTable
        entries={shown}
        sort={sort}
        onSort={setSort}
        now={now}
        trails={props.trails}
        clickedId={props.clickedId}
        connectedId={props.connectedId}
        twins={props.twins}
        expanded={props.expanded}
        onRowClick={props.onRowClick}
        onToggleDetails={props.onToggleDetails}
        renderDetails={(device) => <DeviceDetails device={device} load={props.loadDetails} />}
      />
    </div>
  );
}

import { useMemo, useRef } from "preact/hooks";
import type { DeviceDetails as Details } from "../advertising";
import { type DeviceFilter, applyFilter, filterable, isFiltering, shownText } from "../deviceFilter";
import { deviceRow } from "../deviceRows";
import type { BleDevice } from "../records";
import type { RssiTrails } from "../rssiTrails";
import { DeviceDetails } from "./DeviceDetails";
import { DeviceFilterBar } from "./DeviceFilterBar";
import { type DeviceEntry, DeviceTable } from "./DeviceTable";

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
  onRowClick: (device: BleDevice) => void;
  loadDetails: (id: string) => Promise<Details>;
}

/** The filter, how many devices it shows, and the device table. */
export function DevicesPanel(props: DevicesPanelProps) {
  const { devices, polledAt, filter } = props;
  // Devices the listing did not change keep their objects, and so their entries.
  const entriesOf = useRef(new WeakMap<BleDevice, DeviceEntry>());
  const entries = useMemo(
    () =>
      devices.map((device) => {
        let entry = entriesOf.current.get(device);
        if (!entry) {
          entry = { ...filterable(device), row: deviceRow(device) };
          entriesOf.current.set(device, entry);
        }
        return entry;
      }),
    [devices],
  );
  const now = polledAt === 0 ? Date.now() : polledAt;
  const shown = useMemo(() => applyFilter(entries, filter, now), [entries, filter, now]);

  return (
    <div class="devices-panel">
      <DeviceFilterBar filter={filter} onChange={props.onFilter} />
      {isFiltering(filter) && <div class="device-shown">{shownText(shown.length, devices.length)}</div>}
      <DeviceTable
        entries={shown}
        now={now}
        trails={props.trails}
        clickedId={props.clickedId}
        connectedId={props.connectedId}
        expanded={props.expanded}
        onRowClick={props.onRowClick}
        onToggleDetails={props.onToggleDetails}
        renderDetails={(device) => <DeviceDetails device={device} load={props.loadDetails} />}
      />
    </div>
  );
}

import type { DeviceFilter } from "./deviceFilter";

export interface DeviceFilterBarProps {
  filter: DeviceFilter;
  onChange: (filter: DeviceFilter) => void;
}

function rssiOf(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return text.trim() === "" || Number.isNaN(value) ? null : value;
}

/** The controls above the device table. */
export function DeviceFilterBar({ filter, onChange }: DeviceFilterBarProps) {
  const change = (part: Partial<DeviceFilter>) => onChange({ ...filter, ...part });
  return (
    <div class="device-filter">
      <input
        type="search"
        class="device-filter-text"
        aria-label="Filter devices"
        placeholder="Filter devices"
        value={filter.text}
        onInput={(event) => change({ text: event.currentTarget.value })}
      />
      <div class="device-filter-options">
        <label class="device-filter-rssi">
          Min RSSI
          <input
            type="number"
            min={-127}
            max={20}
            step={1}
            placeholder="any"
            value={filter.minRssi === null ? "" : String(filter.minRssi)}
            onInput={(event) => change({ minRssi: rssiOf(event.currentTarget.value) })}
          />
        </label>
        <label>
          <input
            type="checkbox"
            checked={filter.namedOnly}
            onChange={(event) => change({ namedOnly: event.currentTarget.checked })}
          />
          Named only
        </label>
        <label>
          <input
            type="checkbox"
            checked={filter.hideStale}
            onChange={(event) => change({ hideStale: event.currentTarget.checked })}
          />
          Hide devices not seen for 30 s
        </label>
      </div>
    </div>
  );
}

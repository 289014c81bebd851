import type { ComponentChildren } from "preact";
import { useLayoutEffect, useMemo, useRef } from "preact/hooks";
import type { DeviceEntry } from "./deviceEntries";
import { isStale, lastSeenText } from "./deviceFilter";
import { deviceColumns } from "./deviceRows";
import { copyText } from "../lib/clipboard";
import { RememberedSort, naturalRanks } from "../lib/naturalSort";
import { useVirtualRows } from "../lib/useVirtualRows";
import type { BleDevice } from "../core/records";
import type { RssiTrails } from "./rssiTrails";
import { HeaderCell, type TableSort, cellText, nextSort } from "../lib/DataTable";
import { RssiSparkline } from "./RssiSparkline";
import { TwinBadge } from "../lib/TwinBadge";

export interface DeviceTableProps {
  /** The devices the filter lets through, in the order the table is sorted in. */
  entries: readonly DeviceEntry[];
  sort: TableSort;
  onSort: (sort: TableSort) => void;
  /** The moment stale ages and sparklines are drawn for. */
  now: number;
  trails: RssiTrails;
  clickedId: string | null;
  connectedId: string | undefined;
  twins: ReadonlySet<string>;
  expanded: ReadonlySet<string>;
  onRowClick: (device: BleDevice) => void;
  onToggleDetails: (device: BleDevice) => void;
  renderDetails: (device: BleDevice) => ComponentChildren;
}

/**
 * A device row's height before it is measured; rows are one line (CSS keeps them so), as high as the expand button
 * makes it: 6 + 18 + 6 px and the 1 px border. As the measured height, it keeps rows entering the view (a sort, a
 * filter, a scroll) from moving every row after them and costing a second rendering.
 */
export const kDeviceRowHeight = 31;
const kDetailsEstimate = 320;

// Every column fits the sidebar's default width: the RSSI with its sparkline beside the number, an address of 17
// characters, the status with its details button (and its header's word); the name takes what is left, cut with an
// ellipsis, and shows whole on hover.
const kColumnWidths: Record<string, string | undefined> = {
  rssi: "62px",
  name: undefined,
  address: "114px",
  status: "54px",
};
const columns = deviceColumns.map((column) => ({ ...column, width: kColumnWidths[column.key] }));

type Item = { kind: "row"; entry: DeviceEntry; stripe: boolean } | { kind: "details"; entry: DeviceEntry };

/** The columns with a text of its own for nearly every device; RSSI values and statuses are a handful of texts. */
const kPreparedColumns = ["name", "address"];
/**
 * How many new texts one preparation ranks: a millisecond or two's work, few enough that each finds its place by a
 * binary search among thousands rather than by a merge that passes every known text.
 */
const kPrepareLimit = 256;
/** How many texts beyond twice the prepared columns' the sorter keeps ranks for. */
const kRanksSlack = 256;

/**
 * Sorts successive device lists. While only RSSI values moved (the entries' version stays), an order by another column
 * stands as it was; sorted by RSSI, an order whose texts did not move is reused. Every text is ranked in the
 * collation's order once, and kept while its device is listed.
 */
export class DeviceSorter {
  private readonly ranks = naturalRanks();
  private readonly sorter = new RememberedSort<DeviceEntry>((entry) => entry.device.id, this.ranks);
  private last: { version: number; sort: TableSort; sorted: readonly DeviceEntry[] } | undefined;
  private prepared: number | undefined;

  /**
   * Ranks the name and address texts of the entries a slice at a time, so that a click on those headers finds them
   * ranked already and only sorts numbers; meant for after a poll is drawn. Texts of devices that left are let go
   * once they outnumber the listed devices' own.
   */
  prepare(entries: readonly DeviceEntry[], version: number): void {
    if (version === this.prepared) return;
    if (this.ranks.size > 2 * kPreparedColumns.length * entries.length + kRanksSlack) {
      const kept = new Set<string>();
      for (const key of kPreparedColumns) for (const entry of entries) kept.add(entry.text(key));
      this.ranks.keepOnly(kept);
    }
    let limit = kPrepareLimit;
    for (const key of kPreparedColumns) {
      limit -= this.ranks.learn(
        entries.map((entry) => entry.text(key)),
        limit,
      );
      if (limit === 0) return;
    }
    this.prepared = version;
  }

  sort(entries: readonly DeviceEntry[], sort: TableSort, version: number): readonly DeviceEntry[] {
    const { key, direction } = sort;
    if (key === null) return entries;
    const last = this.last;
    if (
      key !== "rssi" &&
      last !== undefined &&
      last.version === version &&
      last.sort.key === key &&
      last.sort.direction === direction
    ) {
      return last.sorted;
    }
    const sorted = this.sorter.sort(entries, (entry) => entry.text(key), direction);
    this.last = { version, sort, sorted };
    return sorted;
  }
}

function withDetails(sorted: readonly DeviceEntry[], expanded: ReadonlySet<string>): Item[] {
  const items: Item[] = [];
  sorted.forEach((entry, index) => {
    items.push({ kind: "row", entry, stripe: index % 2 === 1 });
    if (expanded.has(entry.device.id)) items.push({ kind: "details", entry });
  });
  return items;
}

function detailsLabel(device: BleDevice): string {
  return `Show advertisement details for ${device.name === "" ? device.address || device.id : device.name}`;
}

/**
 * The device table: sortable like the data table, with a details row under each expanded device, and only the rows
 * in view in the page, so that thousands of devices cost what a screenful does.
 */
export function DeviceTable(props: DeviceTableProps) {
  const { entries, now, trails, clickedId, connectedId, expanded } = props;
  const box = useRef<HTMLDivElement>(null);

  // With no details open the rows are the sorted entries themselves: a poll of thousands builds no second list.
  const items = useMemo(() => (expanded.size === 0 ? null : withDetails(entries, expanded)), [entries, expanded]);
  const count = items === null ? entries.length : items.length;
  const itemAt = (index: number): Item | undefined => {
    if (items !== null) return items[index];
    const entry = entries[index];
    return entry && { kind: "row", entry, stripe: index % 2 === 1 };
  };

  const virtualizer = useVirtualRows({
    count,
    scrollBox: box,
    // Asked of every row whenever the count changes (devices come and go in a crowd): no allocation per row.
    estimateSize: (index) => (items?.[index]?.kind === "details" ? kDetailsEstimate : kDeviceRowHeight),
    // Without details every row is as high as any other: its place is identity enough, and a filter that changes
    // the count of thousands of rows looks up no device's id for each of them.
    keyOf: (index) => {
      if (items === null) return index;
      const item = items[index];
      if (item === undefined) return index;
      return item.kind === "row" ? item.entry.device.id : `${item.entry.device.id} details`;
    },
    // Without details every row is one line high, wherever it is.
    layout: items,
  });
  const inView = virtualizer.getVirtualItems();
  const focusedDevice = useFocusFollowsDevice(box);
  const before = inView[0]?.start ?? 0;
  const after = virtualizer.getTotalSize() - (inView.at(-1)?.end ?? 0);

  return (
    <div class="data-table-box device-table-box" ref={box}>
      <table class="data-table selectable device-table">
        <thead>
          <tr>
            {columns.map((column) => (
              <HeaderCell
                key={column.key}
                column={column}
                direction={column.key === props.sort.key ? props.sort.direction : null}
                onClick={() => props.onSort(nextSort(props.sort, column.key))}
              />
            ))}
          </tr>
        </thead>
        <tbody class="mono" onFocusIn={focusedDevice.onFocusIn} onFocusOut={focusedDevice.onFocusOut}>
          {count === 0 && (
            <tr>
              <td colSpan={columns.length} class="data-empty">
                No data
              </td>
            </tr>
          )}
          {before > 0 && <tr role="presentation" aria-hidden="true" class="virtual-gap" style={{ height: before }} />}
          {inView.map((virtual) => {
            const item = itemAt(virtual.index);
            if (item === undefined) return null;
            const { device } = item.entry;
            if (item.kind === "details") {
              return (
                <tr
                  key={virtual.key}
                  data-index={virtual.index}
                  ref={(element) => {
                    if (element) virtualizer.measureElement(element);
                  }}
                  class="device-details-row"
                >
                  <td colSpan={columns.length}>{props.renderDetails(device)}</td>
                </tr>
              );
            }
            return (
              // Keyed by place, not by device: a filter or a sort that brings other devices into view fills the
              // rows already in the page instead of building new ones.
              <DeviceTableRow
                key={`row ${virtual.index}`}
                index={virtual.index}
                measure={virtualizer.measureElement}
                entry={item.entry}
                stripe={item.stripe}
                now={now}
                trails={trails}
                selected={device.id === clickedId}
                connected={device.id === connectedId}
                twin={props.twins.has(device.id)}
                open={expanded.has(device.id)}
                onClick={() => props.onRowClick(device)}
                onToggle={() => props.onToggleDetails(device)}
              />
            );
          })}
          {after > 0 && <tr role="presentation" aria-hidden="true" class="virtual-gap" style={{ height: after }} />}
        </tbody>
      </table>
    </div>
  );
}

/**
 * Rows are keyed by place, so after a sort, a filter or a poll the row that holds the keyboard's focus may show
 * another device: the focus then goes to its device's row, or leaves the table when that row is out of view.
 */
function useFocusFollowsDevice(box: { current: HTMLElement | null }) {
  const device = useRef<string | null>(null);
  useLayoutEffect(() => {
    const id = device.current;
    const active = document.activeElement;
    if (id === null || !(active instanceof HTMLElement) || !box.current?.contains(active)) return;
    const row = active.closest("tr");
    if (row?.dataset.device === id) return;
    const own = Array.from(box.current.querySelectorAll<HTMLElement>("tr[data-device]")).find(
      (candidate) => candidate.dataset.device === id,
    );
    const target = own?.querySelector<HTMLElement>(".row-expand");
    if (target) target.focus();
    else active.blur();
  });
  return {
    onFocusIn: (event: FocusEvent) => {
      device.current = (event.target as Element).closest("tr")?.getAttribute("data-device") ?? null;
    },
    onFocusOut: (event: FocusEvent) => {
      const next = event.relatedTarget;
      if (!(next instanceof Node) || !(event.currentTarget as Element).contains(next)) device.current = null;
    },
  };
}

interface DeviceTableRowProps {
  index: number;
  measure: (element: Element | null) => void;
  entry: DeviceEntry;
  stripe: boolean;
  now: number;
  trails: RssiTrails;
  selected: boolean;
  connected: boolean;
  twin: boolean;
  open: boolean;
  onClick: () => void;
  onToggle: () => void;
}

function DeviceTableRow({
  index,
  measure,
  entry,
  stripe,
  now,
  trails,
  selected,
  connected,
  twin,
  open,
  onClick,
  onToggle,
}: DeviceTableRowProps) {
  const { row, device, lastSeen } = entry;
  const stale = isStale(lastSeen, now);
  const classes = ["data-row"];
  if (stripe) classes.push("stripe");
  if (selected) classes.push("selected");
  if (connected) classes.push("device-row-connected");
  if (stale) classes.push("device-row-stale");
  const cell = (key: string, children: ComponentChildren) => (
    <td
      key={key}
      title="Double-click to copy"
      class={`data-cell device-cell-${key}`}
      onDblClick={() => copyText(cellText(row, key)).catch(() => undefined)}
    >
      {children}
    </td>
  );
  return (
    <tr
      class={classes.join(" ")}
      data-index={index}
      data-device={device.id}
      // The same function every time: a row is measured when it enters the page, and the virtualiser's resize
      // observer follows it from then on, so a poll that redraws the rows in view measures none of them.
      ref={measure}
      onClick={onClick}
    >
      {cell(
        "rssi",
        <>
          {row.rssi}
          <RssiSparkline trail={trails.get(device.id)} now={now} />
        </>,
      )}
      {cell(
        "name",
        <>
          <span class="row-name" title={row.name}>
            {row.name}
          </span>
          {twin && <TwinBadge />}
          {stale && lastSeen !== undefined && <span class="stale-age">{lastSeenText(lastSeen, now)}</span>}
        </>,
      )}
      {cell("address", row.address)}
      {cell(
        "status",
        <>
          {row.status}
          <button
            type="button"
            class={open ? "row-expand open" : "row-expand"}
            aria-expanded={open}
            aria-label={detailsLabel(device)}
            title={open ? "Hide advertisement details" : "Show advertisement details"}
            onClick={(event) => {
              event.stopPropagation();
              onToggle();
            }}
            onDblClick={(event) => event.stopPropagation()}
          />
        </>,
      )}
    </tr>
  );
}

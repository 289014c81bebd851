import type { ComponentChildren } from "preact";
import { useMemo, useState } from "preact/hooks";
import { copyText } from "./clipboard";
import { type SortDirection, sortRows } from "./naturalSort";

export interface ColumnSpec {
  key: string;
  label: string;
  width?: string;
  align?: "left" | "center" | "right";
}

export type TableRow = Readonly<Record<string, unknown>>;

/** The owner's selection: which row is selected, by a key that stays with the row whatever the order. */
export interface TableSelection<Row extends TableRow> {
  keyOf: (row: Row) => string;
  selectedKey: string | null;
}

export interface DataTableProps<Row extends TableRow> {
  columns: readonly ColumnSpec[];
  data: readonly Row[];
  onRowClick?: (row: Row) => void;
  /** Makes the rows selectable; the owner changes `selectedKey`, usually from `onRowClick`. */
  selection?: TableSelection<Row>;
  emptyMessage?: string;
  /** A class of the owner's for a row, drawn over the table's own looks. */
  rowClass?: (row: Row) => string | undefined;
  renderCell?: (key: string, row: Row) => ComponentChildren;
}

/** The column the rows are sorted by, if any, and which way. */
export interface TableSort {
  key: string | null;
  direction: SortDirection;
}

export const kUnsorted: TableSort = { key: null, direction: "asc" };

/** A header click: the same column flips its direction, another one sorts ascending. */
export function nextSort(sort: TableSort, key: string): TableSort {
  if (key !== sort.key) return { key, direction: "asc" };
  return { key, direction: sort.direction === "asc" ? "desc" : "asc" };
}

/** A cell's value as text; a missing value is the empty text. */
export function cellText(row: TableRow, key: string): string {
  const value = row[key];
  return value === undefined || value === null ? "" : String(value);
}

function alignClass(align: ColumnSpec["align"]): string {
  return align === "center" || align === "right" ? ` align-${align}` : "";
}

/** Sortable table; the owner's selection marks its row wherever it is shown; double-clicking a cell copies its text. */
export function DataTable<Row extends TableRow>(props: DataTableProps<Row>) {
  const { columns, data, onRowClick, selection, emptyMessage = "No data", rowClass, renderCell } = props;
  const [sort, setSort] = useState<TableSort>(kUnsorted);

  const shown = useMemo(() => {
    const { key, direction } = sort;
    return key === null ? data : sortRows(data, (row) => cellText(row, key), direction);
  }, [data, sort]);

  const rowClasses = (row: Row): string => {
    const selected = selection !== undefined && selection.selectedKey === selection.keyOf(row);
    const own = rowClass?.(row);
    return `data-row${selected ? " selected" : ""}${own === undefined ? "" : ` ${own}`}`;
  };

  return (
    <div class="data-table-box">
      <table class={selection === undefined ? "data-table" : "data-table selectable"}>
        <thead>
          <tr>
            {columns.map((column) => (
              <HeaderCell
                key={column.key}
                column={column}
                direction={column.key === sort.key ? sort.direction : null}
                onClick={() => setSort(nextSort(sort, column.key))}
              />
            ))}
          </tr>
        </thead>
        <tbody class="mono">
          {shown.length === 0 ? (
            <tr>
              <td colSpan={columns.length} class="data-empty">
                {emptyMessage}
              </td>
            </tr>
          ) : (
            shown.map((row, index) => (
              <tr key={index} class={rowClasses(row)} onClick={() => onRowClick?.(row)}>
                {columns.map((column) => (
                  <td
                    key={column.key}
                    title="Double-click to copy"
                    class={`data-cell${alignClass(column.align)}`}
                    style={{ width: column.width }}
                    onDblClick={() => copyText(cellText(row, column.key)).catch(() => undefined)}
                  >
                    {renderCell ? renderCell(column.key, row) : cellText(row, column.key)}
                  </td>
                ))}
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}

interface HeaderCellProps {
  column: ColumnSpec;
  direction: SortDirection | null;
  onClick: () => void;
}

export function HeaderCell({ column, direction, onClick }: HeaderCellProps) {
  const sortState = direction === null ? undefined : direction === "asc" ? "ascending" : "descending";
  return (
    <th
      aria-sort={sortState}
      onClick={onClick}
      class={`data-header${alignClass(column.align)}`}
      style={{ width: column.width }}
    >
      {column.label}
      {direction !== null && (
        <span aria-hidden="true" class="sort-arrow">
          {direction === "asc" ? "\u25B2" : "\u25BC"}
        </span>
      )}
    </th>
  );
}

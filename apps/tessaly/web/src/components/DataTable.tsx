import type { CSSProperties, ComponentChildren } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { copyText } from "../lib/clipboard";
import { type SortDirection, sortRows } from "../lib/naturalSort";

export interface ColumnSpec {
  key: string;
  label: string;
  width?: string;
  align?: "left" | "center" | "right";
}

export type TableRow = Readonly<Record<string, unknown>>;

export interface DataTableProps<Row extends TableRow> {
  columns: readonly ColumnSpec[];
  data: readonly Row[];
  onRowClick?: (row: Row, index: number) => void;
  selectable?: boolean;
  emptyMessage?: string;
  getRowStyle?: (row: Row, index: number) => CSSProperties | undefined;
  autoScroll?: boolean;
  renderCell?: (key: string, row: Row, index: number) => ComponentChildren;
}

/** A cell's value as text; a missing value is the empty text. */
export function cellText(row: TableRow, key: string): string {
  const value = row[key];
  return value === undefined || value === null ? "" : String(value);
}

function alignment(align: string | undefined): "left" | "center" | "right" {
  return align === "center" || align === "right" ? align : "left";
}

const containerStyle: CSSProperties = {
  flex: "1",
  minHeight: "0",
  overflow: "auto",
  background: "var(--card)",
  border: "1px solid var(--border)",
  borderRadius: "10px",
};

const headerStyle: CSSProperties = {
  position: "sticky",
  top: "0",
  zIndex: "1",
  padding: "8px 12px",
  fontSize: "11px",
  fontWeight: "600",
  color: "var(--text-muted)",
  textTransform: "uppercase",
  letterSpacing: "0.05em",
  borderBottom: "1px solid var(--border)",
  background: "var(--card)",
  whiteSpace: "nowrap",
  userSelect: "none",
  cursor: "pointer",
};

const cellStyle: CSSProperties = {
  padding: "6px 12px",
  fontSize: "12px",
  borderBottom: "1px solid var(--border)",
};

const emptyStyle: CSSProperties = {
  textAlign: "center",
  padding: "48px",
  color: "var(--text-muted)",
  fontSize: "13px",
};

/** Sortable table with positional selection; double-clicking a cell copies its text. */
export function DataTable<Row extends TableRow>(props: DataTableProps<Row>) {
  const {
    columns,
    data,
    onRowClick,
    selectable = false,
    emptyMessage = "No data",
    getRowStyle,
    autoScroll = false,
  } = props;
  const [sortKey, setSortKey] = useState<string | null>(null);
  const [sortDirection, setSortDirection] = useState<SortDirection>("asc");
  const [selected, setSelected] = useState<number | null>(null);
  const container = useRef<HTMLDivElement>(null);

  const shown = useMemo(
    () => (sortKey === null ? data : sortRows(data, (row) => cellText(row, sortKey), sortDirection)),
    [data, sortKey, sortDirection],
  );

  useEffect(() => {
    const box = container.current;
    if (autoScroll && box) box.scrollTop = box.scrollHeight;
  }, [data, autoScroll]);

  const sortBy = (key: string) => {
    if (key === sortKey) {
      setSortDirection(sortDirection === "asc" ? "desc" : "asc");
    } else {
      setSortKey(key);
      setSortDirection("asc");
    }
  };

  const rowStyle = (row: Row, index: number): CSSProperties => {
    const isSelected = selectable && selected === index;
    const stripe = index % 2 === 1 ? "var(--hover-overlay)" : "transparent";
    return {
      background: isSelected ? "var(--accent)" : stripe,
      color: isSelected ? "#fff" : "var(--text)",
      cursor: selectable ? "default" : undefined,
      transition: "background 0.1s",
      ...getRowStyle?.(row, index),
    };
  };

  const clickRow = (row: Row, index: number) => {
    if (selectable) setSelected(index);
    onRowClick?.(row, index);
  };

  return (
    <div ref={container} style={containerStyle}>
      <table style={{ width: "100%", borderCollapse: "collapse" }}>
        <thead>
          <tr>
            {columns.map((column) => (
              <HeaderCell
                key={column.key}
                column={column}
                direction={column.key === sortKey ? sortDirection : null}
                onClick={() => sortBy(column.key)}
              />
            ))}
          </tr>
        </thead>
        <tbody class="mono">
          {shown.length === 0 ? (
            <tr>
              <td colSpan={columns.length} style={emptyStyle}>
                {emptyMessage}
              </td>
            </tr>
          ) : (
            shown.map((row, index) => {
              const style = rowStyle(row, index);
              const isSelected = selectable && selected === index;
              return (
                <tr
                  key={index}
                  style={style}
                  onClick={() => clickRow(row, index)}
                  onMouseEnter={(event) => {
                    if (!isSelected) event.currentTarget.style.background = "var(--hover-overlay)";
                  }}
                  onMouseLeave={(event) => {
                    event.currentTarget.style.background = String(style.background);
                  }}
                >
                  {columns.map((column) => (
                    <td
                      key={column.key}
                      title="Double-click to copy"
                      style={{ ...cellStyle, width: column.width, textAlign: alignment(column.align) }}
                      onDblClick={() => copyText(cellText(row, column.key)).catch(() => undefined)}
                    >
                      {props.renderCell ? props.renderCell(column.key, row, index) : cellText(row, column.key)}
                    </td>
                  ))}
                </tr>
              );
            })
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

function HeaderCell({ column, direction, onClick }: HeaderCellProps) {
  const sortState = direction === null ? undefined : direction === "asc" ? "ascending" : "descending";
  return (
    <th
      aria-sort={sortState}
      onClick={onClick}
      style={{ ...headerStyle, width: column.width, textAlign: alignment(column.align) }}
    >
      {column.label}
      {direction !== null && (
        <span aria-hidden="true" style={{ color: "var(--accent)", fontSize: "9px", marginLeft: "4px" }}>
          {direction === "asc" ? "\u25B2" : "\u25BC"}
        </span>
      )}
    </th>
  );
}

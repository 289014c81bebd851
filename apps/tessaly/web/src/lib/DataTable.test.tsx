import { fireEvent, render, screen, within } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { describe, expect, it, vi } from "vitest";
import { type ColumnSpec, DataTable, type TableRow } from "./DataTable";

const columns: ColumnSpec[] = [
  { key: "rssi", label: "RSSI", width: "60px" },
  { key: "name", label: "Name" },
];

function bodyRows(): HTMLElement[] {
  return within(screen.getAllByRole("rowgroup")[1] as HTMLElement).getAllByRole("row");
}

function column(index: number): string[] {
  return bodyRows().map((row) => row.querySelectorAll("td")[index]?.textContent ?? "");
}

function header(label: string): HTMLElement {
  return screen.getByRole("columnheader", { name: new RegExp(`^${label}`) });
}

describe("DataTable sorting", () => {
  it.each([
    [
      ["10", "9"],
      ["9", "10"],
    ],
    [
      ["-45", "-5"],
      ["-5", "-45"],
    ],
    [
      ["-67", "-45", "-5"],
      ["-5", "-45", "-67"],
    ],
    [
      ["b", "", "a"],
      ["", "a", "b"],
    ],
  ])("sorts %j ascending as %j", (given, sorted) => {
    render(<DataTable columns={columns} data={given.map((rssi) => ({ rssi, name: rssi }))} />);
    fireEvent.click(header("RSSI"));
    expect(column(0)).toEqual(sorted);
  });

  it("shows the rows in the given order until a header is clicked", () => {
    render(<DataTable columns={columns} data={[{ rssi: "10" }, { rssi: "9" }]} />);
    expect(column(0)).toEqual(["10", "9"]);
    expect(header("RSSI").getAttribute("aria-sort")).toBeNull();
  });

  it("goes ascending, descending, ascending on three clicks of one header", () => {
    render(<DataTable columns={columns} data={[{ rssi: "9" }, { rssi: "10" }, { rssi: "-5" }]} />);
    const seen: [string | null, string[], string][] = [];
    for (let i = 0; i < 3; i++) {
      fireEvent.click(header("RSSI"));
      seen.push([header("RSSI").getAttribute("aria-sort"), column(0), header("RSSI").textContent ?? ""]);
    }
    expect(seen).toEqual([
      ["ascending", ["-5", "9", "10"], "RSSI\u25B2"],
      ["descending", ["10", "9", "-5"], "RSSI\u25BC"],
      ["ascending", ["-5", "9", "10"], "RSSI\u25B2"],
    ]);
  });

  it("starts ascending when another column is chosen, and keeps ties in the given order", () => {
    const data = [
      { rssi: "1", name: "b", tag: "x" },
      { rssi: "2", name: "a" },
      { rssi: "3", name: "b" },
    ];
    render(<DataTable columns={columns} data={data} />);
    fireEvent.click(header("RSSI"));
    fireEvent.click(header("RSSI"));
    fireEvent.click(header("Name"));
    expect(header("Name").getAttribute("aria-sort")).toBe("ascending");
    expect(header("RSSI").getAttribute("aria-sort")).toBeNull();
    expect(column(0)).toEqual(["2", "1", "3"]);
    fireEvent.click(header("Name"));
    expect(column(0)).toEqual(["1", "3", "2"]);
  });
});

/** An owner that selects the clicked row by its RSSI text, as a view selects a device by its id. */
function Owner({ data, clicks }: { data: readonly { rssi: string }[]; clicks: TableRow[] }) {
  const [selected, setSelected] = useState<string | null>(null);
  return (
    <DataTable
      columns={columns}
      data={data}
      selection={{ keyOf: (row) => row.rssi, selectedKey: selected }}
      onRowClick={(row) => {
        clicks.push(row);
        setSelected(row.rssi);
      }}
    />
  );
}

function marked(): string[] {
  return bodyRows()
    .filter((row) => row.classList.contains("selected"))
    .map((row) => row.querySelector("td")?.textContent ?? "");
}

describe("DataTable selection", () => {
  it("marks the owner's selected row wherever sorting or new data put it", () => {
    const clicks: TableRow[] = [];
    const { rerender } = render(<Owner clicks={clicks} data={[{ rssi: "30" }, { rssi: "10" }, { rssi: "20" }]} />);
    expect(marked()).toEqual([]);
    fireEvent.click(bodyRows()[2] as HTMLElement);
    expect(clicks).toEqual([{ rssi: "20" }]);
    expect(marked()).toEqual(["20"]);
    fireEvent.click(header("RSSI"));
    expect(column(0)).toEqual(["10", "20", "30"]);
    expect(marked()).toEqual(["20"]);
    expect(bodyRows()[1]?.className).toBe("data-row selected");
    expect(bodyRows()[2]?.className).toBe("data-row");
    rerender(<Owner clicks={clicks} data={[{ rssi: "20" }, { rssi: "5" }]} />);
    expect(marked()).toEqual(["20"]);
    rerender(<Owner clicks={clicks} data={[{ rssi: "5" }]} />);
    expect(marked()).toEqual([]);
    expect(screen.getByRole("table").classList.contains("selectable")).toBe(true);
  });

  it("reports clicks without marking when not selectable", () => {
    const onRowClick = vi.fn();
    render(<DataTable columns={columns} data={[{ rssi: "1" }, { rssi: "2" }]} onRowClick={onRowClick} />);
    fireEvent.click(bodyRows()[0] as HTMLElement);
    expect(onRowClick).toHaveBeenCalledWith({ rssi: "1" });
    expect(marked()).toEqual([]);
    expect(screen.getByRole("table").classList.contains("selectable")).toBe(false);
  });

  it("adds the owner's row class to its own", () => {
    render(
      <DataTable
        columns={columns}
        data={[{ rssi: "1" }, { rssi: "2" }]}
        selection={{ keyOf: (row) => row.rssi, selectedKey: "2" }}
        rowClass={(row) => (row.rssi === "2" ? "flagged" : undefined)}
      />,
    );
    expect(bodyRows().map((row) => row.className)).toEqual(["data-row", "data-row selected flagged"]);
  });
});

describe("DataTable cells", () => {
  it("copies a cell's value on double-click, never the rendered output, and empty text when missing", () => {
    const writeText = vi.spyOn(navigator.clipboard, "writeText").mockResolvedValue();
    render(
      <DataTable
        columns={columns}
        data={[{ rssi: "-60" }] as TableRow[]}
        renderCell={(key, row) => <b>{`[${String(row[key] ?? "none")}]`}</b>}
      />,
    );
    const cells = bodyRows()[0]?.querySelectorAll("td") ?? [];
    expect(cells[0]?.textContent).toBe("[-60]");
    expect(cells[0]?.getAttribute("title")).toBe("Double-click to copy");
    fireEvent.dblClick(cells[0] as HTMLElement);
    fireEvent.dblClick(cells[1] as HTMLElement);
    expect(writeText.mock.calls).toEqual([["-60"], [""]]);
  });

  it("shows one row spanning every column with the empty message", () => {
    const { rerender } = render(<DataTable columns={columns} data={[]} />);
    const cells = bodyRows()[0]?.querySelectorAll("td");
    expect(bodyRows()).toHaveLength(1);
    expect(cells).toHaveLength(1);
    expect(cells?.[0]?.colSpan).toBe(2);
    expect(cells?.[0]?.textContent).toBe("No data");
    rerender(<DataTable columns={columns} data={[]} emptyMessage="Nothing here" />);
    expect(bodyRows()[0]?.textContent).toBe("Nothing here");
  });

  it("shows markup in values as text", () => {
    render(<DataTable columns={columns} data={[{ name: "<img src=x onerror=alert(1)>" }]} />);
    expect(column(1)).toEqual(["<img src=x onerror=alert(1)>"]);
    expect(document.querySelector("img")).toBeNull();
  });
});

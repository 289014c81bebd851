import { describe, expect, it } from "vitest";
import { DeviceEntries, type DeviceEntry } from "./deviceEntries";
import { sortRows } from "../lib/naturalSort";
import type { BleDevice } from "../core/records";
import { cellText } from "../lib/DataTable";
import { DeviceSorter } from "./DeviceTable";

// Names and addresses as a crowd gives them, with texts the collation finds equal ("Tile 2A" and "Tile 002A") and
// devices without a name or an address.
function crowd(count: number, offset = 0): BleDevice[] {
  const names = ["Tile", "Galaxy Buds2", "", "tile", "Éclair", "eclair", "WH-1000XM4"];
  return Array.from({ length: count }, (_, i) => {
    const n = i + offset;
    const suffix =
      n % 3 === 0
        ? ""
        : ` ${(n % 40)
            .toString(16)
            .toUpperCase()
            .padStart(n % 2 ? 4 : 2, "0")}`;
    const name = names[n % names.length] ?? "";
    return {
      id: `dev-${n}`,
      name: name === "" ? "" : name + suffix,
      rssi: -40 - (n % 50),
      address: n % 11 === 0 ? "" : `C0:C0:00:00:${(n % 256).toString(16).padStart(2, "0")}:${(n >> 8) % 10}0`,
      connected: n % 17 === 0,
    };
  });
}

const idOf = (entry: DeviceEntry) => entry.device.id;

describe("DeviceSorter", () => {
  // Each step lists devices and prepares the sorter some number of times before it sorts, as polls do.
  it.each([
    ["never prepared", [[crowd(120), 0]]],
    ["prepared once, part of the way", [[crowd(800), 1]]],
    ["prepared all the way", [[crowd(800), 10]]],
    [
      "prepared for a list some of whose devices left and others came",
      [
        [crowd(600), 3],
        [[...crowd(300, 300), ...crowd(200, 900)], 1],
        [crowd(50, 2000), 1],
      ],
    ],
  ] as [string, [BleDevice[], number][]][])("sorts every column as sortRows does, %s", (_, steps) => {
    const book = new DeviceEntries();
    const sorter = new DeviceSorter();
    for (const [devices, preparations] of steps) {
      const entries = book.update(devices);
      for (let i = 0; i < preparations; i++) sorter.prepare(entries, book.version);
      for (const key of ["name", "address", "rssi", "status"]) {
        for (const direction of ["asc", "desc"] as const) {
          const expected = sortRows(entries, (entry: DeviceEntry) => cellText(entry.row, key), direction);
          const sorted = sorter.sort(entries, { key, direction }, book.version);
          expect(sorted.map(idOf), `${key} ${direction}`).toEqual(expected.map(idOf));
        }
      }
    }
  });
});

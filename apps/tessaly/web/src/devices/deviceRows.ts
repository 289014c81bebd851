import type { ColumnSpec } from "../lib/DataTable";
import type { BleDevice } from "../core/records";

/** One row of the device table, derived afresh from each device. */
export interface DeviceRow {
  [key: string]: unknown;
  rssi: string;
  name: string;
  address: string;
  status: string;
  _device: BleDevice;
}

export const deviceColumns: readonly ColumnSpec[] = [
  { key: "rssi", label: "RSSI", width: "60px" },
  { key: "name", label: "Name", width: "180px" },
  { key: "address", label: "Address" },
  { key: "status", label: "Status", width: "70px" },
];

/** The text one column of a device's row shows; "" for a key that is no column. */
export function deviceText(device: BleDevice, key: string): string {
  switch (key) {
    case "rssi":
      return String(device.rssi);
    case "name":
      return device.name === "" ? "(unknown)" : device.name;
    case "address":
      return device.address === "" ? device.id.slice(0, 17) : device.address;
    case "status":
      return device.connected ? "\u25CF" : "\u25CB";
    default:
      return "";
  }
}

export function deviceRow(device: BleDevice): DeviceRow {
  return {
    rssi: deviceText(device, "rssi"),
    name: deviceText(device, "name"),
    address: deviceText(device, "address"),
    status: deviceText(device, "status"),
    _device: device,
  };
}

/** "3 devices found", "1 device found". */
export function deviceCountText(count: number): string {
  return `${count} device${count === 1 ? "" : "s"} found`;
}

import type { BleDeviceSummary } from "./advertising";
import { type FilterableDevice, lastSeenOf, matchKeyOf, sameWords } from "./deviceFilter";
import { type DeviceRow, deviceRow } from "./deviceRows";
import type { BleDevice } from "./records";

/**
 * A device as the table and the filter see it, kept across polls and refreshed in place: a poll of thousands of
 * devices whose RSSI moved allocates nothing here. Its filter key is worked out once per device and kept while its
 * words stay, so the first keystroke in the filter finds every key ready; its row texts are worked out when a row or
 * a sort first needs them.
 */
export class DeviceEntry implements FilterableDevice {
  private current: BleDevice | BleDeviceSummary;
  private seen: number | null | undefined;
  private key: string;
  private texts: DeviceRow | undefined;

  constructor(device: BleDevice | BleDeviceSummary) {
    this.current = device;
    this.seen = lastSeenOf(device);
    this.key = matchKeyOf(device);
  }

  /** Takes the device's newer record. */
  refresh(device: BleDevice | BleDeviceSummary): void {
    if (device === this.current) return;
    if (!sameWords(this.current, device)) this.key = matchKeyOf(device);
    this.current = device;
    this.seen = lastSeenOf(device);
    this.texts = undefined;
  }

  get device(): BleDevice | BleDeviceSummary {
    return this.current;
  }

  get lastSeen(): number | null | undefined {
    return this.seen;
  }

  get matchKey(): string {
    return this.key;
  }

  get row(): DeviceRow {
    this.texts ??= deviceRow(this.current);
    return this.texts;
  }
}

/** The entries of successive device lists, one per device id for as long as the device is listed. */
export class DeviceEntries {
  private readonly byId = new Map<string, DeviceEntry>();

  update(devices: readonly BleDevice[]): DeviceEntry[] {
    const entries = devices.map((device) => {
      let entry = this.byId.get(device.id);
      if (entry) entry.refresh(device);
      else {
        entry = new DeviceEntry(device);
        this.byId.set(device.id, entry);
      }
      return entry;
    });
    // Devices that left: ids are unique, so more entries than devices means some are gone. In a crowd some leave
    // every second; sweeping once a quarter of the entries are gone keeps that from costing every poll.
    if (this.byId.size > devices.length * 1.25 + 16) {
      const listed = new Set(devices.map((device) => device.id));
      for (const id of this.byId.keys()) if (!listed.has(id)) this.byId.delete(id);
    }
    return entries;
  }
}

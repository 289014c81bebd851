import type { BleDeviceSummary } from "./advertising";
import { type FilterableDevice, lastSeenOf, matchKeyOf, sameWords } from "./deviceFilter";
import { type DeviceRow, deviceRow } from "./deviceRows";
import type { BleDevice } from "./records";

/**
 * A device as the table and the filter see it. Its filter key is worked out once per device and kept while its words
 * stay (a poll of thousands of devices whose RSSI moved builds no strings for it), so the first keystroke in the
 * filter finds every key ready; its row texts are worked out when a row or a sort first needs them.
 */
export class DeviceEntry implements FilterableDevice {
  readonly lastSeen: number | null | undefined;
  private readonly key: string;
  private texts: DeviceRow | undefined;

  /** `before` is the same device's previous entry: its filter key is kept when the words did not change. */
  constructor(
    readonly device: BleDevice | BleDeviceSummary,
    before?: DeviceEntry,
  ) {
    this.lastSeen = lastSeenOf(device);
    this.key = before !== undefined && sameWords(before.device, device) ? before.key : matchKeyOf(device);
  }

  get matchKey(): string {
    return this.key;
  }

  get row(): DeviceRow {
    this.texts ??= deviceRow(this.device);
    return this.texts;
  }
}

/** The entries of successive device lists: a device whose record object did not change keeps its entry. */
export class DeviceEntries {
  private readonly byId = new Map<string, DeviceEntry>();

  update(devices: readonly BleDevice[]): DeviceEntry[] {
    const entries = devices.map((device) => {
      const before = this.byId.get(device.id);
      if (before?.device === device) return before;
      const entry = new DeviceEntry(device, before);
      this.byId.set(device.id, entry);
      return entry;
    });
    // Devices that left: the ids are unique, so more entries than devices means some are gone.
    if (this.byId.size > devices.length) {
      const listed = new Set(devices.map((device) => device.id));
      for (const id of this.byId.keys()) if (!listed.has(id)) this.byId.delete(id);
    }
    return entries;
  }
}

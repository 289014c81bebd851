import type { BleDeviceSummary } from "./advertising";
import { type FilterableDevice, lastSeenOf, matchCharsOf, matchKeyOf, sameWords } from "./deviceFilter";
import { type DeviceRow, deviceRow, deviceText } from "./deviceRows";
import type { BleDevice } from "../core/records";

/**
 * A device as the table and the filter see it, kept across polls and refreshed in place: a poll of thousands of
 * devices whose RSSI moved allocates nothing here. Its filter key is worked out once per device and kept while its
 * words stay: between frames after the device is first listed (DeviceEntries.prepareKeys), so that neither the
 * crowd's first listing nor the first keystroke in the filter works out thousands of keys at once, or else when the
 * filter first asks for it. Its row texts are worked out when a row or a sort first needs them.
 */
export class DeviceEntry implements FilterableDevice {
  private current: BleDevice | BleDeviceSummary;
  private rssi: number;
  private seen: number | null | undefined;
  private key: string | undefined;
  private chars = 0;
  private texts: DeviceRow | undefined;

  constructor(device: BleDevice | BleDeviceSummary) {
    this.current = device;
    this.rssi = device.rssi;
    this.seen = lastSeenOf(device);
  }

  /**
   * Takes the device's newer record, or notices that the listing moved its signal in place. Answers whether any row
   * text but the RSSI may have changed.
   */
  refresh(device: BleDevice | BleDeviceSummary): boolean {
    if (device === this.current) {
      this.seen = lastSeenOf(device);
      if (this.texts !== undefined && this.rssi !== device.rssi) this.texts.rssi = String(device.rssi);
      this.rssi = device.rssi;
      return false;
    }
    if (this.key !== undefined && !sameWords(this.current, device)) this.key = undefined;
    const before = this.current;
    this.current = device;
    this.rssi = device.rssi;
    this.seen = lastSeenOf(device);
    this.texts = undefined;
    return before.name !== device.name || before.address !== device.address || before.connected !== device.connected;
  }

  get device(): BleDevice | BleDeviceSummary {
    return this.current;
  }

  get lastSeen(): number | null | undefined {
    return this.seen;
  }

  get matchKey(): string {
    return this.key ?? this.prepareKey();
  }

  get matchChars(): number {
    if (this.key === undefined) this.prepareKey();
    return this.chars;
  }

  /** Whether the filter key is worked out. */
  get keyReady(): boolean {
    return this.key !== undefined;
  }

  prepareKey(): string {
    const key = matchKeyOf(this.current);
    this.key = key;
    this.chars = matchCharsOf(key);
    return key;
  }

  get row(): DeviceRow {
    this.texts ??= deviceRow(this.current);
    return this.texts;
  }

  /** One column's text, without making the whole row for it: a sort of thousands asks for one column of each. */
  text(key: string): string {
    return deviceText(this.current, key);
  }
}

/** How many filter keys one turn of the page's loop works out: a millisecond or two's work. */
const kKeysPerSlice = 1000;

const defaultLater = (step: () => void) => {
  setTimeout(step, 0);
};

/** The entries of successive device lists, one per device id for as long as the device is listed. */
export class DeviceEntries {
  private readonly byId = new Map<string, DeviceEntry>();
  private last: readonly DeviceEntry[] = [];
  private textsVersion = 0;

  /**
   * Counts the updates that changed which devices are listed, their order, or a row text but the RSSI: while it
   * stays, an order by any other column stays too.
   */
  get version(): number {
    return this.textsVersion;
  }

  /**
   * Works out the filter keys of `entries` that lack one, kKeysPerSlice in each turn of the page's loop that
   * `later` gives, until all are ready or the returned function is called.
   */
  prepareKeys(entries: readonly DeviceEntry[], later: (step: () => void) => void = defaultLater): () => void {
    let stopped = false;
    let next = 0;
    const step = () => {
      if (stopped) return;
      let prepared = 0;
      while (next < entries.length && prepared < kKeysPerSlice) {
        const entry = entries[next++] as DeviceEntry;
        if (entry.keyReady) continue;
        entry.prepareKey();
        prepared++;
      }
      if (next < entries.length) later(step);
    };
    step();
    return () => {
      stopped = true;
    };
  }

  update(devices: readonly BleDevice[]): DeviceEntry[] {
    const last = this.last;
    let same = devices.length === last.length;
    const entries = devices.map((device, index) => {
      let entry = this.byId.get(device.id);
      if (entry) {
        if (entry.refresh(device)) same = false;
      } else {
        entry = new DeviceEntry(device);
        this.byId.set(device.id, entry);
      }
      if (same && last[index] !== entry) same = false;
      return entry;
    });
    if (!same) this.textsVersion++;
    this.last = entries;
    // Devices that left: ids are unique, so more entries than devices means some are gone. In a crowd some leave
    // every second; sweeping once a quarter of the entries are gone keeps that from costing every poll.
    if (this.byId.size > devices.length * 1.25 + 16) {
      const listed = new Set(devices.map((device) => device.id));
      for (const id of this.byId.keys()) if (!listed.has(id)) this.byId.delete(id);
    }
    return entries;
  }
}

import type { BleDeviceListing, BleDeviceSummary } from "./advertising";

/**
 * The devices as the incremental listing has described them so far. A complete listing replaces everything in its
 * order; a partial one replaces the devices it carries where they stand, appends new ones and drops the removed.
 * Devices that did not change keep their objects, so whatever was derived from them can be kept too; a device whose
 * signal alone moved keeps its object too, with its RSSI and last_seen updated in place.
 */
export class DeviceBook {
  private version = 0;
  private readonly byId = new Map<string, BleDeviceSummary>();
  private listed: readonly BleDeviceSummary[] = [];

  /** The version to ask for changes since. */
  since(): number {
    return this.version;
  }

  /**
   * Applies one answer; an answer older than one applied before (overlapping polls) changes nothing. `changed` are
   * the devices it carried whole, `signalled` those whose signal it moved.
   */
  apply(listing: BleDeviceListing): {
    changed: readonly BleDeviceSummary[];
    signalled: readonly BleDeviceSummary[];
  } {
    if (listing.version < this.version) return { changed: [], signalled: [] };
    this.version = listing.version;
    if (listing.complete) this.byId.clear();
    for (const id of listing.removed) this.byId.delete(id);
    for (const summary of listing.devices) this.byId.set(summary.id, summary);
    const signalled: BleDeviceSummary[] = [];
    for (const [id, rssi, lastSeen] of listing.signal) {
      const summary = this.byId.get(id);
      if (summary === undefined) continue;
      summary.rssi = rssi;
      summary.last_seen = lastSeen;
      signalled.push(summary);
    }
    if (listing.complete || listing.devices.length > 0 || listing.removed.length > 0) {
      this.listed = [...this.byId.values()];
    } else if (signalled.length > 0) {
      // The same devices in the same order, as a new list, so that what is derived from it is derived again.
      this.listed = this.listed.slice();
    }
    return { changed: listing.devices, signalled };
  }

  devices(): readonly BleDeviceSummary[] {
    return this.listed;
  }
}

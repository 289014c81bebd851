import type { BleDeviceListing, BleDeviceSummary } from "./advertising";

/**
 * The devices as the incremental listing has described them so far. A complete listing replaces everything in its
 * order; a partial one replaces the devices it carries where they stand, appends new ones and drops the removed.
 * Devices that did not change keep their objects, so whatever was derived from them can be kept too.
 */
export class DeviceBook {
  private version = 0;
  private readonly byId = new Map<string, BleDeviceSummary>();
  private listed: readonly BleDeviceSummary[] = [];

  /** The version to ask for changes since. */
  since(): number {
    return this.version;
  }

  /** Applies one answer; an answer older than one applied before (overlapping polls) changes nothing. */
  apply(listing: BleDeviceListing): { changed: readonly BleDeviceSummary[] } {
    if (listing.version < this.version) return { changed: [] };
    this.version = listing.version;
    if (listing.complete) this.byId.clear();
    for (const id of listing.removed) this.byId.delete(id);
    for (const summary of listing.devices) this.byId.set(summary.id, summary);
    if (listing.complete || listing.devices.length > 0 || listing.removed.length > 0) {
      this.listed = [...this.byId.values()];
    }
    return { changed: listing.devices };
  }

  devices(): readonly BleDeviceSummary[] {
    return this.listed;
  }
}

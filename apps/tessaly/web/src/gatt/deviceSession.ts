import type { BleDescriptor, WriteType } from "../core/bridge";
import type { WriteFormat } from "./writeFormats";
import { LiveValues } from "./liveValues";
import type { BleDevice, BleService, PairingState } from "../core/records";

/** What the device pane shows of one connected device; the shown device's fields are the inspector state's. */
export interface DeviceFields {
  services: readonly BleService[];
  /** The device's descriptors by characteristic UUID, in the central's order. */
  descriptors: Readonly<Record<string, readonly BleDescriptor[]>>;
  /**
   * Descriptor values read so far, by characteristic UUID and then descriptor UUID; a characteristic's values are a
   * new object whenever one arrives (`descriptorMeaning` keeps what they mean by object).
   */
  descriptorValues: Readonly<Record<string, Readonly<Record<string, string>>>>;
  /** The connection's ATT MTU, when the central knows it. */
  mtu: number | null;
  /** The link dropped by itself: the services stay, greyed, until Reconnect or Disconnect. */
  linkLost: boolean;
  writeFormats: Readonly<Record<string, WriteFormat>>;
  /** The kind of write the user chose for a characteristic that offers both. */
  writeTypes: Readonly<Record<string, WriteType>>;
  /** Paired, Bonded and Trusted as last read; null before the first answer or when it cannot be read. */
  pairing: PairingState | null;
  /** Why the last Pair or Forget of the pairing panel failed, until the next one. */
  pairingFailure: string | null;
}

export const kNoDeviceFields: DeviceFields = {
  services: [],
  descriptors: {},
  descriptorValues: {},
  mtu: null,
  linkLost: false,
  writeFormats: {},
  writeTypes: {},
  pairing: null,
  pairingFailure: null,
};

/** How the log, the strip and the narrow pane name a device: its name, or its id when it has none. */
export function displayName(device: BleDevice): string {
  return device.name === "" ? device.id : device.name;
}

/** A connected device in the strip of connected devices. */
export interface ConnectedDevice {
  device: BleDevice;
  linkLost: boolean;
}

/**
 * One connected device as the page keeps it while another may be shown: its fields, the values that arrive for its
 * characteristics, and what was subscribed when its link dropped.
 */
export class DeviceSession {
  fields: DeviceFields = kNoDeviceFields;
  readonly live = new LiveValues();
  /** What was subscribed when the link dropped: Reconnect subscribes to it again. */
  lostSubscriptions: string[] = [];

  constructor(readonly device: BleDevice) {}

  get id(): string {
    return this.device.id;
  }

  change(change: Partial<DeviceFields>): void {
    this.fields = { ...this.fields, ...change };
  }
}

import type { WriteType } from "../core/bridge";
import type { BleDevice, PairingState } from "../core/records";
import type { GattService } from "./attributes";
import { LiveValues } from "./liveValues";
import type { WriteFormat } from "./writeFormats";

/**
 * What the device pane shows of one connected device; the shown device's fields are the inspector state's. A
 * characteristic's own things are kept by its value handle, a descriptor's by its handle: two instances of one UUID
 * each keep theirs.
 */
export interface DeviceFields {
  /** The attribute tree in handle order, each characteristic with its descriptors. */
  services: readonly GattService[];
  /** A discovery is on its way; once it answered or failed, an empty tree says no services were discovered. */
  discovering: boolean;
  /**
   * Descriptor values read so far, by characteristic value handle and then descriptor handle; a characteristic's
   * values are a new object whenever one arrives (`descriptorMeaning` keeps what they mean by object).
   */
  descriptorValues: Readonly<Record<number, Readonly<Record<number, string>>>>;
  /** Why the last read of a characteristic failed, by value handle, until it is read again. */
  readFailures: Readonly<Record<number, string>>;
  /** The connection's ATT MTU, when the central knows it. */
  mtu: number | null;
  /** The link dropped by itself: the services stay, greyed, until Reconnect or Disconnect. */
  linkLost: boolean;
  writeFormats: Readonly<Record<number, WriteFormat>>;
  /** The kind of write the user chose for a characteristic that offers both. */
  writeTypes: Readonly<Record<number, WriteType>>;
  /** Paired, Bonded and Trusted as last read; null before the first answer or when it cannot be read. */
  pairing: PairingState | null;
  /** Why the last Pair or Forget of the pairing panel failed, until the next one. */
  pairingFailure: string | null;
}

export const kNoDeviceFields: DeviceFields = {
  services: [],
  discovering: false,
  descriptorValues: {},
  readFailures: {},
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
  /** The value handles subscribed when the link dropped: Reconnect subscribes to them again. */
  lostSubscriptions: number[] = [];

  constructor(readonly device: BleDevice) {}

  get id(): string {
    return this.device.id;
  }

  change(change: Partial<DeviceFields>): void {
    this.fields = { ...this.fields, ...change };
  }
}

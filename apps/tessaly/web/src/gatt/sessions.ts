import type { BleDevice } from "../core/records";
import type { Slice } from "../core/store";
import { type ConnectedDevice, type DeviceFields, DeviceSession, kNoDeviceFields } from "./deviceSession";
import type { CharacteristicLive } from "./liveValues";
import type { PlotSeries } from "./plotSeries";

/** What the device pane and the strip of connected devices show. */
export interface SessionsState extends DeviceFields {
  /** The device the device pane shows; the device fields are its own. */
  selected: BleDevice | null;
  /** Every connected device, in the order they were connected; the selected one among them. */
  connected: readonly ConnectedDevice[];
  /** Last values, subscriptions and notification counts of the selected device, by value handle. */
  live: Readonly<Record<number, CharacteristicLive>>;
  plots: ReadonlyMap<number, PlotSeries>;
}

const kNoLive: Readonly<Record<number, CharacteristicLive>> = {};
const kNoPlots: ReadonlyMap<number, PlotSeries> = new Map();

export const kNoSessions: SessionsState = {
  ...kNoDeviceFields,
  selected: null,
  connected: [],
  live: kNoLive,
  plots: kNoPlots,
};

/** The devices connected at once, each with its session, and the one the pane shows. */
export class Sessions {
  /** In the order they were connected. */
  private readonly byId = new Map<string, DeviceSession>();
  private readonly anotherShown: (() => void)[] = [];

  constructor(private readonly slice: Slice<SessionsState>) {
    slice.paint(() => {
      const live = this.shown()?.live;
      return { live: live?.snapshot() ?? kNoLive, plots: live?.plotted() ?? kNoPlots };
    });
  }

  get(id: string): DeviceSession | undefined {
    return this.byId.get(id);
  }

  all(): Iterable<DeviceSession> {
    return this.byId.values();
  }

  /** Whether the session is still its device's: it was not closed meanwhile. */
  isOpen(session: DeviceSession): boolean {
    return this.byId.get(session.id) === session;
  }

  /** The session of a device that just connected; a device connected before keeps its own. */
  open(device: BleDevice): DeviceSession {
    let session = this.byId.get(device.id);
    if (session === undefined) {
      session = new DeviceSession({ ...device, connected: true });
      this.byId.set(device.id, session);
    }
    return session;
  }

  /** Ends a device's session; when the pane showed it, it shows the device connected before, if any. */
  close(session: DeviceSession): void {
    this.byId.delete(session.id);
    if (this.shown() === undefined) this.show([...this.byId.values()].at(-1));
    else this.slice.set({ connected: this.connectedDevices() });
  }

  /** The device the pane shows. */
  shown(): DeviceSession | undefined {
    const id = this.slice.get().selected?.id;
    return id === undefined ? undefined : this.byId.get(id);
  }

  /** Shows a connected device's fields in the pane, or none. */
  show(session: DeviceSession | undefined): void {
    const another = session?.id !== this.slice.get().selected?.id;
    this.slice.set({
      ...(session?.fields ?? kNoDeviceFields),
      selected: session?.device ?? null,
      connected: this.connectedDevices(),
    });
    if (another) for (const listener of this.anotherShown) listener();
  }

  /** Calls `listener` whenever the pane starts showing another device, or none. */
  whenAnotherShown(listener: () => void): void {
    this.anotherShown.push(listener);
  }

  /** Changes a connected device's fields, and the pane's when it shows that device. */
  change(session: DeviceSession, change: Partial<DeviceFields>): void {
    session.change(change);
    if (session === this.shown()) this.slice.set(change);
    if (change.linkLost !== undefined) this.slice.set({ connected: this.connectedDevices() });
  }

  /** A session's live values changed: the next frame shows them. */
  changed(): void {
    this.slice.changed();
  }

  private connectedDevices(): ConnectedDevice[] {
    return [...this.byId.values()].map(({ device, fields }) => ({ device, linkLost: fields.linkLost }));
  }
}

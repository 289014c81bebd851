import { errorText } from "../core/bridge";
import type { Core, EventOf } from "../core/core";
import type { Slice } from "../core/store";
import type { BleDevice } from "../core/records";
import { hexToBytes } from "../lib/bytes";
import { type GattCharacteristic, type GattDescriptor, type GattService, firstWithUuid } from "./attributes";
import { descriptorMeaning } from "./descriptorMeaning";
import { kClientConfiguration, kPresentationFormat, kUserDescription } from "./descriptorUuids";
import { type DeviceSession, displayName } from "./deviceSession";
import type { Sessions, SessionsState } from "./sessions";
import { type UuidNames, withUserName } from "./uuidNames";
import { decodeValue } from "./valueDecoders";
import type { WriteController, WritesState } from "./writeController";

/** The names shown beside UUIDs: the shipped table's and the user's own. */
export interface NamesState {
  names: UuidNames;
}

/** Everything the device pane shows. */
export type GattState = SessionsState & WritesState & NamesState;

/** What a log entry about one characteristic instance carries beside its message. */
function about(session: DeviceSession, characteristic: GattCharacteristic) {
  return { device: session.id, uuid: characteristic.uuid, handle: characteristic.value_handle };
}

/**
 * The GATT sessions of the connected devices: connecting and discovering, reads, notifications and their live values
 * and charts, descriptors, lost links and reconnecting, and the names given to UUIDs. Every characteristic and
 * descriptor is addressed by its handle, so each instance of a UUID the device holds more than once is its own.
 */
export class GattController {
  private readonly connectedListeners: ((session: DeviceSession) => void)[] = [];

  constructor(
    private readonly core: Core,
    private readonly sessions: Sessions,
    private readonly writes: WriteController,
    private readonly names: Slice<NamesState>,
  ) {
    core.on("attribute_notify", (event) => this.notified(event, event.handle));
    // A subscription by UUID (made elsewhere, or before the page moved to handles) names the first instance.
    core.on("characteristic_notify", (event) => this.notified(event, undefined));
    core.on("connection_lost", (event) => this.connectionLost(event.id, event.name));
    core.on("services_discovered", (event) => this.databaseChanged(event));
  }

  /** Asks for the names of UUIDs; without an answer none are shown. */
  start(): void {
    this.core.bridge.invoke("get_uuid_names").then(
      (names) => this.names.set({ names }),
      () => undefined,
    );
  }

  /** Calls `listener` with a device's session each time a Connect succeeds, before its services are discovered. */
  whenConnected(listener: (session: DeviceSession) => void): void {
    this.connectedListeners.push(listener);
  }

  /**
   * Connects and shows the device; the devices connected before stay connected, in the strip. A failed discovery after
   * a successful connect leaves the device shown, with the services it had.
   */
  connect(device: BleDevice): Promise<void> {
    return this.core.run("Connect", { device: device.id }, async () => {
      await this.core.bridge.invoke("connect_device", { id: device.id });
      const session = this.sessions.open(device);
      this.sessions.change(session, { linkLost: false });
      this.sessions.show(session);
      this.core.log("info", `Connected to ${displayName(device)}`, { device: device.id, kind: "connect" });
      for (const listener of this.connectedListeners) listener(session);
      // The tree comes with every descriptor, so the rows are drawn once with their descriptor lists: a list drawn
      // later would push the rows under it down, away from a pointer aimed at one of them.
      const services = await this.discover(session);
      if (services !== undefined) void this.learnAbout(session);
    });
  }

  /** The strip of connected devices: shows another connected device, as it was left. */
  showDevice(id: string): void {
    const session = this.sessions.get(id);
    if (session !== undefined && session !== this.sessions.shown()) this.sessions.show(session);
  }

  /**
   * Disconnects a connected device, the shown one unless another is named; the pane then shows the device connected
   * before it, if any.
   */
  async disconnect(id: string | undefined = this.sessions.shown()?.id): Promise<void> {
    const session = id === undefined ? undefined : this.sessions.get(id);
    if (!session) return;
    if (session.fields.linkLost) {
      // The link is already gone: only the page still holds the device.
      this.closeSession(session);
      return;
    }
    return this.core.run("Disconnect", { device: session.id }, async () => {
      await this.core.bridge.invoke("disconnect_device", { id: session.id });
      this.closeSession(session);
    });
  }

  /**
   * The device is gone from the adapter (forgotten): its session ends without asking the back end, which has nothing
   * left to disconnect.
   */
  forgotten(session: DeviceSession): void {
    if (this.sessions.isOpen(session)) this.sessions.close(session);
  }

  /** After a lost link: connects again, discovers the services again and subscribes to what was subscribed. */
  async reconnect(): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    const { device } = session;
    return this.core.run("Reconnect", { device: device.id }, async () => {
      await this.core.bridge.invoke("connect_device", { id: device.id });
      this.sessions.change(session, { linkLost: false });
      this.core.log("info", `Connected to ${displayName(device)}`, { device: device.id, kind: "reconnect" });
      await this.discover(session);
      const resubscribe = session.lostSubscriptions;
      session.lostSubscriptions = [];
      for (const handle of resubscribe) {
        const characteristic = this.characteristicAt(session, handle);
        if (characteristic !== undefined) await this.subscribeOn(session, characteristic);
      }
      void this.refreshLinkInfo(session);
    });
  }

  /**
   * "Refresh services": the shown device's tree read from the device itself, past bluetoothd's cache of it, then
   * discovered again. Its subscriptions end with it; those whose characteristics are still there are taken up again.
   */
  async refreshServices(): Promise<void> {
    const session = this.sessions.shown();
    if (!session || session.fields.linkLost) return;
    return this.core.run("Refresh services", async () => {
      const subscribed = this.endSubscriptions(session);
      await this.core.bridge.invoke("refresh_services", { id: session.id });
      this.core.log("info", `Services refreshed: ${displayName(session.device)}`, { device: session.id });
      await this.showTree(session, subscribed);
    });
  }

  /** "Reconnect" beside an error: a lost link is reconnected, a link that still stands connected again. */
  connectAgain(): void {
    const session = this.sessions.shown();
    if (session) void (session.fields.linkLost ? this.reconnect() : this.connect(session.device));
  }

  async read(characteristic: GattCharacteristic): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    const handle = characteristic.value_handle;
    return this.core.run("Read", about(session, characteristic), async () => {
      try {
        const value = await this.core.bridge.invoke("read_attribute", { deviceId: session.id, handle });
        this.writes.makeTarget(characteristic);
        this.setReadFailure(session, handle, undefined);
        this.valueArrived(session, characteristic, value, false);
        this.core.log("rx", `Read ${characteristic.uuid}: ${value}`, { ...about(session, characteristic), value });
      } catch (reason) {
        this.setReadFailure(session, handle, reason);
        throw reason;
      }
    });
  }

  async subscribeTo(characteristic: GattCharacteristic): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    return this.core.run("Subscribe", about(session, characteristic), async () => {
      await this.subscribeOn(session, characteristic);
      void this.refreshLinkInfo(session);
    });
  }

  /** "Stop": ends that characteristic's notifications; the device's other subscriptions go on. */
  async unsubscribeFrom(characteristic: GattCharacteristic): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    return this.core.run("Unsubscribe", about(session, characteristic), async () => {
      await this.core.bridge.invoke("unsubscribe_attribute", {
        deviceId: session.id,
        handle: characteristic.value_handle,
      });
      session.live.setSubscribed(characteristic.value_handle, false, this.core.now());
      this.core.log(
        "info",
        `Unsubscribed from notifications on ${characteristic.uuid}`,
        about(session, characteristic),
      );
      void this.rereadConfiguration(session, characteristic);
    });
  }

  togglePlot(characteristic: GattCharacteristic): void {
    this.sessions.shown()?.live.togglePlot(characteristic.value_handle);
    this.sessions.changed();
  }

  /** A descriptor's "Read" button. */
  async readDescriptor(characteristic: GattCharacteristic, descriptor: GattDescriptor): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    const detail = { device: session.id, uuid: descriptor.uuid, handle: descriptor.handle };
    return this.core.run("Read descriptor", detail, async () => {
      const value = await this.core.bridge.invoke("read_descriptor_at", {
        deviceId: session.id,
        handle: descriptor.handle,
      });
      this.descriptorRead(session, characteristic, descriptor, value);
      this.core.log("rx", `Read descriptor ${descriptor.uuid} of ${characteristic.uuid}: ${value}`, {
        ...detail,
        value,
      });
    });
  }

  /** Gives a UUID the user's own name; a blank name removes it. */
  async nameUuid(uuid: string, name: string): Promise<void> {
    return this.core.run("Naming", async () => {
      await this.core.bridge.invoke("set_uuid_name", { uuid, name });
      this.names.set({ names: withUserName(this.names.get().names, uuid, name) });
    });
  }

  /** A rate whose notifications stopped falls to zero by the next poll. */
  tick(now: number): void {
    for (const session of this.sessions.all()) if (session.live.tick(now)) this.sessions.changed();
  }

  /** Discovers the device's attribute tree; undefined when the session ended meanwhile. */
  private async discover(session: DeviceSession): Promise<readonly GattService[] | undefined> {
    this.sessions.change(session, { discovering: true });
    try {
      const services = await this.core.bridge.invoke("discover_attributes", { id: session.id });
      if (!this.sessions.isOpen(session)) return undefined;
      this.sessions.change(session, { services });
      return services;
    } finally {
      if (this.sessions.isOpen(session)) this.sessions.change(session, { discovering: false });
    }
  }

  /** Subscribes and logs it; the characteristic's notification count starts again from here. */
  private async subscribeOn(session: DeviceSession, characteristic: GattCharacteristic): Promise<void> {
    const handle = characteristic.value_handle;
    await this.core.bridge.invoke("subscribe_attribute", { deviceId: session.id, handle });
    session.live.setSubscribed(handle, true, this.core.now());
    this.core.log("info", `Subscribed to notifications on ${characteristic.uuid}`, about(session, characteristic));
    void this.rereadConfiguration(session, characteristic);
  }

  private closeSession(session: DeviceSession): void {
    this.sessions.close(session);
    this.core.log("info", `Disconnected from ${displayName(session.device)}`, {
      device: session.id,
      kind: "disconnect",
    });
  }

  private characteristicAt(session: DeviceSession, handle: number): GattCharacteristic | undefined {
    for (const service of session.fields.services) {
      for (const characteristic of service.characteristics) {
        if (characteristic.value_handle === handle) return characteristic;
      }
    }
    return undefined;
  }

  /**
   * What discovery does not say: the link's MTU, and the User Description and Presentation Format values that name
   * and decode a characteristic. Quiet: whatever fails here only leaves that detail out.
   */
  private async learnAbout(session: DeviceSession): Promise<void> {
    void this.refreshLinkInfo(session);
    for (const service of session.fields.services) {
      for (const characteristic of service.characteristics) {
        for (const descriptor of characteristic.descriptors) {
          if (descriptor.uuid !== kUserDescription && descriptor.uuid !== kPresentationFormat) continue;
          if (!(await this.readQuietly(session, characteristic, descriptor))) return;
        }
      }
    }
  }

  /**
   * A subscription changes the Client Characteristic Configuration: a value of it shown from before is read again, so
   * the row says what the device now holds.
   */
  private async rereadConfiguration(session: DeviceSession, characteristic: GattCharacteristic): Promise<void> {
    const shown = session.fields.descriptorValues[characteristic.value_handle] ?? {};
    for (const descriptor of characteristic.descriptors) {
      if (descriptor.uuid !== kClientConfiguration || shown[descriptor.handle] === undefined) continue;
      await this.readQuietly(session, characteristic, descriptor);
    }
  }

  /** Reads a descriptor without a word in the log; false when the session ended meanwhile. */
  private async readQuietly(
    session: DeviceSession,
    characteristic: GattCharacteristic,
    descriptor: GattDescriptor,
  ): Promise<boolean> {
    const hex = await this.core.bridge
      .invoke("read_descriptor_at", { deviceId: session.id, handle: descriptor.handle })
      .catch(() => undefined);
    if (!this.sessions.isOpen(session)) return false;
    if (hex !== undefined) this.descriptorRead(session, characteristic, descriptor, hex);
    return true;
  }

  private async refreshLinkInfo(session: DeviceSession): Promise<void> {
    const info = await this.core.bridge.invoke("get_link_info", { id: session.id }).catch(() => undefined);
    if (info && this.sessions.isOpen(session)) this.sessions.change(session, { mtu: info.mtu });
  }

  private setReadFailure(session: DeviceSession, handle: number, reason: unknown): void {
    const { readFailures } = session.fields;
    if (reason === undefined && readFailures[handle] === undefined) return;
    const next = { ...readFailures };
    if (reason === undefined) delete next[handle];
    else next[handle] = errorText(reason);
    this.sessions.change(session, { readFailures: next });
  }

  private descriptorRead(
    session: DeviceSession,
    characteristic: GattCharacteristic,
    descriptor: GattDescriptor,
    hex: string,
  ): void {
    const { descriptorValues } = session.fields;
    const handle = characteristic.value_handle;
    this.sessions.change(session, {
      descriptorValues: { ...descriptorValues, [handle]: { ...descriptorValues[handle], [descriptor.handle]: hex } },
    });
  }

  private valueArrived(session: DeviceSession, characteristic: GattCharacteristic, hex: string, notified: boolean) {
    const handle = characteristic.value_handle;
    // Only a chart needs the number, and the descriptors' meaning only to decode it.
    const bytes = session.live.plotted().has(handle) ? hexToBytes(hex) : undefined;
    const presentation =
      bytes && descriptorMeaning(characteristic.descriptors, session.fields.descriptorValues[handle]).presentation;
    const number = bytes && decodeValue(characteristic.uuid, bytes, presentation)?.number;
    session.live.arrived(handle, hex, this.core.now(), notified, number);
  }

  /**
   * Only notifications are logged of the values that arrive; the back end's recorder has them already, from its own
   * forwarder. One without a handle names the first instance of its UUID, as the back end resolves a UUID.
   */
  private notified(event: Omit<EventOf<"characteristic_notify">, "type">, handle: number | undefined): void {
    const session = this.sessions.get(event.device_id);
    const characteristic =
      session === undefined
        ? undefined
        : handle === undefined
          ? firstWithUuid(session.fields.services, event.char_uuid)
          : this.characteristicAt(session, handle);
    if (session !== undefined && characteristic !== undefined) {
      this.valueArrived(session, characteristic, event.value, true);
    }
    const at = handle ?? characteristic?.value_handle;
    this.core.logReceived("rx", `Notify ${event.char_uuid}: ${event.value}`, {
      device: event.device_id,
      uuid: event.char_uuid,
      value: event.value,
      kind: "notification",
      ...(at !== undefined && { handle: at }),
    });
  }

  /**
   * The device's database changed (its Service Changed reached bluetoothd, or bluetoothd exported the rest of the tree
   * late): the tree is discovered again, and what was subscribed and is still there is subscribed again.
   */
  private databaseChanged(event: EventOf<"services_discovered">): void {
    const session = this.sessions.get(event.device_id);
    if (session === undefined || session.fields.linkLost) return;
    const subscribed = this.endSubscriptions(session);
    this.core.log("info", `Services changed: ${displayName(session.device)}`, { device: session.id });
    void this.core.run("Services changed", () => this.showTree(session, subscribed));
  }

  /** The characteristics subscribed until now, shown as not subscribed any more. */
  private endSubscriptions(session: DeviceSession): GattCharacteristic[] {
    const subscribed = session.live.subscribedHandles();
    for (const handle of subscribed) session.live.setSubscribed(handle, false, this.core.now());
    return subscribed.flatMap((handle) => this.characteristicAt(session, handle) ?? []);
  }

  /**
   * Shows the tree discovered anew and subscribes again to each characteristic of `subscribed` it still holds: the
   * instance of its UUID that comes in the same place among that UUID's instances, as the handles may have moved.
   */
  private async showTree(session: DeviceSession, subscribed: readonly GattCharacteristic[]): Promise<void> {
    const before = session.fields.services;
    const services = await this.discover(session);
    if (services === undefined) return;
    for (const characteristic of subscribed) {
      const instance = instancesOf(before, characteristic.uuid).indexOf(characteristic);
      const again = instancesOf(services, characteristic.uuid)[instance];
      if (again !== undefined) await this.subscribeOn(session, again);
    }
    void this.learnAbout(session);
  }

  private connectionLost(id: string, name: string): void {
    const session = this.sessions.get(id);
    if (session !== undefined) {
      session.lostSubscriptions = session.live.subscribedHandles();
      for (const handle of session.lostSubscriptions) session.live.setSubscribed(handle, false, this.core.now());
      this.sessions.change(session, { linkLost: true, mtu: null });
    }
    const shown = session !== undefined ? displayName(session.device) : name === "" ? id : name;
    this.core.log("error", `Connection lost: ${shown}`, { device: id });
  }
}

/** The characteristics with the UUID, in handle order. */
function instancesOf(services: readonly GattService[], uuid: string): GattCharacteristic[] {
  return services.flatMap((service) =>
    service.characteristics.filter((characteristic) => characteristic.uuid === uuid),
  );
}

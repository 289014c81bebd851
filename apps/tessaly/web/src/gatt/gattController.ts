import type { Core, EventOf } from "../core/core";
import type { BleDescriptor } from "../core/bridge";
import type { BleCharacteristic, BleDevice, BleService } from "../core/records";
import type { Slice } from "../core/store";
import { hexToBytes } from "../lib/bytes";
import { descriptorMeaning } from "./descriptorMeaning";
import { kPresentationFormat, kUserDescription } from "./descriptorUuids";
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

/**
 * The GATT sessions of the connected devices: connecting and discovering, reads, notifications and their live values
 * and charts, descriptors, lost links and reconnecting, and the names given to UUIDs.
 */
export class GattController {
  private readonly connectedListeners: ((session: DeviceSession) => void)[] = [];

  constructor(
    private readonly core: Core,
    private readonly sessions: Sessions,
    private readonly writes: WriteController,
    private readonly names: Slice<NamesState>,
  ) {
    core.on("characteristic_notify", (event) => this.notified(event));
    core.on("attribute_notify", (event) => this.notified(event));
    core.on("connection_lost", (event) => this.connectionLost(event.id, event.name));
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
      const services = await this.core.bridge.invoke("discover_services", { id: device.id });
      // The rows come with their descriptor lists: a list drawn later would push the rows under it down, away from
      // a pointer aimed at one of them.
      const descriptors = await this.descriptorsOf(device.id, services);
      this.sessions.change(session, { services, descriptors });
      void this.learnAbout(session);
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

  /** After a lost link: connects again, discovers the services again and subscribes to what was subscribed. */
  async reconnect(): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    const { device } = session;
    return this.core.run("Reconnect", { device: device.id }, async () => {
      await this.core.bridge.invoke("connect_device", { id: device.id });
      this.sessions.change(session, { linkLost: false });
      this.core.log("info", `Connected to ${displayName(device)}`, { device: device.id, kind: "reconnect" });
      const services = await this.core.bridge.invoke("discover_services", { id: device.id });
      this.sessions.change(session, { services });
      const resubscribe = session.lostSubscriptions;
      session.lostSubscriptions = [];
      for (const charUuid of resubscribe) await this.subscribeOn(session, charUuid);
      void this.refreshLinkInfo(session);
    });
  }

  /** "Reconnect" beside an error: a lost link is reconnected, a link that still stands connected again. */
  connectAgain(): void {
    const session = this.sessions.shown();
    if (session) void (session.fields.linkLost ? this.reconnect() : this.connect(session.device));
  }

  async read(characteristic: BleCharacteristic): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    return this.core.run("Read", { device: session.id, uuid: characteristic.uuid }, async () => {
      const value = await this.core.bridge.invoke("read_characteristic", {
        deviceId: session.id,
        charUuid: characteristic.uuid,
      });
      this.writes.makeTarget(characteristic);
      this.valueArrived(session, characteristic.uuid, value, false);
      this.core.log("rx", `Read ${characteristic.uuid}: ${value}`, {
        device: session.id,
        uuid: characteristic.uuid,
        value,
      });
    });
  }

  async subscribeTo(characteristic: BleCharacteristic): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    return this.core.run("Subscribe", { device: session.id, uuid: characteristic.uuid }, async () => {
      await this.subscribeOn(session, characteristic.uuid);
      void this.refreshLinkInfo(session);
    });
  }

  /** "Stop": ends that characteristic's notifications; the device's other subscriptions go on. */
  async unsubscribeFrom(characteristic: BleCharacteristic): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    return this.core.run("Unsubscribe", { device: session.id, uuid: characteristic.uuid }, async () => {
      await this.core.bridge.invoke("unsubscribe_characteristic", {
        deviceId: session.id,
        charUuid: characteristic.uuid,
      });
      session.live.setSubscribed(characteristic.uuid, false, this.core.now());
      this.core.log("info", `Unsubscribed from notifications on ${characteristic.uuid}`, {
        device: session.id,
        uuid: characteristic.uuid,
      });
    });
  }

  togglePlot(characteristic: BleCharacteristic): void {
    this.sessions.shown()?.live.togglePlot(characteristic.uuid);
    this.sessions.changed();
  }

  /** A descriptor's "Read" button. */
  async readDescriptor(characteristic: BleCharacteristic, descriptor: BleDescriptor): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return;
    return this.core.run("Read descriptor", { device: session.id, uuid: descriptor.uuid }, async () => {
      const value = await this.core.bridge.invoke("read_descriptor", {
        deviceId: session.id,
        charUuid: characteristic.uuid,
        descriptorUuid: descriptor.uuid,
      });
      this.descriptorRead(session, characteristic.uuid, descriptor.uuid, value);
      this.core.log("rx", `Read descriptor ${descriptor.uuid} of ${characteristic.uuid}: ${value}`, {
        device: session.id,
        uuid: descriptor.uuid,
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

  /** Subscribes and logs it; the characteristic's notification count starts again from here. */
  private async subscribeOn(session: DeviceSession, charUuid: string): Promise<void> {
    await this.core.bridge.invoke("subscribe_characteristic", { deviceId: session.id, charUuid });
    session.live.setSubscribed(charUuid, true, this.core.now());
    this.core.log("info", `Subscribed to notifications on ${charUuid}`, { device: session.id, uuid: charUuid });
  }

  private closeSession(session: DeviceSession): void {
    this.sessions.close(session);
    this.core.log("info", `Disconnected from ${displayName(session.device)}`, {
      device: session.id,
      kind: "disconnect",
    });
  }

  /** Each characteristic's descriptors as discovery found them (the host answers from what it keeps). */
  private async descriptorsOf(
    deviceId: string,
    services: readonly BleService[],
  ): Promise<Record<string, readonly BleDescriptor[]>> {
    const lists = await Promise.all(
      services
        .flatMap((service) => service.characteristics)
        .map(async ({ uuid: charUuid }) => {
          const list = await this.core.bridge.invoke("get_descriptors", { deviceId, charUuid }).catch(() => []);
          return [charUuid, list] as const;
        }),
    );
    return Object.fromEntries(lists.filter(([, list]) => list.length > 0));
  }

  /**
   * What discovery does not say: the link's MTU, and the User Description and Presentation Format values that name
   * and decode a characteristic. Quiet: whatever fails here only leaves that detail out.
   */
  private async learnAbout(session: DeviceSession): Promise<void> {
    void this.refreshLinkInfo(session);
    const { bridge } = this.core;
    const deviceId = session.id;
    for (const [charUuid, descriptors] of Object.entries(session.fields.descriptors)) {
      for (const { uuid } of descriptors) {
        if (uuid !== kUserDescription && uuid !== kPresentationFormat) continue;
        const hex = await bridge
          .invoke("read_descriptor", { deviceId, charUuid, descriptorUuid: uuid })
          .catch(() => undefined);
        if (!this.sessions.isOpen(session)) return;
        if (hex !== undefined) this.descriptorRead(session, charUuid, uuid, hex);
      }
    }
  }

  private async refreshLinkInfo(session: DeviceSession): Promise<void> {
    const info = await this.core.bridge.invoke("get_link_info", { id: session.id }).catch(() => undefined);
    if (info && this.sessions.isOpen(session)) this.sessions.change(session, { mtu: info.mtu });
  }

  private descriptorRead(session: DeviceSession, charUuid: string, descriptorUuid: string, hex: string): void {
    const { descriptorValues } = session.fields;
    this.sessions.change(session, {
      descriptorValues: { ...descriptorValues, [charUuid]: { ...descriptorValues[charUuid], [descriptorUuid]: hex } },
    });
  }

  private valueArrived(session: DeviceSession, charUuid: string, hex: string, notified: boolean): void {
    // Only a chart needs the number, and the descriptors' meaning only to decode it.
    const bytes = session.live.plotted().has(charUuid) ? hexToBytes(hex) : undefined;
    const presentation = bytes && descriptorMeaning(session.fields.descriptorValues[charUuid]).presentation;
    const number = bytes && decodeValue(charUuid, bytes, presentation)?.number;
    session.live.arrived(charUuid, hex, this.core.now(), notified, number);
  }

  /**
   * Only notifications are logged of the values that arrive; the back end's recorder has them already, from its own
   * forwarder.
   */
  private notified(event: EventOf<"characteristic_notify"> | EventOf<"attribute_notify">): void {
    const session = this.sessions.get(event.device_id);
    if (session !== undefined) this.valueArrived(session, event.char_uuid, event.value, true);
    this.core.logReceived("rx", `Notify ${event.char_uuid}: ${event.value}`, {
      device: event.device_id,
      uuid: event.char_uuid,
      value: event.value,
      kind: "notification",
      ...("handle" in event && { handle: event.handle }),
    });
  }

  private connectionLost(id: string, name: string): void {
    const session = this.sessions.get(id);
    if (session !== undefined) {
      const live = session.live.snapshot();
      session.lostSubscriptions = Object.keys(live).filter((uuid) => live[uuid]?.subscribed);
      for (const uuid of session.lostSubscriptions) session.live.setSubscribed(uuid, false, this.core.now());
      this.sessions.change(session, { linkLost: true, mtu: null });
    }
    const shown = session !== undefined ? displayName(session.device) : name === "" ? id : name;
    this.core.log("error", `Connection lost: ${shown}`, { device: id });
  }
}

import { act, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, vi } from "vitest";
import { InspectorView } from "../app/InspectorView";
import { kPollIntervalMs } from "../devices/devicesController";
import type { BleCharProperties, BleDevice } from "../core/records";
import type { GattCharacteristic, GattService } from "../gatt/attributes";
import { FakeHost, settle } from "./fakeHost";
import { backEndReply } from "./wire";

export const flush = () => act(() => settle());

export function setWindowWidth(width: number): void {
  Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
  window.dispatchEvent(new Event("resize"));
}

/** Every test of the calling file starts in the wide layout, with the polls' interval timer in the test's hands. */
export function wideLayoutWithFakePolls(): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    setWindowWidth(1024);
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}

export function device(overrides: Partial<BleDevice> = {}): BleDevice {
  return {
    id: "AA:BB:CC:DD:EE:01",
    name: "Heart",
    rssi: -60,
    address: "AA:BB:CC:DD:EE:01",
    connected: false,
    ...overrides,
  };
}

const noProperties: BleCharProperties = {
  read: false,
  write: false,
  write_without_response: false,
  notify: false,
  indicate: false,
};

/** A characteristic as a test writes it: UUID, properties, and the UUIDs and flags of its descriptors. */
export interface CharacteristicSpec {
  uuid: string;
  properties: BleCharProperties;
  descriptors: [uuid: string, flags: string[]][];
}

export interface ServiceSpec {
  uuid: string;
  is_primary: boolean;
  characteristics: CharacteristicSpec[];
}

export function characteristic(
  uuid: string,
  properties: Partial<BleCharProperties>,
  descriptors: [uuid: string, flags: string[]][] = [],
): CharacteristicSpec {
  return { uuid, properties: { ...noProperties, ...properties }, descriptors };
}

/**
 * The attribute tree of the services, numbered as a GATT database numbers its attributes from handle 1: a service's
 * declaration, then for each characteristic its declaration, its value and its descriptors.
 */
export function attributeTree(specs: readonly ServiceSpec[]): GattService[] {
  let next = 1;
  return specs.map((spec) => {
    const handle = next++;
    const characteristics = spec.characteristics.map((c): GattCharacteristic => {
      const declaration = next++;
      const value_handle = next++;
      const descriptors = c.descriptors.map(([uuid, flags]) => ({ handle: next++, uuid, flags }));
      return { handle: declaration, value_handle, uuid: c.uuid, properties: c.properties, descriptors };
    });
    return { uuid: spec.uuid, is_primary: spec.is_primary, handle, end_handle: next - 1, characteristics };
  });
}

/** The value handle of the first characteristic with the UUID in the tree. */
export function valueHandle(tree: readonly GattService[], uuid: string): number {
  const found = tree.flatMap((service) => service.characteristics).find((c) => c.uuid === uuid);
  if (found === undefined) throw new Error(`no characteristic ${uuid}`);
  return found.value_handle;
}

export const kBattery = "0000180f-0000-1000-8000-00805f9b34fb";
export const kLevel = "00002a19-0000-1000-8000-00805f9b34fb";
export const kUart = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
export const kRx = "6e400002-b5a3-f393-e0a9-e50e24dcca9e";
export const kTx = "6e400003-b5a3-f393-e0a9-e50e24dcca9e";

export const serviceSpecs: ServiceSpec[] = [
  { uuid: kBattery, is_primary: true, characteristics: [characteristic(kLevel, { read: true, notify: true })] },
  {
    uuid: kUart,
    is_primary: false,
    characteristics: [
      characteristic(kRx, { write: true, write_without_response: true }),
      characteristic(kTx, { notify: true, write: true }),
    ],
  },
];

/** The battery level at 3, the UART's RX at 6 and TX at 8. */
export const services: GattService[] = attributeTree(serviceSpecs);

/** A host with one device and its services; tests replace the handlers they care about. */
export function makeHost(devices: BleDevice[] = [device()]): FakeHost {
  return new FakeHost()
    .on("is_scanning", () => false)
    .on("get_devices", () => devices)
    .on("discover_attributes", () => services)
    .on("read_attribute", () => "64")
    .on("get_preference_table", () => backEndReply("get_preference_table"))
    .on("plugin:updater|check", () => null);
}

/** Renders the inspector with frames published at once, and lets the start-up calls settle. */
export async function renderInspector(host: FakeHost) {
  const view = render(<InspectorView bridge={host.bridge()} scheduleFrame={(callback) => callback()} />);
  await flush();
  return view;
}

/** The log messages as drawn, oldest first. */
export function logMessages(): string[] {
  return screen.queryAllByTitle("Click to copy").map((line) => line.querySelector(".log-message")?.textContent ?? "");
}

/** The log lines as "direction label + message". */
export function logLines(): string[] {
  return screen
    .queryAllByTitle("Click to copy")
    .map(
      (line) => `${line.querySelector(".log-label")?.textContent} ${line.querySelector(".log-message")?.textContent}`,
    );
}

/** One device poll, with fake interval timers. */
export async function pollOnce(): Promise<void> {
  act(() => void vi.advanceTimersByTime(kPollIntervalMs));
  await flush();
}

export async function click(element: HTMLElement): Promise<void> {
  fireEvent.click(element);
  await flush();
}

export function button(name: string): HTMLElement {
  return screen.getByRole("button", { name });
}

/** The device table's body rows. */
export function deviceRows(): HTMLElement[] {
  const table = screen.getByRole("table");
  return within(within(table).getAllByRole("rowgroup")[1] as HTMLElement).getAllByRole("row");
}

/** The row of the first characteristic with the UUID, or of the one at the value handle. */
export function charRow(uuid: string, handle?: number): HTMLElement {
  const at = handle === undefined ? "" : `[data-handle="${handle}"]`;
  return document.querySelector(`[data-char="${uuid}"]${at}`) as HTMLElement;
}

/** Polls once and clicks the first device's row, which connects to it. */
export async function connectFirstDevice(): Promise<void> {
  await pollOnce();
  await click(deviceRows()[0] as HTMLElement);
}

/** A notification of characteristic 2a37 of device "d", its value the index as four hex digits. */
export function notification(index: number) {
  return {
    type: "characteristic_notify",
    device_id: "d",
    char_uuid: "2a37",
    value: index.toString(16).padStart(4, "0"),
  };
}

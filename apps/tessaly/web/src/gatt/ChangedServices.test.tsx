import { act, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { BleService } from "../core/records";
import type { GattService } from "./attributes";
import {
  attributeTree,
  button,
  charRow,
  characteristic,
  click,
  connectFirstDevice,
  flush,
  kBattery,
  kLevel,
  kTx,
  logLines,
  makeHost,
  renderInspector,
  serviceSpecs,
  services,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

const kId = "AA:BB:CC:DD:EE:01";
const kVendor = "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kGreeting = "a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3";

// The UART service gone, a vendor's before the battery service, whose level moves from handle 3 to 6.
const vendor = { uuid: kVendor, is_primary: true, characteristics: [characteristic(kGreeting, { read: true })] };
const changedSpecs = [vendor, serviceSpecs[0] as (typeof serviceSpecs)[number]];
const changedTree: GattService[] = attributeTree(changedSpecs);
// services_discovered and refresh_services carry the tree by UUID; the pane is built from discover_attributes.
const changed: BleService[] = changedSpecs.map(({ uuid, is_primary, characteristics }) => ({
  uuid,
  is_primary,
  characteristics: characteristics.map(({ uuid: charUuid, properties }) => ({
    uuid: charUuid,
    properties,
    value: null,
  })),
}));
const kLevelMoved = 6;

/** Connected and subscribed to the UART's TX and the battery level; the device's database is `changedTree` once
 * refreshed or once `change` is called. */
async function connectAndSubscribe(): Promise<{ host: ReturnType<typeof makeHost>; change: () => void }> {
  let tree = services;
  const change = () => {
    tree = changedTree;
  };
  const host = makeHost()
    .on("discover_attributes", () => tree)
    .on("refresh_services", () => {
      change();
      return changed;
    });
  await renderInspector(host);
  await connectFirstDevice();
  await click(within(charRow(kTx)).getByRole("button", { name: "Notify" }));
  await click(within(charRow(kLevel)).getByRole("button", { name: "Notify" }));
  host.calls.length = 0;
  return { host, change };
}

wideLayoutWithFakePolls();

describe("services that change", () => {
  it("Refresh services reads the tree again and subscribes again to what is still there, at its new handle", async () => {
    const { host } = await connectAndSubscribe();
    await click(button("Refresh services"));
    expect(host.calls.map((call) => call.name).filter((name) => name !== "get_link_info")).toEqual([
      "refresh_services",
      "discover_attributes",
      "subscribe_attribute",
    ]);
    expect(host.callsOf("refresh_services")[0]?.args).toEqual({ id: kId });
    expect(host.callsOf("subscribe_attribute").map((call) => call.args?.handle)).toEqual([kLevelMoved]);
    expect(charRow(kLevel, kLevelMoved)).toBeTruthy();
    expect(charRow(kTx)).toBeNull();
    expect(charRow(kGreeting)).toBeTruthy();
    expect(within(charRow(kLevel)).getByRole("button", { name: "Stop" })).toBeTruthy();
    expect(logLines().slice(-2)).toEqual([
      "\u2500\u2500 Services refreshed: Heart",
      `\u2500\u2500 Subscribed to notifications on ${kLevel}`,
    ]);
  });

  it("follows a database that changed while connected, as the back end sends it", async () => {
    const { host, change } = await connectAndSubscribe();
    change();
    act(() => host.emit("ble-event", { type: "services_discovered", device_id: kId, services: changed }));
    await flush();
    expect(charRow(kTx)).toBeNull();
    expect(charRow(kGreeting)).toBeTruthy();
    expect(host.calls.map((call) => call.name).filter((name) => name !== "get_link_info")).toEqual([
      "discover_attributes",
      "subscribe_attribute",
    ]);
    expect(host.callsOf("subscribe_attribute").map((call) => call.args?.handle)).toEqual([kLevelMoved]);
    expect(logLines().slice(-2)).toEqual([
      "\u2500\u2500 Services changed: Heart",
      `\u2500\u2500 Subscribed to notifications on ${kLevel}`,
    ]);
    // Another device's tree changes nothing shown.
    act(() =>
      host.emit("ble-event", {
        type: "services_discovered",
        device_id: "other",
        services: [changed[0] as BleService],
      }),
    );
    await flush();
    expect(charRow(kGreeting)).toBeTruthy();
    expect(document.querySelector(`.service-uuid[data-uuid="${kBattery}"]`)).toBeTruthy();
  });

  it("offers no Refresh while the link is lost", async () => {
    const { host } = await connectAndSubscribe();
    act(() => host.emit("ble-event", { type: "connection_lost", id: kId, name: "Heart" }));
    await flush();
    expect(screen.queryByRole("button", { name: "Refresh services" })).toBeNull();
  });

  it("subscribes again to the same instance of a UUID the device holds twice", async () => {
    const kShared = "a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3";
    const twice = attributeTree([
      { uuid: kVendor, is_primary: true, characteristics: [characteristic(kShared, { notify: true })] },
      { uuid: kBattery, is_primary: true, characteristics: [characteristic(kShared, { notify: true })] },
    ]);
    const [, second] = [3, 6];
    const host = makeHost()
      .on("discover_attributes", () => twice)
      .on("refresh_services", () => []);
    await renderInspector(host);
    await connectFirstDevice();
    await click(within(charRow(kShared, second)).getByRole("button", { name: "Notify" }));
    host.calls.length = 0;
    await click(button("Refresh services"));
    expect(host.callsOf("subscribe_attribute").map((call) => call.args?.handle)).toEqual([second]);
    expect(within(charRow(kShared, second)).getByRole("button", { name: "Stop" })).toBeTruthy();
  });
});

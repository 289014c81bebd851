import { act, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { BleService } from "../core/records";
import {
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
  services,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

const kId = "AA:BB:CC:DD:EE:01";
const kVendor = "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kGreeting = "a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3";

// The UART service gone, a vendor's in its place; the battery level stays.
const changed: BleService[] = [
  services[0] as BleService,
  { uuid: kVendor, is_primary: true, characteristics: [characteristic(kGreeting, { read: true })] },
];

async function connectAndSubscribe(): Promise<ReturnType<typeof makeHost>> {
  const host = makeHost().on("refresh_services", () => changed);
  await renderInspector(host);
  await connectFirstDevice();
  await click(within(charRow(kTx)).getByRole("button", { name: "Notify" }));
  await click(within(charRow(kLevel)).getByRole("button", { name: "Notify" }));
  host.calls.length = 0;
  return host;
}

wideLayoutWithFakePolls();

describe("services that change", () => {
  it("Refresh services reads the tree again and subscribes again to what is still there", async () => {
    const host = await connectAndSubscribe();
    await click(button("Refresh services"));
    expect(host.calls.map((call) => call.name).filter((name) => name !== "get_link_info")).toEqual([
      "refresh_services",
      "get_descriptors",
      "get_descriptors",
      "subscribe_characteristic",
    ]);
    expect(host.callsOf("refresh_services")[0]?.args).toEqual({ id: kId });
    expect(host.callsOf("subscribe_characteristic").map((call) => call.args?.charUuid)).toEqual([kLevel]);
    expect(charRow(kTx)).toBeNull();
    expect(charRow(kGreeting)).toBeTruthy();
    expect(within(charRow(kLevel)).getByRole("button", { name: "Stop" })).toBeTruthy();
    expect(logLines().slice(-2)).toEqual([
      "\u2500\u2500 Services refreshed: Heart",
      `\u2500\u2500 Subscribed to notifications on ${kLevel}`,
    ]);
  });

  it("follows a database that changed while connected, as the back end sends it", async () => {
    const host = await connectAndSubscribe();
    act(() => host.emit("ble-event", { type: "services_discovered", device_id: kId, services: changed }));
    await flush();
    expect(charRow(kTx)).toBeNull();
    expect(charRow(kGreeting)).toBeTruthy();
    expect(host.callsOf("subscribe_characteristic").map((call) => call.args?.charUuid)).toEqual([kLevel]);
    expect(logLines().slice(-2)).toEqual([
      "\u2500\u2500 Services changed: Heart",
      `\u2500\u2500 Subscribed to notifications on ${kLevel}`,
    ]);
    // Another device's tree changes nothing shown.
    act(() =>
      host.emit("ble-event", {
        type: "services_discovered",
        device_id: "other",
        services: [services[1] as BleService],
      }),
    );
    await flush();
    expect(charRow(kGreeting)).toBeTruthy();
    expect(screen.getByText(`Service: ${kBattery}`)).toBeTruthy();
  });

  it("offers no Refresh while the link is lost", async () => {
    const host = await connectAndSubscribe();
    act(() => host.emit("ble-event", { type: "connection_lost", id: kId, name: "Heart" }));
    await flush();
    expect(screen.queryByRole("button", { name: "Refresh services" })).toBeNull();
  });
});

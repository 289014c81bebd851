import { fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { PairedDevice } from "../core/records";
import {
  click,
  connectFirstDevice,
  flush,
  logMessages,
  makeHost,
  renderInspector,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

wideLayoutWithFakePolls();

const lock: PairedDevice = {
  id: "AA:BB:CC:DD:EE:01",
  name: "Heart",
  address: "AA:BB:CC:DD:EE:01",
  paired: true,
  bonded: true,
  trusted: false,
};

/** A back end that keeps the devices' pairing as a stack does. */
function pairingHost(devices: PairedDevice[]) {
  return makeHost()
    .on("get_paired_devices", () => devices.map((device) => ({ ...device })))
    .on("set_trusted", (args) => {
      const device = devices.find(({ id }) => id === args?.id);
      if (device) device.trusted = args?.trusted === true;
      return null;
    })
    .on("forget_device", (args) => {
      devices.splice(
        devices.findIndex(({ id }) => id === args?.id),
        1,
      );
      return null;
    });
}

async function openList(): Promise<HTMLElement> {
  const details = document.querySelector(".paired-devices") as HTMLDetailsElement;
  details.open = true;
  fireEvent(details, new Event("toggle"));
  await flush();
  return details;
}

const rows = () =>
  [...document.querySelectorAll(".paired-device")].map(
    (row) => `${row.querySelector(".paired-name")?.textContent} ${row.querySelector(".pairing-flags")?.textContent}`,
  );

describe("the adapter's paired devices", () => {
  it("lists them when opened, and trusts one and takes that back", async () => {
    const host = pairingHost([{ ...lock }]);
    await renderInspector(host);
    expect(host.callsOf("get_paired_devices")).toEqual([]);
    const list = await openList();
    expect(rows()).toEqual(["Heart Bonded"]);
    await click(within(list).getByRole("button", { name: "Trust Heart" }));
    expect(host.callsOf("set_trusted").map((call) => call.args)).toEqual([{ id: lock.id, trusted: true }]);
    expect(rows()).toEqual(["Heart BondedTrusted"]);
    await click(within(list).getByRole("button", { name: "Untrust Heart" }));
    expect(rows()).toEqual(["Heart Bonded"]);
    expect(logMessages()).toEqual(["Trusted Heart", "No longer trusting Heart"]);
  });

  it("forgets one after asking, and the connected device's pane is left disconnected", async () => {
    const host = pairingHost([{ ...lock }]);
    await renderInspector(host);
    await connectFirstDevice();
    const list = await openList();
    await click(within(list).getByRole("button", { name: "Forget Heart" }));
    expect(host.callsOf("forget_device")).toEqual([]);
    await click(within(list).getByRole("button", { name: "Forget it" }));
    expect(host.callsOf("forget_device").map((call) => call.args)).toEqual([{ id: lock.id }]);
    expect(logMessages().at(-1)).toBe("Forgot Heart");
    expect(screen.getByText("No Device Selected")).toBeTruthy();
    expect(within(list).getByText("No paired devices")).toBeTruthy();
  });

  it("says why a Trust was refused, and why the list cannot be read", async () => {
    const host = pairingHost([{ ...lock }]).on("set_trusted", () => {
      throw "Failed to set trust: Does Not Exist";
    });
    await renderInspector(host);
    const list = await openList();
    await click(within(list).getByRole("button", { name: "Trust Heart" }));
    expect(logMessages()).toEqual(["Trust failed: Failed to set trust: Does Not Exist"]);
    expect(list.querySelector(".pairing-failure")?.textContent).toBe("Failed to set trust: Does Not Exist");
    host.on("get_paired_devices", () => {
      throw "BLE adapter not initialized";
    });
    (list as HTMLDetailsElement).open = false;
    await openList();
    expect(list.querySelector(".pairing-failure")?.textContent).toBe("BLE adapter not initialized");
  });
});

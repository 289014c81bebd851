import { act, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { FakeHost } from "../testing/fakeHost";
import {
  button,
  charRow,
  click,
  connectFirstDevice,
  device,
  deviceRows,
  flush,
  kLevel,
  logMessages,
  makeHost,
  renderInspector,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

const kHeart = "AA:BB:CC:DD:EE:01";
const kOther = "AA:BB:CC:DD:EE:02";

function status(): string {
  return document.querySelector(".status-state")?.textContent ?? "";
}

function shownName(): string {
  return document.querySelector(".device-name")?.textContent ?? "";
}

function chips(): string[] {
  return [...document.querySelectorAll(".connected-chip")].map(
    (chip) =>
      `${chip.querySelector(".connected-chip-show")?.textContent}` +
      `${chip.classList.contains("shown") ? " shown" : ""}${chip.classList.contains("lost") ? " lost" : ""}`,
  );
}

function notify(host: FakeHost, deviceId: string, value: string): Promise<void> {
  act(() =>
    host.emit("ble-event", { type: "attribute_notify", device_id: deviceId, handle: 3, char_uuid: kLevel, value }),
  );
  return flush();
}

function levelValue(): string | null {
  return charRow(kLevel).querySelector(".char-value")?.textContent ?? null;
}

/** Heart connected and subscribed to its level, then Other connected and shown. */
async function connectBoth(): Promise<FakeHost> {
  const host = makeHost([device(), device({ id: kOther, address: kOther, name: "Other" })]);
  await renderInspector(host);
  await connectFirstDevice();
  await click(within(charRow(kLevel)).getByRole("button", { name: "Notify" }));
  await notify(host, kHeart, "41");
  await click(deviceRows()[1] as HTMLElement);
  return host;
}

wideLayoutWithFakePolls();

describe("several connected devices", () => {
  it("keeps the first device connected, with its subscription and last value, while the second is shown", async () => {
    const host = await connectBoth();
    expect(host.callsOf("disconnect_device")).toEqual([]);
    expect(chips()).toEqual(["Heart", "Other shown"]);
    expect(shownName()).toBe("Other");
    expect(levelValue()).toBeNull();

    // Heart's notifications keep arriving for Heart while Other is shown.
    await notify(host, kHeart, "42");
    expect(deviceRows().map((row) => row.classList.contains("selected"))).toEqual([false, true]);
    await click(button("Heart"));
    expect(chips()).toEqual(["Heart shown", "Other"]);
    // The table's selection follows the strip to the device shown.
    expect(deviceRows().map((row) => row.classList.contains("selected"))).toEqual([true, false]);
    expect(levelValue()).toBe("42");
    expect(within(charRow(kLevel)).getByRole("button", { name: "Stop" })).toBeTruthy();
    // Switching connects nothing and logs nothing.
    expect(host.callsOf("connect_device")).toHaveLength(2);
    expect(logMessages().filter((message) => message.startsWith("Connected"))).toEqual([
      "Connected to Heart",
      "Connected to Other",
    ]);
  });

  it("disconnects each device on its own; the pane then shows the one connected before", async () => {
    const host = await connectBoth();
    await click(button("Disconnect Heart"));
    expect(host.callsOf("disconnect_device").map((call) => call.args)).toEqual([{ id: kHeart }]);
    expect(shownName()).toBe("Other");
    expect(chips()).toEqual([]);
    expect(logMessages().at(-1)).toBe("Disconnected from Heart");

    // The pane's Disconnect is the shown device's.
    await click(deviceRows()[0] as HTMLElement);
    expect(chips()).toEqual(["Other", "Heart shown"]);
    await click(button("Disconnect"));
    expect(host.callsOf("disconnect_device").map((call) => call.args)).toEqual([{ id: kHeart }, { id: kHeart }]);
    expect(shownName()).toBe("Other");
    expect(status()).toBe("Connected");
    await click(button("Disconnect"));
    expect(host.callsOf("disconnect_device").at(-1)?.args).toEqual({ id: kOther });
    expect(screen.getByText("No Device Selected")).toBeTruthy();
    expect(status()).toBe("Disconnected");
  });

  it("marks a device whose link dropped in the strip without taking the pane from the shown one", async () => {
    const host = await connectBoth();
    act(() => host.emit("ble-event", { type: "connection_lost", id: kHeart, name: "Heart" }));
    await flush();
    expect(logMessages().at(-1)).toBe("Connection lost: Heart");
    expect(chips()).toEqual(["Heart lost", "Other shown"]);
    expect(status()).toBe("Connected");
    expect(screen.queryByRole("button", { name: "Reconnect" })).toBeNull();

    await click(button("Heart"));
    expect(status()).toBe("Disconnected");
    host.calls.length = 0;
    await click(button("Reconnect"));
    expect(host.callsOf("subscribe_attribute").map((call) => call.args)).toEqual([{ deviceId: kHeart, handle: 3 }]);
    expect(chips()).toEqual(["Heart shown", "Other"]);
  });
});

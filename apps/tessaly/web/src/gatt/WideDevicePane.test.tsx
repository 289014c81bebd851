import { act, fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { FakeHost } from "../testing/fakeHost";
import {
  button,
  characteristic,
  charRow,
  click,
  connectFirstDevice,
  device,
  deviceRows,
  flush,
  kBattery,
  kLevel,
  kRx,
  kTx,
  kUart,
  logLines,
  logMessages,
  makeHost,
  renderInspector,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

function writeField(uuid: string): HTMLInputElement {
  return within(charRow(uuid)).getByPlaceholderText("hex value") as HTMLInputElement;
}

wideLayoutWithFakePolls();

describe("actions", () => {
  it("connects on a row click, then discovers the services", async () => {
    const host = makeHost([device(), device({ id: "AA:BB:CC:DD:EE:02", name: "Other" })]);
    await renderInspector(host);
    expect(screen.getByText("No Device Selected")).toBeTruthy();
    expect(screen.getByText("Start a scan and click a device to connect and inspect its GATT services.")).toBeTruthy();
    await connectFirstDevice();
    expect(host.callsOf("connect_device")).toEqual([{ name: "connect_device", args: { id: "AA:BB:CC:DD:EE:01" } }]);
    expect(host.callsOf("discover_services")).toEqual([
      { name: "discover_services", args: { id: "AA:BB:CC:DD:EE:01" } },
    ]);
    expect(logLines()).toEqual(["\u2500\u2500 Connected to Heart"]);
    expect(screen.getByText(`Service: ${kBattery}`)).toBeTruthy();
    expect(screen.getByText(`Service: ${kUart}`)).toBeTruthy();
    expect(screen.getByText("Primary")).toBeTruthy();
    expect(screen.getByText("Secondary")).toBeTruthy();
    expect(within(charRow(kLevel)).getByText("Read \u00B7 Notify")).toBeTruthy();
    expect(within(charRow(kRx)).getByText("Write \u00B7 WriteNoResp")).toBeTruthy();
    // theme.css draws the connected device's row; the real view checks the border itself.
    expect(deviceRows().map((row) => row.classList.contains("device-row-connected"))).toEqual([true, false]);
    const status = screen.getByRole("contentinfo");
    expect(status.textContent).toBe("Connected0ms2 polls");
  });

  it("connects and discovers again when the selected device's row is clicked again", async () => {
    const host = makeHost();
    await renderInspector(host);
    await connectFirstDevice();
    fireEvent.input(writeField(kTx), { target: { value: "0a0b" } });
    await flush();
    await click(deviceRows()[0] as HTMLElement);
    // The text typed for the device stays with it.
    expect(writeField(kTx).value).toBe("0a0b");
    const connectCalls = host.calls.filter((c) => c.name === "connect_device" || c.name === "discover_services");
    expect(connectCalls.map((c) => c.name)).toEqual([
      "connect_device",
      "discover_services",
      "connect_device",
      "discover_services",
    ]);
    expect(logMessages()).toEqual(["Connected to Heart", "Connected to Heart"]);
  });

  it("names a device without a name by its identifier, and its address by the identifier too", async () => {
    const nameless = device({ id: "11111111-2222-3333-4444-555555555555", name: "", address: "" });
    const host = makeHost([nameless]).on("discover_services", () => []);
    await renderInspector(host);
    await connectFirstDevice();
    expect(screen.getByText("Unknown Device")).toBeTruthy();
    const pane = within(document.querySelector("main") as HTMLElement);
    expect(pane.getByText("11111111-2222-3333-4444-555555555555")).toBeTruthy();
    expect(screen.getByText("Discovering services...")).toBeTruthy();
    await click(button("Disconnect"));
    expect(logMessages()).toEqual([
      "Connected to 11111111-2222-3333-4444-555555555555",
      "Disconnected from 11111111-2222-3333-4444-555555555555",
    ]);
  });

  it("keeps the device shown with the services it had when discovery fails after a connect", async () => {
    const host = makeHost([device(), device({ id: "AA:BB:CC:DD:EE:02", name: "Other" })]);
    await renderInspector(host);
    await connectFirstDevice();
    host.on("discover_services", () => {
      throw "Failed to discover services: gone";
    });
    await click(deviceRows()[1] as HTMLElement);
    expect(logLines().slice(1)).toEqual([
      "\u2500\u2500 Connected to Other",
      "\u2717 Connect failed: Failed to discover services: gone",
    ]);
    expect(screen.getByText("Other", { selector: "div" })).toBeTruthy();
    // Another device's services are never shown under this one.
    expect(screen.queryByText(`Service: ${kBattery}`)).toBeNull();
    await click(deviceRows()[0] as HTMLElement);
    expect(logLines().at(-1)).toBe("\u2717 Connect failed: Failed to discover services: gone");
    expect(screen.getByText("Heart", { selector: "div" })).toBeTruthy();
    expect(screen.getByText(`Service: ${kBattery}`)).toBeTruthy();
  });

  it("logs a failed connect and selects nothing", async () => {
    const host = makeHost().on("connect_device", () => {
      throw "Device not found: AA:BB:CC:DD:EE:01";
    });
    await renderInspector(host);
    await connectFirstDevice();
    expect(logLines()).toEqual(["\u2717 Connect failed: Device not found: AA:BB:CC:DD:EE:01"]);
    expect(host.callsOf("discover_services")).toHaveLength(0);
    expect(screen.getByText("No Device Selected")).toBeTruthy();
    expect(screen.getByRole("contentinfo").textContent).toBe("Disconnected");
  });

  it("disconnects, clearing the services and the write fields", async () => {
    const host = makeHost();
    await renderInspector(host);
    await connectFirstDevice();
    fireEvent.input(writeField(kRx), { target: { value: "0102" } });
    await flush();
    await click(button("Disconnect"));
    expect(host.callsOf("disconnect_device")).toEqual([
      { name: "disconnect_device", args: { id: "AA:BB:CC:DD:EE:01" } },
    ]);
    expect(logLines()).toEqual(["\u2500\u2500 Connected to Heart", "\u2500\u2500 Disconnected from Heart"]);
    expect(screen.getByText("No Device Selected")).toBeTruthy();
    await connectFirstDevice();
    expect(writeField(kRx).value).toBe("");
  });

  it("logs a failed disconnect and keeps the device", async () => {
    const host = makeHost().on("disconnect_device", () => {
      throw "Failed to disconnect: busy";
    });
    await renderInspector(host);
    await connectFirstDevice();
    await click(button("Disconnect"));
    expect(logLines()[1]).toBe("\u2717 Disconnect failed: Failed to disconnect: busy");
    expect(screen.getByText(`Service: ${kBattery}`)).toBeTruthy();
  });

  it("reads, logging the value, and logs a failed read", async () => {
    const host = makeHost();
    await renderInspector(host);
    await connectFirstDevice();
    await click(within(charRow(kLevel)).getByRole("button", { name: "Read" }));
    expect(host.callsOf("read_characteristic")).toEqual([
      { name: "read_characteristic", args: { deviceId: "AA:BB:CC:DD:EE:01", charUuid: kLevel } },
    ]);
    host.on("read_characteristic", () => {
      throw "Failed to read: not permitted";
    });
    await click(within(charRow(kLevel)).getByRole("button", { name: "Read" }));
    expect(logLines().slice(1)).toEqual([`RX Read ${kLevel}: 64`, "\u2717 Read failed: Failed to read: not permitted"]);
    // The row keeps the last value that arrived; a failed read does not replace it.
    expect(charRow(kLevel).querySelector(".char-value")?.textContent).toBe("64");
  });

  it("subscribes, and logs each notification that arrives", async () => {
    const host = makeHost();
    await renderInspector(host);
    await connectFirstDevice();
    await click(within(charRow(kTx)).getByRole("button", { name: "Notify" }));
    expect(host.callsOf("subscribe_characteristic")).toEqual([
      { name: "subscribe_characteristic", args: { deviceId: "AA:BB:CC:DD:EE:01", charUuid: kTx } },
    ]);
    host.emit("ble-event", {
      type: "characteristic_notify",
      device_id: "AA:BB:CC:DD:EE:01",
      char_uuid: kTx,
      value: "48690a",
    });
    host.emit("ble-event", { type: "device_connected", id: "AA:BB:CC:DD:EE:01" });
    host.on("subscribe_characteristic", () => {
      throw "Failed to subscribe: no";
    });
    await click(within(charRow(kLevel)).getByRole("button", { name: "Notify" }));
    expect(logLines().slice(1)).toEqual([
      `\u2500\u2500 Subscribed to notifications on ${kTx}`,
      `RX Notify ${kTx}: 48690a`,
      "\u2717 Subscribe failed: Failed to subscribe: no",
    ]);
  });

  it("shows a field for either kind of write, and Notify for notifying or indicating ones", async () => {
    const kPlain = "00002a00-0000-1000-8000-00805f9b34fb";
    const host = makeHost().on("discover_services", () => [
      {
        uuid: kUart,
        is_primary: true,
        characteristics: [
          characteristic(kRx, { write_without_response: true }),
          characteristic(kTx, { indicate: true }),
          characteristic(kPlain, {}),
        ],
      },
      { uuid: kBattery, is_primary: true, characteristics: [] },
    ]);
    await renderInspector(host);
    await connectFirstDevice();
    const actionButtons = (uuid: string) =>
      within(charRow(uuid))
        .queryAllByRole("button")
        .map((button) => button.textContent)
        .filter((text) => text !== "\u270E");
    expect(within(charRow(kRx)).queryByPlaceholderText("hex value")).not.toBeNull();
    expect(actionButtons(kRx)).toEqual(["Write"]);
    expect(within(charRow(kRx)).queryByRole("combobox", { name: `Write kind for ${kRx}` })).toBeNull();
    expect(actionButtons(kTx)).toEqual(["Notify"]);
    expect(within(charRow(kTx)).queryByPlaceholderText("hex value")).toBeNull();
    expect(actionButtons(kPlain)).toEqual([]);
    expect(screen.getByText("No characteristics")).toBeTruthy();
  });
});

describe("write fields", () => {
  async function connected(host: FakeHost = makeHost()): Promise<FakeHost> {
    await renderInspector(host);
    await connectFirstDevice();
    return host;
  }

  async function type(uuid: string, text: string): Promise<void> {
    fireEvent.input(writeField(uuid), { target: { value: text } });
    await flush();
  }

  /**
   * The Write button's write runs on the next turn of the event loop, from a zero-delay timer; a zero-delay timer set
   * after it runs after it, whatever the clock says.
   */
  async function pressWrite(uuid: string): Promise<void> {
    fireEvent.click(within(charRow(uuid)).getByRole("button", { name: "Write" }));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    await flush();
  }

  it("writes the typed text on Enter and empties the field", async () => {
    const host = await connected();
    await type(kRx, "0102");
    fireEvent.keyDown(writeField(kRx), { key: "Enter" });
    await flush();
    expect(host.callsOf("write_characteristic")).toEqual([
      { name: "write_characteristic", args: { deviceId: "AA:BB:CC:DD:EE:01", charUuid: kRx, value: "0102" } },
    ]);
    expect(logLines().slice(1)).toEqual([`TX Write to ${kRx}: 0102`]);
    expect(writeField(kRx).value).toBe("");
  });

  it("writes with the row's button", async () => {
    const host = await connected();
    await type(kTx, "ff");
    await pressWrite(kTx);
    expect(host.callsOf("write_characteristic").map((c) => c.args?.charUuid)).toEqual([kTx]);
    expect(logMessages().slice(1)).toEqual([`Write to ${kTx}: ff`]);
  });

  it("shows the pending text only in the field of the write target", async () => {
    await connected();
    await type(kRx, "0a");
    expect(writeField(kRx).value).toBe("0a");
    expect(writeField(kTx).value).toBe("");
  });

  it("sends the text typed for A to A when B's button is pressed; B becomes the target", async () => {
    const host = await connected();
    await type(kRx, "0a0b");
    await pressWrite(kTx);
    expect(host.callsOf("write_characteristic").map((c) => c.args)).toEqual([
      { deviceId: "AA:BB:CC:DD:EE:01", charUuid: kRx, value: "0a0b" },
    ]);
    expect(writeField(kRx).value).toBe("");
    expect(writeField(kTx).value).toBe("");
  });

  it("keeps the text after a failed write, then shown in B's field when B's button was pressed", async () => {
    const host = await connected(
      makeHost().on("write_characteristic", () => {
        throw "Hex string must have even length";
      }),
    );
    await type(kRx, "abc");
    await pressWrite(kTx);
    expect(logLines().slice(1)).toEqual(["\u2717 Write failed: Hex string must have even length"]);
    expect(host.callsOf("write_characteristic")[0]?.args?.charUuid).toBe(kRx);
    expect(writeField(kRx).value).toBe("");
    expect(writeField(kTx).value).toBe("abc");
  });

  it("sends nothing without a pending text", async () => {
    const host = await connected();
    fireEvent.keyDown(writeField(kRx), { key: "Enter" });
    await flush();
    await pressWrite(kRx);
    await type(kRx, "01");
    await type(kRx, "");
    await pressWrite(kRx);
    expect(host.callsOf("write_characteristic")).toEqual([]);
    expect(logMessages().slice(1)).toEqual([]);
  });

  it("makes a read characteristic the write target, keeping the pending text", async () => {
    const host = await connected(
      makeHost().on("discover_services", () => [
        {
          uuid: kUart,
          is_primary: true,
          characteristics: [characteristic(kRx, { write: true }), characteristic(kTx, { write: true, read: true })],
        },
      ]),
    );
    await type(kRx, "77");
    await click(within(charRow(kTx)).getByRole("button", { name: "Read" }));
    expect(writeField(kTx).value).toBe("77");
    expect(writeField(kRx).value).toBe("");
    fireEvent.keyDown(writeField(kTx), { key: "Enter" });
    await flush();
    expect(host.callsOf("write_characteristic")[0]?.args?.charUuid).toBe(kTx);
  });
});

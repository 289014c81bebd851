import { act, fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { FakeHost } from "../testing/fakeHost";
import type { GattService } from "./attributes";
import {
  attributeTree,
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
    expect(host.callsOf("discover_attributes")).toEqual([
      { name: "discover_attributes", args: { id: "AA:BB:CC:DD:EE:01" } },
    ]);
    expect(logLines()).toEqual(["\u2500\u2500 Connected to Heart"]);
    // A Bluetooth SIG UUID by its number, a vendor's in full; the full UUID on hover.
    expect(screen.getByText("Service: 0x180F").getAttribute("title")).toBe(kBattery);
    expect(screen.getByText(`Service: ${kUart}`)).toBeTruthy();
    expect(within(charRow(kLevel)).getByText("0x2A19").getAttribute("title")).toBe(kLevel);
    // Each row beside its value handle, each service beside its handles.
    expect(within(charRow(kLevel)).getByText("0x0003")).toBeTruthy();
    expect(within(charRow(kTx)).getByText("0x0008")).toBeTruthy();
    expect(screen.getByText("0x0001\u20130x0003")).toBeTruthy();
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
    const connectCalls = host.calls.filter((c) => c.name === "connect_device" || c.name === "discover_attributes");
    expect(connectCalls.map((c) => c.name)).toEqual([
      "connect_device",
      "discover_attributes",
      "connect_device",
      "discover_attributes",
    ]);
    expect(logMessages()).toEqual(["Connected to Heart", "Connected to Heart"]);
  });

  it("names a device without a name by its identifier, and its address by the identifier too", async () => {
    const nameless = device({ id: "11111111-2222-3333-4444-555555555555", name: "", address: "" });
    let answer = (_: GattService[]) => {};
    const host = makeHost([nameless]).on("discover_attributes", () => new Promise((resolve) => (answer = resolve)));
    await renderInspector(host);
    await connectFirstDevice();
    expect(screen.getByText("Unknown Device")).toBeTruthy();
    const pane = within(document.querySelector("main") as HTMLElement);
    expect(pane.getByText("11111111-2222-3333-4444-555555555555")).toBeTruthy();
    expect(screen.getByText("Discovering services...")).toBeTruthy();
    answer([]);
    await flush();
    expect(screen.getByText("No services discovered")).toBeTruthy();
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
    host.on("discover_attributes", () => {
      throw "Failed to discover services: gone";
    });
    await click(deviceRows()[1] as HTMLElement);
    expect(logLines().slice(1)).toEqual([
      "\u2500\u2500 Connected to Other",
      "\u2717 Connect failed: Failed to discover services: gone",
    ]);
    expect(screen.getByText("Other", { selector: "div" })).toBeTruthy();
    // Another device's services are never shown under this one.
    expect(screen.queryByText("Service: 0x180F")).toBeNull();
    await click(deviceRows()[0] as HTMLElement);
    expect(logLines().at(-1)).toBe("\u2717 Connect failed: Failed to discover services: gone");
    expect(screen.getByText("Heart", { selector: "div" })).toBeTruthy();
    expect(screen.getByText("Service: 0x180F")).toBeTruthy();
  });

  it("logs a failed connect and selects nothing", async () => {
    const host = makeHost().on("connect_device", () => {
      throw "Device not found: AA:BB:CC:DD:EE:01";
    });
    await renderInspector(host);
    await connectFirstDevice();
    expect(logLines()).toEqual(["\u2717 Connect failed: Device not found: AA:BB:CC:DD:EE:01"]);
    expect(host.callsOf("discover_attributes")).toHaveLength(0);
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
    expect(screen.getByText("Service: 0x180F")).toBeTruthy();
  });

  it("reads, logging the value, and logs a failed read", async () => {
    const host = makeHost();
    await renderInspector(host);
    await connectFirstDevice();
    await click(within(charRow(kLevel)).getByRole("button", { name: "Read" }));
    expect(host.callsOf("read_attribute")).toEqual([
      { name: "read_attribute", args: { deviceId: "AA:BB:CC:DD:EE:01", handle: 3 } },
    ]);
    host.on("read_attribute", () => {
      throw "Failed to read: not permitted";
    });
    await click(within(charRow(kLevel)).getByRole("button", { name: "Read" }));
    expect(logLines().slice(1)).toEqual([`RX Read ${kLevel}: 64`, "\u2717 Read failed: Failed to read: not permitted"]);
    // The row keeps the last value that arrived; a failed read does not replace it, and says why beside the row.
    expect(charRow(kLevel).querySelector(".char-value")?.textContent).toBe("64");
    const failure = within(charRow(kLevel).parentElement as HTMLElement).getByRole("alert");
    expect(failure.textContent).toBe("Read failed: Failed to read: not permitted");
    host.on("read_attribute", () => "65");
    await click(within(charRow(kLevel)).getByRole("button", { name: "Read" }));
    expect(within(charRow(kLevel).parentElement as HTMLElement).queryByRole("alert")).toBeNull();
  });

  it("subscribes, and logs each notification that arrives", async () => {
    const host = makeHost();
    await renderInspector(host);
    await connectFirstDevice();
    await click(within(charRow(kTx)).getByRole("button", { name: "Notify" }));
    expect(host.callsOf("subscribe_attribute")).toEqual([
      { name: "subscribe_attribute", args: { deviceId: "AA:BB:CC:DD:EE:01", handle: 8 } },
    ]);
    host.emit("ble-event", {
      type: "attribute_notify",
      device_id: "AA:BB:CC:DD:EE:01",
      handle: 8,
      char_uuid: kTx,
      value: "48690a",
    });
    host.emit("ble-event", { type: "device_connected", id: "AA:BB:CC:DD:EE:01" });
    host.on("subscribe_attribute", () => {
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
    const host = makeHost().on("discover_attributes", () =>
      attributeTree([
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
      ]),
    );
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
    expect(host.callsOf("write_attribute")).toEqual([
      { name: "write_attribute", args: { deviceId: "AA:BB:CC:DD:EE:01", handle: 6, value: "0102" } },
    ]);
    expect(logLines().slice(1)).toEqual([`TX Write to ${kRx}: 0102`]);
    expect(writeField(kRx).value).toBe("");
  });

  it("writes with the row's button", async () => {
    const host = await connected();
    await type(kTx, "ff");
    await pressWrite(kTx);
    expect(host.callsOf("write_attribute").map((c) => c.args?.handle)).toEqual([8]);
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
    expect(host.callsOf("write_attribute").map((c) => c.args)).toEqual([
      { deviceId: "AA:BB:CC:DD:EE:01", handle: 6, value: "0a0b" },
    ]);
    expect(writeField(kRx).value).toBe("");
    expect(writeField(kTx).value).toBe("");
  });

  it("keeps the text after a failed write, then shown in B's field when B's button was pressed", async () => {
    const host = await connected(
      makeHost().on("write_attribute", () => {
        throw "Failed to write: busy";
      }),
    );
    await type(kRx, "abcd");
    await pressWrite(kTx);
    expect(logLines().slice(1)).toEqual(["\u2717 Write failed: Failed to write: busy"]);
    expect(host.callsOf("write_attribute")[0]?.args?.handle).toBe(6);
    expect(writeField(kRx).value).toBe("");
    expect(writeField(kTx).value).toBe("abcd");
  });

  it("sends nothing without a pending text", async () => {
    const host = await connected();
    fireEvent.keyDown(writeField(kRx), { key: "Enter" });
    await flush();
    await pressWrite(kRx);
    await type(kRx, "01");
    await type(kRx, "");
    await pressWrite(kRx);
    expect(host.callsOf("write_attribute")).toEqual([]);
    expect(logMessages().slice(1)).toEqual([]);
  });

  it("makes a read characteristic the write target, keeping the pending text", async () => {
    const host = await connected(
      makeHost().on("discover_attributes", () =>
        attributeTree([
          {
            uuid: kUart,
            is_primary: true,
            characteristics: [characteristic(kRx, { write: true }), characteristic(kTx, { write: true, read: true })],
          },
        ]),
      ),
    );
    await type(kRx, "77");
    await click(within(charRow(kTx)).getByRole("button", { name: "Read" }));
    expect(writeField(kTx).value).toBe("77");
    expect(writeField(kRx).value).toBe("");
    fireEvent.keyDown(writeField(kTx), { key: "Enter" });
    await flush();
    expect(host.callsOf("write_attribute")[0]?.args?.handle).toBe(5);
  });

  it("says next to the field what is wrong with a hex typo, and sends nothing", async () => {
    const host = await connected();
    await type(kRx, "0g");
    fireEvent.keyDown(writeField(kRx), { key: "Enter" });
    await flush();
    const error = within(charRow(kRx).parentElement as HTMLElement).getByRole("alert");
    expect(error.textContent).toBe('"0g" is not hex: "g" is not a hex digit (0-9, a-f)');
    expect(writeField(kRx).getAttribute("aria-describedby")).toBe(error.id);
    expect(writeField(kRx).getAttribute("aria-label")).toBe(`Hex value for ${kRx} (0x0006)`);
    expect(host.callsOf("write_attribute")).toEqual([]);
    expect(logMessages().slice(1)).toEqual([]);
  });
});

describe("two instances of one UUID", () => {
  // As the demo's "Tessaly Workbench" declares it: one characteristic UUID in a primary and a secondary service.
  const kServiceA = "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3";
  const kServiceB = "a7c10002-2f3e-4b5a-8c6d-7e8f90a1b2c3";
  const kShared = "a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3";
  const tree = attributeTree([
    { uuid: kServiceA, is_primary: true, characteristics: [characteristic(kShared, { read: true, notify: true })] },
    { uuid: kServiceB, is_primary: false, characteristics: [characteristic(kShared, { read: true, notify: true })] },
  ]);
  const [first, second] = [3, 6];
  const values: Record<number, string> = { [first]: "41", [second]: "42" };

  async function connected(): Promise<FakeHost> {
    const host = makeHost()
      .on("discover_attributes", () => tree)
      .on("read_attribute", (args) => values[args.handle] ?? "");
    await renderInspector(host);
    await connectFirstDevice();
    return host;
  }

  const rowValue = (handle: number) => charRow(kShared, handle).querySelector(".char-value")?.textContent;

  it("shows the rows in handle order, each read into its own row", async () => {
    const host = await connected();
    expect(
      [...document.querySelectorAll(`[data-char="${kShared}"]`)].map((row) => row.getAttribute("data-handle")),
    ).toEqual([String(first), String(second)]);
    await click(within(charRow(kShared, first)).getByRole("button", { name: "Read" }));
    await click(within(charRow(kShared, second)).getByRole("button", { name: "Read" }));
    expect(host.callsOf("read_attribute").map((call) => call.args?.handle)).toEqual([first, second]);
    expect([rowValue(first), rowValue(second)]).toEqual(["41", "42"]);
    expect(logMessages().slice(1)).toEqual([`Read ${kShared}: 41`, `Read ${kShared}: 42`]);
  });

  it("subscribes one instance only, and its notifications reach only its row", async () => {
    const host = await connected();
    await click(within(charRow(kShared, second)).getByRole("button", { name: "Notify" }));
    expect(host.callsOf("subscribe_attribute").map((call) => call.args?.handle)).toEqual([second]);
    act(() =>
      host.emit("ble-event", {
        type: "attribute_notify",
        device_id: "AA:BB:CC:DD:EE:01",
        handle: second,
        char_uuid: kShared,
        value: "43",
      }),
    );
    await flush();
    expect(within(charRow(kShared, second)).getByRole("button", { name: "Stop" })).toBeTruthy();
    expect(within(charRow(kShared, first)).getByRole("button", { name: "Notify" })).toBeTruthy();
    expect([rowValue(first), rowValue(second)]).toEqual([undefined, "43"]);
    expect(logMessages().slice(1)).toEqual([`Subscribed to notifications on ${kShared}`, `Notify ${kShared}: 43`]);
  });

  it("gives each instance's write field its own text", async () => {
    const tree = attributeTree([
      { uuid: kServiceA, is_primary: true, characteristics: [characteristic(kShared, { write: true })] },
      { uuid: kServiceB, is_primary: false, characteristics: [characteristic(kShared, { write: true })] },
    ]);
    const host = makeHost().on("discover_attributes", () => tree);
    await renderInspector(host);
    await connectFirstDevice();
    const field = (handle: number) =>
      within(charRow(kShared, handle)).getByPlaceholderText("hex value") as HTMLInputElement;
    fireEvent.input(field(second), { target: { value: "0102" } });
    await flush();
    expect([field(first).value, field(second).value]).toEqual(["", "0102"]);
    fireEvent.keyDown(field(second), { key: "Enter" });
    await flush();
    expect(host.callsOf("write_attribute").map((call) => call.args?.handle)).toEqual([second]);
  });
});

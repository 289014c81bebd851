import { act, fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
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
  pollOnce,
  renderInspector,
  setWindowWidth,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

function cells(row: HTMLElement): string[] {
  return Array.from(row.querySelectorAll("td")).map((cell) => cell.textContent ?? "");
}

function writeField(uuid: string): HTMLInputElement {
  return within(charRow(uuid)).getByPlaceholderText("hex value") as HTMLInputElement;
}

wideLayoutWithFakePolls();

describe("polling", () => {
  it("asks for the scanner state and then the devices every 500 ms, not before", async () => {
    const host = makeHost().on("is_scanning", () => true);
    await renderInspector(host);
    expect(host.callsOf("is_scanning")).toHaveLength(0);
    expect(screen.getByText("0 devices found")).toBeTruthy();

    await pollOnce();
    expect(host.calls.filter((c) => c.name === "is_scanning" || c.name === "get_devices").map((c) => c.name)).toEqual([
      "is_scanning",
      "get_devices",
    ]);
    expect(button("Stop Scan")).toBeTruthy();
    expect(screen.getByText("1 device found")).toBeTruthy();
    await pollOnce();
    expect(host.callsOf("get_devices")).toHaveLength(2);
  });

  it("keeps the last answers when a poll fails, and skips the device list after a failed scanner query", async () => {
    let fail = false;
    const host = makeHost([device(), device({ id: "AA:BB:CC:DD:EE:02", name: "Other" })]).on("is_scanning", () => {
      if (fail) throw "gone";
      return true;
    });
    await renderInspector(host);
    await pollOnce();
    fail = true;
    await pollOnce();
    expect(host.callsOf("get_devices")).toHaveLength(1);
    expect(button("Stop Scan")).toBeTruthy();
    expect(screen.getByText("2 devices found")).toBeTruthy();
    expect(logMessages()).toEqual([]);
  });

  it("stops polling and listening when the view goes away", async () => {
    const host = makeHost();
    const view = await renderInspector(host);
    expect(host.listenerCount("ble-event")).toBe(1);
    view.unmount();
    // Preact runs effect clean-ups after the unmount returns.
    await vi.waitFor(() => expect(host.listenerCount("ble-event")).toBe(0));
    act(() => void vi.advanceTimersByTime(2000));
    expect(host.callsOf("is_scanning")).toHaveLength(0);
  });
});

describe("device table", () => {
  it("derives the rows from the devices", async () => {
    const host = makeHost([
      device({ rssi: -67, connected: true }),
      device({ id: "11111111-2222-3333-4444-555555555555", name: "", address: "", rssi: -128 }),
      device({ id: "AA:BB:CC:DD:EE:03", name: "<b>Bold</b>", address: "AA:BB:CC:DD:EE:03", rssi: -5 }),
    ]);
    await renderInspector(host);
    await pollOnce();
    expect(deviceRows().map(cells)).toEqual([
      ["-67", "Heart", "AA:BB:CC:DD:EE:01", "\u25CF"],
      ["-128", "(unknown)", "11111111-2222-333", "\u25CB"],
      ["-5", "<b>Bold</b>", "AA:BB:CC:DD:EE:03", "\u25CB"],
    ]);
    expect(document.querySelector("table b")).toBeNull();
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual([
      "RSSI",
      "Name",
      "Address",
      "Status",
    ]);
    expect(screen.getByText("3 devices found")).toBeTruthy();
  });

  it("marks the clicked device's row, and keeps the mark on that device when the list changes order", async () => {
    const heart = device();
    const other = device({ id: "AA:BB:CC:DD:EE:02", name: "Other" });
    let devices = [heart, other];
    await renderInspector(makeHost().on("get_devices", () => devices));
    await pollOnce();
    const marked = () =>
      deviceRows()
        .filter((row) => row.classList.contains("selected"))
        .map((row) => cells(row)[1]);
    expect(marked()).toEqual([]);
    await click(deviceRows()[1] as HTMLElement);
    expect(marked()).toEqual(["Other"]);
    devices = [other, heart];
    await pollOnce();
    expect(deviceRows().map((row) => cells(row)[1])).toEqual(["Other", "Heart"]);
    expect(marked()).toEqual(["Other"]);
  });

  it("shows the table's own empty message with no devices", async () => {
    await renderInspector(makeHost([]));
    await pollOnce();
    expect(cells(deviceRows()[0] as HTMLElement)).toEqual(["No data"]);
    expect(screen.getByText("0 devices found")).toBeTruthy();
  });
});

describe("actions", () => {
  it("starts a scan with a TX entry and logs a failed start", async () => {
    let fail = true;
    const host = makeHost().on("start_scan", () => {
      if (fail) throw "BLE adapter not initialized";
      return null;
    });
    await renderInspector(host);
    await click(button("Start Scan"));
    expect(button("Start Scan")).toBeTruthy();
    fail = false;
    await click(button("Start Scan"));
    expect(logLines()).toEqual(["\u2717 Scan start failed: BLE adapter not initialized", "TX BLE scan started"]);
    expect(button("Stop Scan")).toBeTruthy();
  });

  it("stops a scan with an RX entry and logs a failed stop", async () => {
    const host = makeHost().on("is_scanning", () => true);
    await renderInspector(host);
    await pollOnce();
    host.on("is_scanning", () => false);
    await click(button("Stop Scan"));
    expect(button("Start Scan")).toBeTruthy();
    host.on("is_scanning", () => true);
    await pollOnce();
    host.on("stop_scan", () => {
      throw "Failed to stop scan: busy";
    });
    await click(button("Stop Scan"));
    expect(logLines()).toEqual(["RX BLE scan stopped", "\u2717 Scan stop failed: Failed to stop scan: busy"]);
    expect(button("Stop Scan")).toBeTruthy();
  });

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
    expect(screen.getByText("11111111-2222-3333-4444-555555555555")).toBeTruthy();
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

describe("layouts", () => {
  it("switches to the narrow layout below 768 px", async () => {
    setWindowWidth(768);
    await renderInspector(makeHost());
    expect(screen.queryByRole("tablist")).toBeNull();
    expect(screen.getByRole("contentinfo")).toBeTruthy();
    act(() => setWindowWidth(767));
    await flush();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["Scan", "Device", "Log"]);
    expect(screen.queryByRole("contentinfo")).toBeNull();
    act(() => setWindowWidth(768));
    await flush();
    expect(screen.queryByRole("tablist")).toBeNull();
  });

  it("shows the narrow tabs: scan, device with short UUIDs and no write fields, and the log", async () => {
    setWindowWidth(400);
    const host = makeHost();
    await renderInspector(host);
    expect(screen.getByRole("tab", { name: "Scan" }).getAttribute("aria-selected")).toBe("true");
    await pollOnce();
    await click(deviceRows()[0] as HTMLElement);
    expect(screen.getByRole("tab", { name: "Scan" }).getAttribute("aria-selected")).toBe("true");

    await click(screen.getByRole("tab", { name: "Device" }));
    expect(screen.getByRole("heading", { name: "Heart" })).toBeTruthy();
    expect(screen.getByText("Service: 0x180F")).toBeTruthy();
    expect(screen.getByText("Service: 0x0001")).toBeTruthy();
    expect(within(charRow(kLevel)).getByText("0x2A19")).toBeTruthy();
    expect(within(charRow(kLevel)).getByText("R/N")).toBeTruthy();
    expect(within(charRow(kTx)).getByText("W/N")).toBeTruthy();
    expect(screen.queryByPlaceholderText("hex value")).toBeNull();
    await click(within(charRow(kLevel)).getByRole("button", { name: "Read" }));

    await click(screen.getByRole("tab", { name: "Log" }));
    expect(logMessages()).toEqual(["Connected to Heart", `Read ${kLevel}: 64`]);
  });

  it("leaves the narrow device tab empty without a device, and says when there are no services", async () => {
    setWindowWidth(400);
    await renderInspector(makeHost().on("discover_services", () => []));
    await click(screen.getByRole("tab", { name: "Device" }));
    expect(screen.getByRole("main").textContent).toBe("");
    await click(screen.getByRole("tab", { name: "Scan" }));
    await pollOnce();
    await click(deviceRows()[0] as HTMLElement);
    await click(screen.getByRole("tab", { name: "Device" }));
    expect(screen.getByText("No services discovered")).toBeTruthy();
  });
});

describe("title bar and about dialog", () => {
  it("opens the about dialog from Info; a click inside keeps it, the backdrop or Close closes it", async () => {
    await renderInspector(makeHost());
    expect(screen.getByRole("banner").textContent).toBe("Tessalyi");
    expect(screen.queryByRole("button", { name: "Settings" })).toBeNull();
    const info = () => within(screen.getByRole("banner")).getByRole("button", { name: "Info" });
    await click(info());
    const dialog = screen.getByRole("dialog", { name: "Tessaly" });
    await click(within(dialog).getByText(/Bluetooth Low Energy device scanner/));
    expect(screen.getByRole("dialog")).toBeTruthy();
    await click(screen.getByTestId("about-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
    await click(info());
    await click(button("Close"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("how this copy is updated", () => {
  const found = { rid: 3, currentVersion: "1.0.0", version: "1.1.0", date: null, body: null, rawJson: {} };
  const line = "Updates come from the system's package manager.";
  const cases: { name: string; kind: () => unknown; checks: number; banner: boolean; aboutLine: boolean }[] = [
    {
      name: "a package install asks for no update and says who updates it",
      kind: () => "package",
      checks: 0,
      banner: false,
      aboutLine: true,
    },
    {
      name: "a release folder checks and offers the release",
      kind: () => "release-folder",
      checks: 1,
      banner: true,
      aboutLine: false,
    },
    {
      name: "a host that cannot tell still checks",
      kind: () => {
        throw "unknown command";
      },
      checks: 1,
      banner: true,
      aboutLine: false,
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const host = makeHost()
        .on("plugin:updater|install_kind", c.kind)
        .on("plugin:updater|check", () => found);
      await renderInspector(host);
      expect(host.callsOf("plugin:updater|install_kind")).toHaveLength(1);
      expect(host.callsOf("plugin:updater|check")).toHaveLength(c.checks);
      expect(screen.queryByText("Update available: v1.1.0") !== null).toBe(c.banner);
      await click(within(screen.getByRole("banner")).getByRole("button", { name: "Info" }));
      const dialog = screen.getByRole("dialog", { name: "Tessaly" });
      expect(dialog.textContent?.includes(line)).toBe(c.aboutLine);
    });
  }
});

describe("log", () => {
  it("logs the export and clears", async () => {
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:tessaly/1");
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => undefined);
    await renderInspector(makeHost());
    await click(button("Start Scan"));
    await click(button("Export"));
    await click(screen.getByText("Export to CSV"));
    expect(logMessages()[1]).toMatch(/^Log exported to modbus-log-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.csv$/);
    await click(button("Clear"));
    expect(screen.getByText("Communication log will appear here")).toBeTruthy();
  });
});

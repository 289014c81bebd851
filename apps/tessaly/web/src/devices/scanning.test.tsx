import { act, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import {
  button,
  click,
  device,
  deviceRows,
  logLines,
  logMessages,
  makeHost,
  pollOnce,
  renderInspector,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

function cells(row: HTMLElement): string[] {
  return Array.from(row.querySelectorAll("td")).map((cell) => cell.textContent ?? "");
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

describe("scanning", () => {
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
});

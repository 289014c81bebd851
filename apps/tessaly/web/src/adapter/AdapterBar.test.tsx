import { act, fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { AdapterState } from "./adapterState";
import { flush, logLines, makeHost, renderInspector, wideLayoutWithFakePolls } from "../testing/inspector";

const desk = { id: "hci0", alias: "Desk", address: "00:1A:7D:DA:71:13", powered: true };
const dongle = { id: "hci1", alias: "Dongle", address: "5C:F3:70:00:00:01", powered: true };

function notice(): string | null {
  return document.querySelector(".adapter-notice")?.textContent ?? null;
}

wideLayoutWithFakePolls();

describe("adapter bar", () => {
  it("follows the back end's state beside the scan button, which waits for Bluetooth and says why", async () => {
    const host = makeHost().on("get_adapter_state", () => ({ state: "no_adapter", adapters: [], selected: null }));
    await renderInspector(host);
    expect(notice()).toBe(
      "No Bluetooth adapter foundPlug in a Bluetooth adapter; Tessaly uses it as soon as it appears.",
    );
    const scan = () => screen.getByRole("button", { name: "Start Scan" }) as HTMLButtonElement;
    expect(scan().disabled).toBe(true);
    expect(scan().title).toBe("No Bluetooth adapter found");
    expect(document.getElementById(scan().getAttribute("aria-describedby") ?? "")?.textContent).toBe(notice());
    fireEvent.click(scan());
    await flush();
    expect(host.callsOf("start_scan")).toEqual([]);

    const states: [AdapterState, string | null][] = [
      [{ state: "no_service", adapters: [], selected: null }, "The Bluetooth service (bluetoothd) is not running"],
      [{ state: "no_bus", adapters: [], selected: null }, "The system bus is not available"],
      [
        { state: "blocked", adapters: [{ ...desk, powered: false }], selected: "hci0" },
        "Bluetooth is blocked (rfkill)",
      ],
      [{ state: "off", adapters: [{ ...desk, powered: false }], selected: "hci0" }, "Bluetooth is offTurn on"],
      [{ state: "on", adapters: [desk], selected: "hci0" }, null],
    ];
    for (const [state, shown] of states) {
      act(() => host.emit("ble-event", { type: "adapter_state", ...state }));
      await flush();
      expect(notice()?.startsWith(shown ?? "") ?? null, state.state).toBe(shown === null ? null : true);
      expect(scan().disabled, state.state).toBe(shown !== null);
    }
    fireEvent.click(scan());
    await flush();
    expect(host.callsOf("start_scan")).toHaveLength(1);
  });

  it("turns Bluetooth on, and logs a refusal with its reason", async () => {
    let refuse = true;
    const host = makeHost()
      .on("get_adapter_state", () => ({ state: "off", adapters: [{ ...desk, powered: false }], selected: "hci0" }))
      .on("set_adapter_powered", () => {
        if (refuse) throw "Failed to set power: Blocked through rfkill";
        return null;
      });
    await renderInspector(host);
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    await flush();
    refuse = false;
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    await flush();
    expect(host.callsOf("set_adapter_powered").map((call) => call.args)).toEqual([
      { powered: true },
      { powered: true },
    ]);
    expect(logLines()).toEqual(["\u2717 Turn on failed: Failed to set power: Blocked through rfkill"]);
  });

  it("offers a picker naming each adapter only when there are several, and uses the one picked", async () => {
    let state: AdapterState = { state: "on", adapters: [desk], selected: "hci0" };
    const host = makeHost()
      .on("get_adapter_state", () => state)
      .on("select_adapter", (args) => {
        state = { ...state, selected: String(args?.id) };
        return null;
      });
    await renderInspector(host);
    expect(screen.queryByRole("combobox")).toBeNull();

    state = { state: "on", adapters: [desk, dongle], selected: "hci0" };
    act(() => host.emit("ble-event", { type: "adapter_state", ...state }));
    await flush();
    const picker = screen.getByRole("combobox") as HTMLSelectElement;
    expect(Array.from(picker.options).map((option) => option.textContent)).toEqual([
      "Desk (00:1A:7D:DA:71:13)",
      "Dongle (5C:F3:70:00:00:01)",
    ]);
    expect(picker.value).toBe("hci0");

    picker.value = "hci1";
    fireEvent.change(picker);
    await flush();
    expect(host.callsOf("select_adapter").map((call) => call.args)).toEqual([{ id: "hci1" }]);
    expect((screen.getByRole("combobox") as HTMLSelectElement).value).toBe("hci1");
  });
});

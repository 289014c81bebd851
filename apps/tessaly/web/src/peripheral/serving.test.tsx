import { cleanup, fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import {
  button,
  click,
  connectFirstDevice,
  flush,
  logLines,
  makeHost,
  renderInspector,
  wideLayoutWithFakePolls,
} from "../testing/inspector";
import { act } from "@testing-library/preact";
import type { AdapterState } from "../adapter/adapterState";
import type { ServingInfo } from "./serving";

wideLayoutWithFakePolls();

const kHeart = "AA:BB:CC:DD:EE:01";
const kServed = "00:AA:01:01:00:01";
const kCentral = "00:AA:01:00:00:00";

const adapters: AdapterState = {
  state: "on",
  adapters: [
    { id: "hci0", alias: "Laptop", address: kCentral, powered: true },
    { id: "hci1", alias: "Dongle", address: kServed, powered: true },
  ],
  selected: "hci0",
};

function serving(overrides: Partial<ServingInfo["report"]> = {}): ServingInfo {
  return {
    serving: 1,
    device: kHeart,
    name: "Heart",
    report: {
      type: "serving",
      adapter: kServed,
      services: ["0000180f-0000-1000-8000-00805f9b34fb"],
      advertising: true,
      handles_kept: true,
      refusals: [],
      ...overrides,
    },
  };
}

const tooLong = {
  part: "advertisement",
  kind: "invalid_argument",
  text: "Advertising data too long for legacy advertising: 34 of 31 bytes",
  next_step:
    "Leave out some of the profile's advertised services, manufacturer or service data, appearance or TX power; " +
    "meanwhile it advertises without its TX power.",
};

/** An activity of the remote central as the back end sends it. */
function activity(direction: string, type: string, message: string, more: Record<string, unknown> = {}) {
  return {
    serving: 1,
    device: kHeart,
    direction,
    activity: {
      type,
      time: 1767355200123456,
      central: kCentral,
      handle: null,
      uuid: null,
      descriptor: false,
      characteristic: null,
      value: null,
      write_type: null,
      message,
      ...more,
    },
  };
}

function emit(host: ReturnType<typeof makeHost>, payload: unknown): Promise<void> {
  act(() => host.emit("serving-event", payload));
  return flush();
}

describe("serving on the air", () => {
  it("serves the shown device from another adapter than the central's, shows what serves and what not, and stops", async () => {
    const host = makeHost()
      .on("get_adapter_state", () => adapters)
      .on("serve_device", () => serving({ refusals: [tooLong] }));
    await renderInspector(host);
    await connectFirstDevice();
    await click(button("Serve on the air…"));

    const dialog = screen.getByRole("dialog", { name: "Serve on the air" });
    expect((within(dialog).getByRole("combobox") as HTMLSelectElement).value).toBe("hci1");
    expect(
      within(dialog)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual([`Laptop (${kCentral}), in use as the central`, `Dongle (${kServed})`]);
    await click(within(dialog).getByRole("button", { name: "Serve" }));

    expect(screen.queryByRole("dialog", { name: "Serve on the air" })).toBeNull();
    expect(host.callsOf("serve_device").map((call) => call.args)).toEqual([{ id: kHeart, adapter: "hci1" }]);
    const panel = screen.getByRole("region", { name: "Serving Heart" });
    expect(panel.textContent).toContain("On the air: Heart");
    expect(panel.textContent).toContain(`from ${kServed}`);
    expect(panel.textContent).toContain("advertising");
    expect(panel.textContent).toContain(
      "Not served: advertisement (Advertising data too long for legacy advertising: 34 of 31 bytes)",
    );
    expect(panel.textContent).toContain("meanwhile it advertises without its TX power.");
    expect(logLines().slice(-2)).toEqual([
      `\u2500\u2500 Serving Heart on the air from ${kServed}`,
      `\u2717 Not served: advertisement: ${tooLong.text}. ${tooLong.next_step}`,
    ]);

    await click(within(panel).getByRole("button", { name: "Stop" }));
    expect(host.callsOf("stop_serving").map((call) => call.args)).toEqual([{ serving: 1 }]);
    await emit(host, { serving: 1, device: kHeart, stopped: true });
    expect(screen.queryByRole("region", { name: "Serving Heart" })).toBeNull();
    expect(logLines().at(-1)).toBe("\u2500\u2500 Stopped serving Heart");
  });

  it("logs what the remote central does in the back end's words, as it happens, without sending it to the recorder", async () => {
    const host = makeHost()
      .on("get_servings", () => [serving()])
      .on("start_recording", () => ({ recording: true, entries: 0, bytes: 0, file: "/tmp/r.jsonl", error: null }));
    await renderInspector(host);
    // Served from the start: listed before anything is asked.
    expect(screen.getByRole("region", { name: "Serving Heart" })).toBeTruthy();
    await click(button("Record"));
    const level = "00002a19-0000-1000-8000-00805f9b34fb";
    await emit(host, activity("info", "connected", `Central ${kCentral} connected`));
    await emit(
      host,
      activity("tx", "read", `Central read ${level} (0x0003): 64`, { handle: 3, uuid: level, value: "64" }),
    );
    await emit(
      host,
      activity("rx", "write", `Central wrote ${level} (0x0003): 01 (without response)`, {
        handle: 3,
        uuid: level,
        value: "01",
        write_type: "command",
      }),
    );
    await emit(
      host,
      activity("info", "subscribed", `Central subscribed to ${level} (0x0003)`, { handle: 3, uuid: level }),
    );
    // A payload of another shape is dropped.
    await emit(host, { serving: 1, device: kHeart, direction: "sideways", activity: {} });
    await emit(host, activity("info", "disconnected", `Central ${kCentral} disconnected`));

    expect(logLines().slice(-5)).toEqual([
      `\u2500\u2500 Central ${kCentral} connected`,
      `TX Central read ${level} (0x0003): 64`,
      `RX Central wrote ${level} (0x0003): 01 (without response)`,
      `\u2500\u2500 Central subscribed to ${level} (0x0003)`,
      `\u2500\u2500 Central ${kCentral} disconnected`,
    ]);
    const shipped = host
      .callsOf("record_entries")
      .flatMap((call) => (call.args as { entries: { message: string }[] }).entries.map((entry) => entry.message));
    expect(shipped.filter((message) => message.startsWith("Central"))).toEqual([]);
  });

  it("closes the dialog without serving on Cancel, and logs a serving the back end refuses", async () => {
    for (const cancel of [true, false]) {
      cleanup();
      const host = makeHost()
        .on("get_adapter_state", () => ({ ...adapters, adapters: adapters.adapters.slice(0, 1) }))
        .on("serve_device", () => {
          throw "No BLE adapter found. Is Bluetooth enabled?";
        });
      await renderInspector(host);
      await connectFirstDevice();
      await click(button("Serve on the air…"));
      const dialog = screen.getByRole("dialog", { name: "Serve on the air" });
      // With one adapter there is nothing to choose: the back end's default serves.
      expect(within(dialog).queryByRole("combobox")).toBeNull();
      fireEvent.click(within(dialog).getByRole("button", { name: cancel ? "Cancel" : "Serve" }));
      await flush();
      expect(screen.queryByRole("dialog")).toBeNull();
      if (cancel) {
        expect(host.callsOf("serve_device")).toEqual([]);
      } else {
        expect(host.callsOf("serve_device").map((call) => call.args)).toEqual([{ id: kHeart, adapter: null }]);
        expect(logLines().at(-1)).toBe("\u2717 Serve on the air failed: No BLE adapter found. Is Bluetooth enabled?");
      }
    }
  });
});

// The log as the inspector fills it: which device each line is about, what happened beside the message, and the
// errors and connects that a flood of notifications does not take from its filters.
import { act, fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { kLogCapacity } from "../core/logBook";
import {
  attributeTree,
  characteristic,
  click,
  connectFirstDevice,
  device,
  flush,
  kRx,
  kTx,
  kUart,
  logMessages,
  makeHost,
  renderInspector,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

wideLayoutWithFakePolls();

const kHeartRate = "00002a37-0000-1000-8000-00805f9b34fb";
const kAlarm = "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3";
const kHeart = device();
const kUartDevice = device({ id: "AA:BB:CC:DD:EE:02", name: "", address: "AA:BB:CC:DD:EE:02" });

const heartServices = attributeTree([
  {
    uuid: "0000180d-0000-1000-8000-00805f9b34fb",
    is_primary: true,
    characteristics: [characteristic(kHeartRate, { notify: true }), characteristic(kAlarm, { indicate: true })],
  },
  {
    uuid: kUart,
    is_primary: false,
    characteristics: [
      characteristic(kRx, { write: true, write_without_response: true }),
      characteristic(kTx, { notify: true, write: true }),
    ],
  },
]);

function notify(deviceId: string, uuid: string, value: string) {
  return { type: "characteristic_notify", device_id: deviceId, char_uuid: uuid, value };
}

/** Each drawn line's device, message and what is shown after the message. */
function drawn(): [string, string, string][] {
  return screen
    .queryAllByTitle("Click to copy")
    .map((line) => [
      line.querySelector(".log-device")?.textContent ?? "",
      line.querySelector(".log-message")?.textContent ?? "",
      [...line.querySelectorAll(".log-handle, .log-kind, .log-decoded")].map((part) => part.textContent).join(" | "),
    ]);
}

function log(): HTMLElement {
  return document.querySelector(".log-panel") as HTMLElement;
}

describe("the log of the inspector", () => {
  it("names each line's device, says how values were pushed and written, and decodes what it can", async () => {
    const host = makeHost([kHeart]).on("discover_attributes", () => heartServices);
    await renderInspector(host);
    await connectFirstDevice();
    act(() => {
      host.emit("ble-event", notify(kHeart.id, kHeartRate, "0648"));
      host.emit("ble-event", notify(kHeart.id, kAlarm, "01"));
    });
    const field = (uuid: string) => document.querySelector(`[data-char="${uuid}"] input[placeholder="hex value"]`);
    fireEvent.input(field(kRx) as HTMLElement, { target: { value: "0102" } });
    fireEvent.keyDown(field(kRx) as HTMLElement, { key: "Enter" });
    await flush();
    fireEvent.change(screen.getByRole("combobox", { name: `Write kind for ${kRx}` }), { target: { value: "request" } });
    fireEvent.input(field(kRx) as HTMLElement, { target: { value: "03" } });
    fireEvent.keyDown(field(kRx) as HTMLElement, { key: "Enter" });
    await flush();

    expect(drawn()).toEqual([
      ["Heart", "Connected to Heart", ""],
      ["Heart", `Notify ${kHeartRate}: 0648`, "72 bpm, contact detected"],
      ["Heart", `Notify ${kAlarm}: 01`, "indication"],
      // Offering both, it is written without response until the user chooses, as the back end chooses.
      ["Heart", `Write to ${kRx}: 0102`, "without response"],
      ["Heart", `Write to ${kRx}: 03`, "with response"],
    ]);
  });

  it("names a device without a name by its address, also after it left", async () => {
    const host = makeHost([kUartDevice]).on("discover_attributes", () => []);
    await renderInspector(host);
    await connectFirstDevice();
    await click(screen.getByRole("button", { name: "Disconnect" }));
    expect(drawn().map(([name, message]) => [name, message])).toEqual([
      ["AA:BB:CC:DD:EE:02", "Connected to AA:BB:CC:DD:EE:02"],
      ["AA:BB:CC:DD:EE:02", "Disconnected from AA:BB:CC:DD:EE:02"],
    ]);
  });

  it("keeps a connect and an error for the Errors and device filters through a flood that pushes them out of All", async () => {
    const host = makeHost([kHeart, kUartDevice])
      .on("discover_attributes", () => heartServices)
      .on("write_attribute", () => {
        throw "Failed to write: busy";
      });
    await renderInspector(host);
    await connectFirstDevice();
    const field = document.querySelector(`[data-char="${kTx}"] input[placeholder="hex value"]`) as HTMLElement;
    fireEvent.input(field, { target: { value: "01" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await flush();
    act(() => {
      for (let i = 0; i < kLogCapacity; i++) host.emit("ble-event", notify(kUartDevice.id, kTx, "0648"));
    });
    expect(logMessages()).toHaveLength(kLogCapacity);
    expect(logMessages()).not.toContain("Connected to Heart");

    await click(within(log()).getByRole("button", { name: "Errors" }));
    expect(drawn()).toEqual([["Heart", "Write failed: Failed to write: busy", ""]]);
    expect(log().querySelector(".log-filter-hidden")?.textContent).toBe(`${kLogCapacity + 1} hidden by the filter`);

    await click(within(log()).getByRole("button", { name: "All" }));
    fireEvent.change(within(log()).getByRole("combobox", { name: "Device" }), { target: { value: kHeart.id } });
    expect(logMessages()).toEqual(["Connected to Heart", "Write failed: Failed to write: busy"]);
  });

  it("logs a reconnect, pairing's questions without their keys, Pair and Forget and their refusals", async () => {
    const host = makeHost([kHeart])
      .on("discover_attributes", () => heartServices)
      .on("get_pairing_state", () => ({ paired: false, bonded: false, trusted: false }));
    await renderInspector(host);
    await connectFirstDevice();
    act(() => host.emit("ble-event", { type: "connection_lost", id: kHeart.id, name: "Heart" }));
    await click(within(document.querySelector("main") as HTMLElement).getByRole("button", { name: "Reconnect" }));
    act(() =>
      host.emit("ble-event", {
        type: "pairing_request",
        request: 1,
        id: kHeart.id,
        prompt: "confirm",
        passkey: "394172",
        pin_code: null,
      }),
    );
    await click(screen.getByRole("button", { name: "Pair" }));
    const forget = async () => {
      await click(screen.getByRole("button", { name: "Forget" }));
      await click(screen.getByRole("button", { name: "Forget it" }));
    };
    host.on("forget_device", () => {
      throw "Failed to remove device: busy";
    });
    await forget();
    host.on("forget_device", () => null);
    await forget();

    expect(drawn()).toEqual([
      ["Heart", "Connected to Heart", ""],
      ["Heart", "Connection lost: Heart", ""],
      ["Heart", "Connected to Heart", "reconnect"],
      ["Heart", "Pairing request from Heart: a passkey to confirm", ""],
      ["Heart", "Paired with Heart", ""],
      ["Heart", "Forget failed: Failed to remove device: busy", ""],
      ["Heart", "Forgot Heart", ""],
    ]);
  });

  it("names the handle of a notification where the device holds its UUID twice", async () => {
    const kChannel = "a7c10105-2f3e-4b5a-8c6d-7e8f90a1b2c3";
    const host = makeHost([kHeart]).on("discover_attributes", () =>
      attributeTree([
        {
          uuid: kUart,
          is_primary: true,
          characteristics: [
            characteristic(kChannel, { notify: true }),
            characteristic(kChannel, { notify: true }),
            characteristic(kTx, { notify: true }),
          ],
        },
      ]),
    );
    await renderInspector(host);
    await connectFirstDevice();
    act(() => {
      host.emit("ble-event", {
        type: "attribute_notify",
        device_id: kHeart.id,
        handle: 0x03,
        char_uuid: kChannel,
        value: "10",
      });
      host.emit("ble-event", {
        type: "attribute_notify",
        device_id: kHeart.id,
        handle: 0x05,
        char_uuid: kChannel,
        value: "20",
      });
      host.emit("ble-event", {
        type: "attribute_notify",
        device_id: kHeart.id,
        handle: 0x07,
        char_uuid: kTx,
        value: "30",
      });
    });
    expect(drawn().slice(1)).toEqual([
      ["Heart", `Notify ${kChannel}: 10`, "0x0003"],
      ["Heart", `Notify ${kChannel}: 20`, "0x0005"],
      ["Heart", `Notify ${kTx}: 30`, ""],
    ]);
  });
});

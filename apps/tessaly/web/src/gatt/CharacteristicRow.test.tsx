import { act, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  charRow,
  characteristic,
  click,
  connectFirstDevice,
  flush,
  kBattery,
  kLevel,
  kRx,
  kTx,
  kUart,
  logMessages,
  makeHost,
  renderInspector,
  services,
  setWindowWidth,
} from "../testing/inspector";

const kHeartRate = "00002a37-0000-1000-8000-00805f9b34fb";
const kHeartService = "0000180d-0000-1000-8000-00805f9b34fb";
const kTemperature = "12345678-0000-4000-8000-00000000beef";
const kUserDescription = "00002901-0000-1000-8000-00805f9b34fb";
const kConfiguration = "00002902-0000-1000-8000-00805f9b34fb";
const kPresentation = "00002904-0000-1000-8000-00805f9b34fb";
const kDeviceId = "AA:BB:CC:DD:EE:01";

const standardNames = {
  [kBattery]: "Battery Service",
  [kLevel]: "Battery Level",
  [kConfiguration]: "Client Characteristic Configuration",
  [kUserDescription]: "Characteristic User Description",
};

const withHeartRate = [
  ...services,
  {
    uuid: kHeartService,
    is_primary: true,
    characteristics: [
      characteristic(kHeartRate, { notify: true }),
      characteristic(kTemperature, { read: true, notify: true }),
    ],
  },
];

/** A host whose device has descriptors: kTx a User Description, kTemperature a Presentation Format. */
function richHost() {
  return makeHost()
    .on("discover_services", () => withHeartRate)
    .on("get_uuid_names", () => ({ standard: standardNames, user: {} }))
    .on("get_link_info", () => ({ mtu: 247 }))
    .on("get_descriptors", (args) => {
      if (args?.charUuid === kTx) return [{ uuid: kUserDescription, flags: ["read"] }];
      if (args?.charUuid === kLevel) return [{ uuid: kConfiguration, flags: ["read", "write"] }];
      if (args?.charUuid === kTemperature) return [{ uuid: kPresentation, flags: ["read"] }];
      return [];
    })
    .on("read_descriptor", (args) => {
      if (args?.descriptorUuid === kUserDescription) return "5561727420545800"; // "Uart TX" and a NUL
      if (args?.descriptorUuid === kPresentation) return "0eff2f27010000"; // sint16, 10^-1, degree Celsius
      return "0100";
    });
}

/** The row with what is drawn under it: details, value inspector, chart and descriptors. */
function charBlock(uuid: string): HTMLElement {
  return charRow(uuid).parentElement as HTMLElement;
}

async function connect(): Promise<void> {
  await connectFirstDevice();
  await flush();
}

function notify(uuid: string, value: string) {
  return { type: "characteristic_notify", device_id: kDeviceId, char_uuid: uuid, value };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  setWindowWidth(1024);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("names", () => {
  it("shows the assigned name, the User Description and the link's MTU after discovery", async () => {
    await renderInspector(richHost());
    await connect();
    const batteryBox = screen.getByText(`Service: ${kBattery}`).closest("section") as HTMLElement;
    expect(within(batteryBox).getByText("Battery Service")).toBeTruthy();
    expect(within(charRow(kLevel)).getByText("Battery Level")).toBeTruthy();
    expect(within(charRow(kLevel)).getByText(kLevel)).toBeTruthy();
    expect(within(charRow(kTx)).getByText("Uart TX")).toBeTruthy();
    expect(screen.getByText("MTU 247")).toBeTruthy();
    expect(logMessages()).toEqual(["Connected to Heart"]);
  });

  it("stores the user's own name, shows it at once over the others, and removes it with a blank one", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    const rename = async (uuid: string, name: string) => {
      await click(within(charRow(uuid)).getByRole("button", { name: `Name ${uuid}` }));
      const field = screen.getByRole("textbox", { name: `Name for ${uuid}` });
      fireEvent.input(field, { target: { value: name } });
      fireEvent.keyDown(field, { key: "Enter" });
      await flush();
    };
    await rename(kTx, "Console out");
    expect(host.callsOf("set_uuid_name").map((call) => call.args)).toEqual([{ uuid: kTx, name: "Console out" }]);
    expect(within(charRow(kTx)).getByText("Console out")).toBeTruthy();
    expect(within(charRow(kTx)).queryByText("Uart TX")).toBeNull();
    await rename(kTx, "  ");
    expect(within(charRow(kTx)).getByText("Uart TX")).toBeTruthy();
  });

  it("keeps the shown name when the host refuses one, and logs why", async () => {
    const host = richHost().on("set_uuid_name", () => {
      throw "Error parsing UUID: bad";
    });
    await renderInspector(host);
    await connect();
    await click(within(charRow(kLevel)).getByRole("button", { name: `Name ${kLevel}` }));
    const field = screen.getByRole("textbox", { name: `Name for ${kLevel}` });
    fireEvent.input(field, { target: { value: "Charge" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await flush();
    expect(within(charRow(kLevel)).getByText("Battery Level")).toBeTruthy();
    expect(logMessages()).toContain("Naming failed: Error parsing UUID: bad");
  });
});

describe("descriptors", () => {
  it("lists them under their characteristic and reads one with a click", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    const list = within(charBlock(kLevel)).getByRole("list", { name: `Descriptors of ${kLevel}` });
    expect(within(list).getByText("Client Characteristic Configuration")).toBeTruthy();
    expect(within(list).getByText("read \u00B7 write")).toBeTruthy();
    await click(within(list).getByRole("button", { name: `Read descriptor ${kConfiguration}` }));
    expect(host.callsOf("read_descriptor").at(-1)?.args).toEqual({
      deviceId: kDeviceId,
      charUuid: kLevel,
      descriptorUuid: kConfiguration,
    });
    expect(within(list).getByText("0100")).toBeTruthy();
    expect(logMessages().at(-1)).toBe(`Read descriptor ${kConfiguration} of ${kLevel}: 0100`);
  });

  it("logs a failed descriptor read", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    host.on("read_descriptor", () => {
      throw "Failed to read descriptor: not permitted";
    });
    await click(screen.getByRole("button", { name: `Read descriptor ${kConfiguration}` }));
    expect(logMessages().at(-1)).toBe("Read descriptor failed: Failed to read descriptor: not permitted");
  });
});

describe("values", () => {
  it("shows the last read value with its time and decoded line, and inspects it", async () => {
    await renderInspector(richHost());
    await connect();
    await click(within(charRow(kLevel)).getByRole("button", { name: "Read" }));
    expect(charRow(kLevel).querySelector(".char-value")?.textContent).toBe("64");
    const block = charBlock(kLevel);
    expect(within(block).getByText("100%")).toBeTruthy();
    expect(block.querySelector(".char-time")?.textContent).toMatch(/^\d\d:\d\d:\d\d\.\d\d\d$/);
    const inspect = within(charRow(kLevel)).getByRole("button", { name: `Inspect value of ${kLevel}` });
    expect(inspect.getAttribute("aria-expanded")).toBe("false");
    await click(inspect);
    const panel = screen.getByRole("region", { name: `Value of ${kLevel}` });
    expect(within(panel).getByText("uint8").nextElementSibling?.textContent).toBe("100");
    expect(within(panel).getByText("UTF-8").nextElementSibling?.textContent).toBe("d");
    expect(within(panel).getByText("Decoded").nextElementSibling?.textContent).toBe("100%");
    await click(inspect);
    expect(screen.queryByRole("region", { name: `Value of ${kLevel}` })).toBeNull();
  });

  it("decodes notifications, by assigned number and by Presentation Format", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    act(() => {
      host.emit("ble-event", notify(kHeartRate, "0648"));
      host.emit("ble-event", notify(kTemperature, "d700"));
    });
    await flush();
    expect(within(charBlock(kHeartRate)).getByText("72 bpm, contact detected")).toBeTruthy();
    expect(within(charBlock(kTemperature)).getByText("21.5 \u00b0C")).toBeTruthy();
    expect(logMessages().slice(-2)).toEqual([`Notify ${kHeartRate}: 0648`, `Notify ${kTemperature}: d700`]);
  });

  it("shows a malformed value as a dash", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    act(() => host.emit("ble-event", notify(kHeartRate, "01")));
    await flush();
    expect(charBlock(kHeartRate).querySelector(".char-decoded")?.textContent).toBe("\u2014");
  });
});

describe("notifications", () => {
  it("turns Notify into Stop, counts what arrives, and Stop ends only that subscription", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    await click(within(charRow(kHeartRate)).getByRole("button", { name: "Notify" }));
    await click(within(charRow(kTx)).getByRole("button", { name: "Notify" }));
    act(() => {
      host.emit("ble-event", notify(kHeartRate, "0048"));
      host.emit("ble-event", notify(kHeartRate, "0049"));
    });
    await flush();
    expect(charBlock(kHeartRate).querySelector(".char-rate")?.textContent).toMatch(/^2 notifications \u00B7 \d+\/s$/);
    await click(within(charRow(kHeartRate)).getByRole("button", { name: "Stop" }));
    expect(host.callsOf("unsubscribe_characteristic").map((call) => call.args)).toEqual([
      { deviceId: kDeviceId, charUuid: kHeartRate },
    ]);
    expect(logMessages().at(-1)).toBe(`Unsubscribed from notifications on ${kHeartRate}`);
    expect(within(charRow(kHeartRate)).getByRole("button", { name: "Notify" })).toBeTruthy();
    expect(within(charRow(kTx)).getByRole("button", { name: "Stop" })).toBeTruthy();
  });

  it("stays subscribed when Stop fails, and logs why", async () => {
    const host = richHost().on("unsubscribe_characteristic", () => {
      throw "Not connected";
    });
    await renderInspector(host);
    await connect();
    await click(within(charRow(kHeartRate)).getByRole("button", { name: "Notify" }));
    await click(within(charRow(kHeartRate)).getByRole("button", { name: "Stop" }));
    expect(logMessages().at(-1)).toBe("Unsubscribe failed: Not connected");
    expect(within(charRow(kHeartRate)).getByRole("button", { name: "Stop" })).toBeTruthy();
  });

  it("offers Plot once a value has a number, and draws the chart while it is on", async () => {
    // The test DOM has no 2D canvas: a context that accepts every call stands in for it.
    const context: unknown = new Proxy(
      {},
      { get: (_, key) => (key === "measureText" ? () => ({ width: 10 }) : () => undefined) },
    );
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as CanvasRenderingContext2D);
    vi.stubGlobal(
      "Path2D",
      class {
        moveTo() {}
        lineTo() {}
        rect() {}
        arc() {}
        closePath() {}
        bezierCurveTo() {}
        addPath() {}
      },
    );
    const host = richHost();
    await renderInspector(host);
    await connect();
    expect(within(charRow(kHeartRate)).queryByRole("button", { name: "Plot" })).toBeNull();
    act(() => host.emit("ble-event", notify(kHeartRate, "0048")));
    await flush();
    const plot = within(charRow(kHeartRate)).getByRole("button", { name: "Plot" });
    expect(plot.getAttribute("aria-pressed")).toBe("false");
    await click(plot);
    expect(plot.getAttribute("aria-pressed")).toBe("true");
    const chart = screen.getByRole("img", { name: `Chart of ${kHeartRate} over the last minute` });
    await vi.waitFor(() => expect(chart.querySelector("canvas")).not.toBeNull(), { timeout: 60_000 });
    act(() => host.emit("ble-event", notify(kHeartRate, "0049")));
    await flush();
    await click(plot);
    expect(screen.queryByRole("img", { name: `Chart of ${kHeartRate} over the last minute` })).toBeNull();
  });
});

describe("writes", () => {
  async function typeAndWrite(uuid: string, text: string): Promise<void> {
    const field = charRow(uuid).querySelector("input.write-field") as HTMLInputElement;
    fireEvent.input(field, { target: { value: text } });
    await flush();
    fireEvent.keyDown(field, { key: "Enter" });
    await flush();
  }

  async function choose(uuid: string, label: string, value: string): Promise<void> {
    fireEvent.change(within(charRow(uuid)).getByRole("combobox", { name: `${label} for ${uuid}` }), {
      target: { value },
    });
    await flush();
  }

  it.each([
    ["text", "Hi", "4869"],
    ["uint16", "513", "0102"],
    ["int8", "-1", "ff"],
  ])("converts %s to the hex it writes", async (format, text, hex) => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    await choose(kTx, "Write format", format);
    await typeAndWrite(kTx, text);
    expect(host.callsOf("write_characteristic").map((call) => call.args)).toEqual([
      { deviceId: kDeviceId, charUuid: kTx, value: hex },
    ]);
    expect(logMessages().at(-1)).toBe(`Write to ${kTx}: ${hex}`);
  });

  it("says why text does not fit its format, and writes nothing", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    await choose(kTx, "Write format", "int8");
    await typeAndWrite(kTx, "300");
    expect(within(charBlock(kTx)).getByRole("alert").textContent).toBe("300 does not fit int8 (-128 to 127)");
    expect(host.callsOf("write_characteristic")).toEqual([]);
    await typeAndWrite(kTx, "30");
    expect(within(charBlock(kTx)).queryByRole("alert")).toBeNull();
  });

  it("writes without response where that is all there is, or where the user chose it", async () => {
    const host = richHost().on("discover_services", () => [
      {
        uuid: kUart,
        is_primary: true,
        characteristics: [
          characteristic(kRx, { write: true, write_without_response: true }),
          characteristic(kTx, { write_without_response: true }),
        ],
      },
    ]);
    await renderInspector(host);
    await connect();
    await typeAndWrite(kTx, "01");
    await typeAndWrite(kRx, "02");
    await choose(kRx, "Write kind", "command");
    await typeAndWrite(kRx, "03");
    await choose(kRx, "Write kind", "request");
    await typeAndWrite(kRx, "04");
    expect(host.calls.filter((call) => call.name.startsWith("write_")).map((call) => [call.name, call.args])).toEqual([
      ["write_characteristic_with", { deviceId: kDeviceId, charUuid: kTx, value: "01", type: "command" }],
      ["write_characteristic", { deviceId: kDeviceId, charUuid: kRx, value: "02" }],
      ["write_characteristic_with", { deviceId: kDeviceId, charUuid: kRx, value: "03", type: "command" }],
      ["write_characteristic_with", { deviceId: kDeviceId, charUuid: kRx, value: "04", type: "request" }],
    ]);
  });
});

describe("the narrow layout", () => {
  it("shows names, decoded values, descriptors and Stop", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    setWindowWidth(500);
    await flush();
    await click(screen.getByRole("tab", { name: /Device/ }));
    expect(within(charRow(kLevel)).getByText("Battery Level")).toBeTruthy();
    expect(screen.getByText("MTU 247")).toBeTruthy();
    await click(within(charRow(kHeartRate)).getByRole("button", { name: "Notify" }));
    act(() => host.emit("ble-event", notify(kHeartRate, "0048")));
    await flush();
    expect(within(charRow(kHeartRate).parentElement as HTMLElement).getByText("72 bpm")).toBeTruthy();
    await click(within(charRow(kHeartRate)).getByRole("button", { name: "Stop" }));
    expect(host.callsOf("unsubscribe_characteristic")).toHaveLength(1);
    expect(within(charRow(kHeartRate)).getByRole("button", { name: "Notify" })).toBeTruthy();
    expect(screen.getByRole("list", { name: `Descriptors of ${kLevel}` })).toBeTruthy();
    expect(document.querySelector('main input[placeholder="hex value"]')).toBeNull();
  });
});

describe("rows that stay where they are drawn", () => {
  /** A reply the test lets go of. */
  function heldReply<T>(value: T) {
    let release = () => {};
    const reply = new Promise<T>((resolve) => (release = () => resolve(value)));
    return { reply, release };
  }

  it("draws the rows only with their descriptor lists", async () => {
    const descriptors = heldReply([{ uuid: kConfiguration, flags: ["read", "write"] }]);
    const host = richHost().on("get_descriptors", (args) => (args?.charUuid === kLevel ? descriptors.reply : []));
    await renderInspector(host);
    await connect();
    expect(host.callsOf("get_descriptors").length).toBeGreaterThan(0);
    expect(document.querySelector("[data-char]")).toBeNull();
    descriptors.release();
    await flush();
    expect(charRow(kLevel)).toBeTruthy();
    expect(screen.getByRole("list", { name: `Descriptors of ${kLevel}` })).toBeTruthy();
  });

  it.each([
    ["wide", 1024],
    ["narrow", 500],
  ])("keeps the link's line in the %s layout while its MTU is unknown", async (_layout, width) => {
    const link = heldReply({ mtu: 247 });
    const host = richHost().on("get_link_info", () => link.reply);
    setWindowWidth(width);
    await renderInspector(host);
    await connect();
    if (width < 1024) await click(screen.getByRole("tab", { name: /Device/ }));
    const line = document.querySelector(".device-link");
    expect(line?.textContent).toBe("\u00A0");
    link.release();
    await flush();
    expect(document.querySelector(".device-link")).toBe(line);
    expect(line?.textContent).toBe("MTU 247");
  });
});

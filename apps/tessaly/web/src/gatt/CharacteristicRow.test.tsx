import { act, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  attributeTree,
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
  serviceSpecs,
  setWindowWidth,
  valueHandle,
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

/**
 * The device's tree: kLevel with a Client Characteristic Configuration, kTx with a User Description, kTemperature with
 * a Presentation Format.
 */
const withHeartRate = attributeTree([
  {
    ...serviceSpecs[0]!,
    characteristics: [characteristic(kLevel, { read: true, notify: true }, [[kConfiguration, ["read", "write"]]])],
  },
  {
    ...serviceSpecs[1]!,
    characteristics: [
      characteristic(kRx, { write: true, write_without_response: true }),
      characteristic(kTx, { notify: true, write: true }, [[kUserDescription, ["read"]]]),
    ],
  },
  {
    uuid: kHeartService,
    is_primary: true,
    characteristics: [
      characteristic(kHeartRate, { notify: true }),
      characteristic(kTemperature, { read: true, notify: true }, [[kPresentation, ["read"]]]),
    ],
  },
]);

const descriptorsOf = (uuid: string) =>
  withHeartRate.flatMap((service) => service.characteristics).find((c) => c.uuid === uuid)?.descriptors ?? [];
const descriptorHandle = (charUuid: string, uuid: string) =>
  descriptorsOf(charUuid).find((descriptor) => descriptor.uuid === uuid)?.handle ?? 0;
const kConfigurationAt = descriptorHandle(kLevel, kConfiguration);

/** The descriptor values the device holds, by handle. */
function descriptorValues(): Record<number, string> {
  return {
    [descriptorHandle(kTx, kUserDescription)]: "5561727420545800", // "Uart TX" and a NUL
    [descriptorHandle(kTemperature, kPresentation)]: "0eff2f27010000", // sint16, 10^-1, degree Celsius
    [kConfigurationAt]: "0000",
  };
}

/** A host whose device has descriptors: kTx a User Description, kTemperature a Presentation Format. */
function richHost() {
  const values = descriptorValues();
  return makeHost()
    .on("discover_attributes", () => withHeartRate)
    .on("get_uuid_names", () => ({ standard: standardNames, user: {} }))
    .on("get_link_info", () => ({ mtu: 247 }))
    .on("read_descriptor_at", (args) => values[args?.handle as number] ?? "0100")
    .on("subscribe_attribute", (args) => {
      if (args?.handle === valueHandle(withHeartRate, kLevel)) values[kConfigurationAt] = "0100";
      return null;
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
  return {
    type: "attribute_notify",
    device_id: kDeviceId,
    handle: valueHandle(withHeartRate, uuid),
    char_uuid: uuid,
    value,
  };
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
    const batteryBox = screen.getByText("Service: 0x180F").closest("section") as HTMLElement;
    expect(within(batteryBox).getByText("Battery Service")).toBeTruthy();
    expect(within(charRow(kLevel)).getByText("Battery Level")).toBeTruthy();
    expect(within(charRow(kLevel)).getByTitle(kLevel).textContent).toBe("0x2A19");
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
    const list = within(charBlock(kLevel)).getByRole("list", { name: `Descriptors of ${kLevel} (0x0003)` });
    expect(within(list).getByText("Client Characteristic Configuration")).toBeTruthy();
    expect(within(list).getByText("read \u00B7 write")).toBeTruthy();
    expect(within(list).getByText("0x0004")).toBeTruthy();
    await click(within(list).getByRole("button", { name: `Read descriptor ${kConfiguration} (0x0004)` }));
    expect(host.callsOf("read_descriptor_at").at(-1)?.args).toEqual({ deviceId: kDeviceId, handle: kConfigurationAt });
    expect(within(list).getByText("0000")).toBeTruthy();
    expect(logMessages().at(-1)).toBe(`Read descriptor ${kConfiguration} of ${kLevel}: 0000`);
  });

  it("logs a failed descriptor read", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    host.on("read_descriptor_at", () => {
      throw "Failed to read descriptor: not permitted";
    });
    await click(screen.getByRole("button", { name: `Read descriptor ${kConfiguration} (0x0004)` }));
    expect(logMessages().at(-1)).toBe("Read descriptor failed: Failed to read descriptor: not permitted");
  });
});

describe("what descriptors say", () => {
  it("shows a Client Characteristic Configuration read before anew once the characteristic is subscribed", async () => {
    const host = richHost();
    await renderInspector(host);
    await connect();
    const list = within(charBlock(kLevel)).getByRole("list", { name: `Descriptors of ${kLevel} (0x0003)` });
    await click(within(list).getByRole("button", { name: `Read descriptor ${kConfiguration} (0x0004)` }));
    expect(list.querySelector(".descriptor-value")?.textContent).toBe("0000");
    await click(within(charRow(kLevel)).getByRole("button", { name: "Notify" }));
    expect(list.querySelector(".descriptor-value")?.textContent).toBe("0100");
    // Read again quietly: the log has the subscription, not a second descriptor read.
    expect(logMessages().slice(-2)).toEqual([
      `Read descriptor ${kConfiguration} of ${kLevel}: 0000`,
      `Subscribed to notifications on ${kLevel}`,
    ]);
  });

  it("reads a Presentation Format in words on its own line", async () => {
    await renderInspector(
      richHost().on("get_uuid_names", () => ({
        standard: { ...standardNames, "0000272f-0000-1000-8000-00805f9b34fb": "Celsius temperature (degree Celsius)" },
        user: {},
      })),
    );
    await connect();
    const row = charBlock(kTemperature).querySelector(`[data-descriptor="${kPresentation}"]`) as HTMLElement;
    expect(row.querySelector(".descriptor-value")?.textContent).toBe("0eff2f27010000");
    expect(row.querySelector(".descriptor-text")?.textContent).toBe(
      "sint16 \u00d7 10^-1, Celsius temperature (degree Celsius)",
    );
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
    const inspect = within(charRow(kLevel)).getByRole("button", { name: `Inspect value of ${kLevel} (0x0003)` });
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
    expect(charBlock(kHeartRate).querySelector(".char-rate")?.textContent).toMatch(
      /^2 notifications \u00B7 [\d.]+\/s$/,
    );
    await click(within(charRow(kHeartRate)).getByRole("button", { name: "Stop" }));
    expect(host.callsOf("unsubscribe_attribute").map((call) => call.args)).toEqual([
      { deviceId: kDeviceId, handle: valueHandle(withHeartRate, kHeartRate) },
    ]);
    expect(logMessages().at(-1)).toBe(`Unsubscribed from notifications on ${kHeartRate}`);
    expect(within(charRow(kHeartRate)).getByRole("button", { name: "Notify" })).toBeTruthy();
    expect(within(charRow(kTx)).getByRole("button", { name: "Stop" })).toBeTruthy();
  });

  it("stays subscribed when Stop fails, and logs why", async () => {
    const host = richHost().on("unsubscribe_attribute", () => {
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
    expect(host.callsOf("write_attribute").map((call) => call.args)).toEqual([
      { deviceId: kDeviceId, handle: valueHandle(withHeartRate, kTx), value: hex },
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
    expect(host.callsOf("write_attribute")).toEqual([]);
    await typeAndWrite(kTx, "30");
    expect(within(charBlock(kTx)).queryByRole("alert")).toBeNull();
  });

  it("writes with the kind its row shows: without response where that is all there is, or where the user chose it", async () => {
    const tree = attributeTree([
      {
        uuid: kUart,
        is_primary: true,
        characteristics: [
          characteristic(kRx, { write: true, write_without_response: true }),
          characteristic(kTx, { write_without_response: true }),
        ],
      },
    ]);
    const host = richHost().on("discover_attributes", () => tree);
    await renderInspector(host);
    await connect();
    // Until the user chooses, the back end chooses by the properties: without response where both are offered, as
    // the row says.
    const kind = within(charRow(kRx)).getByRole("combobox", { name: `Write kind for ${kRx}` }) as HTMLSelectElement;
    expect(kind.value).toBe("command");
    await typeAndWrite(kTx, "01");
    await typeAndWrite(kRx, "02");
    await choose(kRx, "Write kind", "command");
    await typeAndWrite(kRx, "03");
    await choose(kRx, "Write kind", "request");
    await typeAndWrite(kRx, "04");
    const [rx, tx] = [valueHandle(tree, kRx), valueHandle(tree, kTx)];
    expect(host.calls.filter((call) => call.name.startsWith("write_")).map((call) => [call.name, call.args])).toEqual([
      ["write_attribute", { deviceId: kDeviceId, handle: tx, value: "01" }],
      ["write_attribute", { deviceId: kDeviceId, handle: rx, value: "02" }],
      ["write_attribute", { deviceId: kDeviceId, handle: rx, value: "03", type: "command" }],
      ["write_attribute", { deviceId: kDeviceId, handle: rx, value: "04", type: "request" }],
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
    expect(host.callsOf("unsubscribe_attribute")).toHaveLength(1);
    expect(within(charRow(kHeartRate)).getByRole("button", { name: "Notify" })).toBeTruthy();
    expect(screen.getByRole("list", { name: `Descriptors of ${kLevel} (0x0003)` })).toBeTruthy();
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
    const tree = heldReply(withHeartRate);
    const host = richHost().on("discover_attributes", () => tree.reply);
    await renderInspector(host);
    await connect();
    expect(document.querySelector("[data-char]")).toBeNull();
    tree.release();
    await flush();
    expect(charRow(kLevel)).toBeTruthy();
    expect(screen.getByRole("list", { name: `Descriptors of ${kLevel} (0x0003)` })).toBeTruthy();
  });

  it.each([
    ["wide", 1024],
    ["narrow", 500],
  ])(
    "keeps the value's detail line in the %s layout before any value, so neither a value nor its decoded text moves the rows",
    async (_layout, width) => {
      const format = heldReply("0eff2f27010000");
      const host = richHost().on("read_descriptor_at", (args) =>
        args?.handle === descriptorHandle(kTemperature, kPresentation) ? format.reply : "0100",
      );
      setWindowWidth(width);
      await renderInspector(host);
      await connect();
      if (width < 1024) await click(screen.getByRole("tab", { name: /Device/ }));
      const block = charRow(kTemperature).parentElement as HTMLElement;
      const line = block.querySelector(".char-detail");
      expect(line).not.toBeNull();
      host.on("read_attribute", () => "d700");
      await click(within(charRow(kTemperature)).getByRole("button", { name: "Read" }));
      expect(block.querySelector(".char-detail")).toBe(line);
      expect(line?.querySelector(".char-decoded")).toBeNull();
      format.release();
      await flush();
      expect(block.querySelector(".char-detail")).toBe(line);
      expect(line?.querySelector(".char-decoded")?.textContent).toBe("21.5 \u00b0C");
    },
  );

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

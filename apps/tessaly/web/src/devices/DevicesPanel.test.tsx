import { act, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BleDeviceDetails, BleDeviceListing, BleDeviceSummary } from "./advertising";
import type { FakeHost } from "../testing/fakeHost";
import { flush, makeHost, pollOnce, renderInspector, setWindowWidth } from "../testing/inspector";

const kNow = 1_800_000_000_000;

function summary(overrides: Partial<BleDeviceSummary>): BleDeviceSummary {
  return {
    id: "AA:BB:CC:DD:EE:01",
    name: "Heart",
    rssi: -60,
    address: "AA:BB:CC:DD:EE:01",
    connected: false,
    last_seen: kNow,
    companies: [],
    services: [],
    ...overrides,
  };
}

const heart = summary({ services: ["Heart Rate"] });
const nordic = summary({
  id: "C0:11:22:33:44:55",
  address: "C0:11:22:33:44:55",
  name: "",
  rssi: -82,
  companies: ["Nordic Semiconductor ASA"],
});
const cached = summary({ id: "AA:BB:CC:DD:EE:03", address: "AA:BB:CC:DD:EE:03", name: "Old Tag", last_seen: null });

function details(overrides: Partial<BleDeviceDetails> = {}): BleDeviceDetails {
  return {
    id: nordic.id,
    address_type: "random",
    random_kind: "static",
    tx_power: -8,
    appearance: { value: 0x0341, name: "Heart Rate Sensor: Heart Rate Belt" },
    manufacturer_data: [
      { company_id: 0x0059, company: "Nordic Semiconductor ASA", value: "01 02 03" },
      { company_id: 0xabcd, company: null, value: "" },
    ],
    service_data: [{ uuid: "0000feaa-0000-1000-8000-00805f9b34fb", name: "Google LLC", value: "10 00" }],
    service_uuids: [{ uuid: "0000180d-0000-1000-8000-00805f9b34fb", name: "Heart Rate" }],
    rssi_history: [
      { t: kNow - 20_000, rssi: -80 },
      { t: kNow - 1_000, rssi: -82 },
    ],
    first_seen: kNow - 60_000,
    last_seen: kNow,
    ...overrides,
  };
}

/** A host whose listing answers the queued listings in turn, then "nothing changed". */
function listingHost(...listings: BleDeviceListing[]): FakeHost {
  let last = 0;
  return makeHost().on("get_device_listing", () => {
    const next = listings.shift();
    if (next) last = next.version;
    return next ?? { version: last, complete: false, devices: [], removed: [], signal: [] };
  });
}

function complete(version: number, devices: BleDeviceSummary[]): BleDeviceListing {
  return { version, complete: true, devices, removed: [], signal: [] };
}

function rowNames(): string[] {
  return Array.from(document.querySelectorAll("tbody tr.data-row")).map(
    (row) => row.querySelector(".row-name")?.textContent ?? "",
  );
}

function detailsButton(name: string): HTMLElement {
  return screen.getByRole("button", { name: `Show advertisement details for ${name}` });
}

async function click(label: string): Promise<void> {
  fireEvent.click(screen.getByLabelText(label));
  await flush();
}

async function type(label: string, text: string): Promise<void> {
  fireEvent.input(screen.getByLabelText(label), { target: { value: text } });
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"], now: kNow });
  setWindowWidth(1024);
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the incremental listing", () => {
  it("applies changes and removals since the version it asked for; the counter counts every listed device", async () => {
    const host = listingHost(complete(4, [heart, nordic]), {
      version: 7,
      complete: false,
      devices: [summary({ ...heart, rssi: -40 }), cached],
      removed: [nordic.id],
      signal: [],
    });
    await renderInspector(host);
    await pollOnce();
    expect(rowNames()).toEqual(["Heart", "(unknown)"]);
    expect(screen.getByText("2 devices found")).toBeTruthy();
    await pollOnce();
    expect(rowNames()).toEqual(["Heart", "Old Tag"]);
    expect(document.querySelector("tbody tr.data-row td")?.textContent).toBe("-40");
    await pollOnce();
    expect(host.callsOf("get_device_listing").map((call) => call.args)).toEqual([
      { since: 0 },
      { since: 4 },
      { since: 7 },
    ]);
    expect(host.callsOf("get_devices")).toHaveLength(0);
  });

  it("keeps the keyboard's focus on its device when a signal moves the rows", async () => {
    const host = listingHost(
      complete(2, [
        { ...heart, rssi: -40 },
        { ...nordic, rssi: -50 },
      ]),
      {
        version: 3,
        complete: false,
        devices: [],
        removed: [],
        signal: [[heart.id, -70, kNow + 500]],
      },
    );
    await renderInspector(host);
    await pollOnce();
    fireEvent.click(screen.getByRole("columnheader", { name: "RSSI" }));
    await flush();
    expect(rowNames()).toEqual(["Heart", "(unknown)"]);
    detailsButton("Heart").focus();
    await pollOnce();
    expect(rowNames()).toEqual(["(unknown)", "Heart"]);
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Show advertisement details for Heart");
  });

  it.each([
    ["unsorted", [], ["Heart", "(unknown)", "Old Tag"], ["-90", "-30", "-60"]],
    ["sorted by name: the order stands", ["Name"], ["(unknown)", "Heart", "Old Tag"], ["-30", "-90", "-60"]],
    // The RSSI column sorts its texts as the data table does: "-30" before "-60".
    ["sorted by RSSI: sorted again", ["RSSI"], ["(unknown)", "Old Tag", "Heart"], ["-30", "-60", "-90"]],
  ])("moves a row's RSSI and sparkline from a signal, %s", async (_, headers, names, rssi) => {
    const later = kNow + 500;
    // Copies: the signal moves the listed records in place.
    const host = listingHost(complete(2, [{ ...heart }, { ...nordic }, { ...cached }]), {
      version: 3,
      complete: false,
      devices: [],
      removed: [],
      // The last one was never listed, and is not shown.
      signal: [
        [heart.id, -90, later],
        [nordic.id, -30, later],
        ["AA:BB:CC:DD:EE:99", -10, later],
      ],
    });
    await renderInspector(host);
    await pollOnce();
    for (const header of headers) fireEvent.click(screen.getByRole("columnheader", { name: header }));
    await flush();
    await pollOnce();
    expect(rowNames()).toEqual(names);
    const rows = Array.from(document.querySelectorAll("tbody tr.data-row"));
    expect(rows.map((row) => row.querySelector("td")?.firstChild?.textContent)).toEqual(rssi);
    expect(screen.getByText("3 devices found")).toBeTruthy();
    const heartRow = rows[names.indexOf("Heart")];
    const point = "[\\d.]+ [\\d.]+";
    expect(heartRow?.querySelector(".rssi-sparkline path")?.getAttribute("d")).toMatch(
      new RegExp(`^M${point} L${point}$`),
    );
  });

  it("dims a stale device with its last-seen age", async () => {
    const quiet = summary({ id: "q", address: "q", name: "Quiet", last_seen: kNow - 45_000 });
    await renderInspector(listingHost(complete(1, [heart, quiet, cached])));
    await pollOnce();
    const stale = Array.from(document.querySelectorAll("tbody tr.device-row-stale"));
    expect(stale.map((row) => row.querySelector(".row-name")?.textContent)).toEqual(["Quiet", "Old Tag"]);
    expect(stale.map((row) => row.querySelector(".stale-age")?.textContent)).toEqual([
      "seen 45 s ago",
      "not seen since start",
    ]);
  });
});

describe("a row's sparkline", () => {
  it("draws the RSSI the polls delivered, with a gap where none came", async () => {
    let version = 0;
    let changed: BleDeviceSummary[] = [];
    const host = makeHost().on("get_device_listing", () => {
      const answer = { version: ++version, complete: version === 1, devices: changed, removed: [], signal: [] };
      changed = [];
      return answer;
    });
    await renderInspector(host);
    const path = () => document.querySelector("tbody tr.data-row .rssi-sparkline path")?.getAttribute("d") ?? "";
    const point = "[\\d.]+ [\\d.]+";
    for (const rssi of [-60, -62, -64]) {
      changed = [summary({ ...heart, rssi, last_seen: Date.now() })];
      await pollOnce();
    }
    expect(path()).toMatch(new RegExp(`^M${point}( L${point}){2}$`));
    // Six seconds without a change of the device, which stays listed.
    for (let i = 0; i < 12; i++) await pollOnce();
    expect(path()).toMatch(new RegExp(`^M${point}( L${point}){2}$`));
    changed = [summary({ ...heart, rssi: -70, last_seen: Date.now() })];
    await pollOnce();
    expect(path()).toMatch(new RegExp(`^M${point}( L${point}){2} M${point} h0\\.1$`));
    expect(rowNames()).toEqual(["Heart"]);
  });
});

describe("the filter", () => {
  it("narrows the rows, says how many it shows, and keeps its settings across layout switches", async () => {
    await renderInspector(listingHost(complete(1, [heart, nordic, cached])));
    await pollOnce();
    expect(screen.queryByText(/^Showing/)).toBeNull();

    await type("Filter devices", "NORDIC");
    expect(rowNames()).toEqual(["(unknown)"]);
    expect(screen.getByText("Showing 1 of 3")).toBeTruthy();
    expect(screen.getByText("3 devices found")).toBeTruthy();

    await type("Filter devices", "");
    fireEvent.click(screen.getByLabelText("Named only"));
    fireEvent.click(screen.getByLabelText("Hide devices not seen for 30 s"));
    await flush();
    expect(rowNames()).toEqual(["Heart"]);

    act(() => setWindowWidth(500));
    await flush();
    expect(rowNames()).toEqual(["Heart"]);
    expect((screen.getByLabelText("Named only") as HTMLInputElement).checked).toBe(true);
    act(() => setWindowWidth(1024));
    await flush();
    await type("Min RSSI", "-70");
    fireEvent.click(screen.getByLabelText("Named only"));
    fireEvent.click(screen.getByLabelText("Hide devices not seen for 30 s"));
    await flush();
    expect(rowNames()).toEqual(["Heart", "Old Tag"]);
    expect(screen.getByText("Showing 2 of 3")).toBeTruthy();
  });

  // Sorted by name, the order stands across polls that only move signals: the filter still follows them.
  it.each([
    ["by RSSI", () => type("Min RSSI", "-70"), ["Heart"]],
    ["by age", () => click("Hide devices not seen for 30 s"), ["(unknown)", "Heart"]],
  ])("%s follows signals that moved in place and the time that passed", async (_, narrow, before) => {
    const later = kNow + 31_000;
    const host = listingHost(complete(1, [{ ...heart }, { ...nordic }]), {
      version: 2,
      complete: false,
      devices: [],
      removed: [],
      signal: [
        [heart.id, -90, kNow + 500],
        [nordic.id, -50, later],
      ],
    });
    await renderInspector(host);
    await pollOnce();
    fireEvent.click(screen.getByRole("columnheader", { name: "Name" }));
    await narrow();
    expect(rowNames()).toEqual(before);
    vi.setSystemTime(later);
    await pollOnce();
    expect(rowNames()).toEqual(["(unknown)"]);
  });
});

describe("advertisement details", () => {
  it("open under the row from their own button without connecting, and close again", async () => {
    const host = listingHost(complete(1, [heart, nordic])).on("get_device_details", () => details());
    await renderInspector(host);
    await pollOnce();
    const button = detailsButton("C0:11:22:33:44:55");
    expect(button.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(button);
    await flush();

    const region = screen.getByRole("region", { name: "Advertisement details for C0:11:22:33:44:55" });
    const text = (element: Element | null) => element?.textContent ?? "";
    const facts = Array.from(region.querySelectorAll("dt")).map((term) => [text(term), text(term.nextElementSibling)]);
    expect(facts.slice(0, 3)).toEqual([
      ["Address type", "random, static"],
      ["TX power", "-8 dBm"],
      ["Appearance", "Heart Rate Sensor: Heart Rate Belt (0x0341)"],
    ]);
    expect(Array.from(region.querySelectorAll("li")).map(text)).toEqual([
      "Nordic Semiconductor ASA (0x0059)01 02 03",
      "Unknown company (0xABCD)(empty)",
      "Google LLC 0000feaa-0000-1000-8000-00805f9b34fb10 00",
      "Heart Rate 0000180d-0000-1000-8000-00805f9b34fb",
    ]);
    expect(within(region).getByRole("img", { name: "RSSI of C0:11:22:33:44:55 over the last minute" })).toBeTruthy();
    expect(host.callsOf("get_device_details").map((call) => call.args)).toEqual([{ id: nordic.id }]);
    expect(host.callsOf("connect_device")).toHaveLength(0);
    expect(button.getAttribute("aria-expanded")).toBe("true");

    act(() => void vi.advanceTimersByTime(1_000));
    await flush();
    expect(host.callsOf("get_device_details").length).toBeGreaterThan(1);

    fireEvent.click(button);
    await flush();
    expect(screen.queryByRole("region")).toBeNull();
    const asked = host.callsOf("get_device_details").length;
    act(() => void vi.advanceTimersByTime(3_000));
    await flush();
    expect(host.callsOf("get_device_details")).toHaveLength(asked);
    expect(host.callsOf("connect_device")).toHaveLength(0);
  });

  it.each([
    [null, undefined, "unknown"],
    ["public", undefined, "public"],
    ["random", "resolvable", "random, resolvable"],
    ["random", "non-resolvable", "random, non-resolvable"],
  ] as const)("names the address type %s (%s) as %s, and says what is not advertised", async (type, kind, shown) => {
    const { random_kind: _, ...base } = details();
    const answer = { ...base, address_type: type, ...(kind === undefined ? {} : { random_kind: kind }) };
    const host = listingHost(complete(1, [nordic])).on("get_device_details", () => ({
      ...answer,
      tx_power: null,
      appearance: null,
      manufacturer_data: [],
      service_data: [],
      service_uuids: [],
      last_seen: null,
    }));
    await renderInspector(host);
    await pollOnce();
    fireEvent.click(detailsButton("C0:11:22:33:44:55"));
    await flush();
    const region = screen.getByRole("region");
    expect(Array.from(region.querySelectorAll("dd")).map((dd) => dd.textContent)).toEqual([
      shown,
      "not advertised",
      "not advertised",
      expect.stringMatching(/^\d\d:\d\d:\d\d$/),
      "not since start",
      "not reported by the central",
      "about 19 s (last minute)",
    ]);
    expect(Array.from(region.querySelectorAll(".adv-none")).map((none) => none.textContent)).toEqual([
      "not passed on by the central: the fields here are as it parsed them",
      "none",
      "none",
      "none advertised",
    ]);
  });

  it("lists the advertisement's structures as received, the flags first, and whether it invites connections", async () => {
    const host = listingHost(complete(1, [nordic])).on("get_device_details", () => ({
      ...details(),
      advertising_data: [
        { type: 0x09, value: "54616700" },
        { type: 0xff, value: "5900010203" },
      ],
      advertising_flags: "06",
      connectable: true,
    }));
    await renderInspector(host);
    await pollOnce();
    fireEvent.click(detailsButton("C0:11:22:33:44:55"));
    await flush();
    const region = screen.getByRole("region");
    const facts = Object.fromEntries(
      Array.from(region.querySelectorAll("dt")).map((term) => [term.textContent, term.nextElementSibling?.textContent]),
    );
    expect(facts["Connectable"]).toBe("yes");
    const received = [...region.querySelectorAll(".adv-heading")].find(
      (heading) => heading.textContent === "Advertising data, as received",
    )?.nextElementSibling;
    expect(Array.from(received?.querySelectorAll("li") ?? []).map((item) => item.textContent)).toEqual([
      "Flags (0x01)06",
      "Complete Local Name (0x09)54616700",
      "Manufacturer Specific Data (0xFF)5900010203",
    ]);
  });

  it("says why when the back end has no such device", async () => {
    const host = listingHost(complete(1, [heart])).on("get_device_details", ({ id }) => {
      throw `Device not found: ${String(id)}`;
    });
    await renderInspector(host);
    await pollOnce();
    fireEvent.click(detailsButton("Heart"));
    await flush();
    expect(screen.getByRole("region").textContent).toBe("Device not found: AA:BB:CC:DD:EE:01");
  });
});

describe("a crowd", () => {
  it("puts only the rows in view into the page, whatever the order", async () => {
    const crowd = Array.from({ length: 5_000 }, (_, i) =>
      summary({ id: `D${i}`, address: `D${i}`, name: `Device ${i}`, rssi: -30 - (i % 70) }),
    );
    await renderInspector(listingHost(complete(1, crowd)));
    await pollOnce();
    expect(screen.getByText("5000 devices found")).toBeTruthy();
    const rendered = document.querySelectorAll("tbody tr.data-row").length;
    expect(rendered).toBeGreaterThan(10);
    expect(rendered).toBeLessThan(100);
    expect(rowNames()[0]).toBe("Device 0");

    fireEvent.click(screen.getByRole("columnheader", { name: "Name" }));
    fireEvent.click(screen.getByRole("columnheader", { name: "Name" }));
    await flush();
    expect(rowNames()[0]).toBe("Device 4999");
    expect(document.querySelectorAll("tbody tr.data-row").length).toBe(rendered);
  });
});

describe("the sidebar's width", () => {
  function separator(): HTMLElement {
    return screen.getByRole("separator", { name: "Sidebar width" });
  }

  /** A back end that keeps the preferences it is given, as the preferences file does across starts. */
  function keepingHost(kept: Record<string, unknown>): FakeHost {
    return makeHost()
      .on("get_preferences", () => ({ ...kept }))
      .on("set_preference", (args) => {
        const { key, value } = args as { key: string; value: unknown };
        kept[key] = value;
        return null;
      });
  }

  const saved = (host: FakeHost) => host.callsOf("set_preference").map((call) => call.args);

  it("moves with the keys, is remembered by the back end for the next start, and starts at 360 px", async () => {
    const kept = {};
    const host = keepingHost(kept);
    const view = await renderInspector(host);
    expect(separator().getAttribute("aria-valuenow")).toBe("360");
    expect(separator().tabIndex).toBe(0);
    for (const [key, width] of [
      ["ArrowRight", "376"],
      ["ArrowLeft", "360"],
      ["Home", "220"],
      ["End", "424"],
      ["Home", "220"],
    ]) {
      fireEvent.keyDown(separator(), { key });
      await flush();
      expect(separator().getAttribute("aria-valuenow")).toBe(width);
    }
    expect(saved(host)).toEqual([376, 360, 220, 424, 220].map((value) => ({ key: "sidebar_width", value })));
    view.unmount();
    await renderInspector(keepingHost(kept));
    expect(separator().getAttribute("aria-valuenow")).toBe("220");
    expect((document.querySelector(".sidebar") as HTMLElement).style.getPropertyValue("--sidebar-width")).toBe("220px");
  });

  it("follows the pointer while it is dragged, and is remembered once the drag ends", async () => {
    const host = keepingHost({});
    await renderInspector(host);
    fireEvent.pointerDown(separator(), { clientX: 360, pointerId: 1 });
    fireEvent.pointerMove(separator(), { clientX: 400, pointerId: 1 });
    await flush();
    expect(separator().getAttribute("aria-valuenow")).toBe("400");
    fireEvent.pointerMove(separator(), { clientX: 100, pointerId: 1 });
    await flush();
    expect(separator().getAttribute("aria-valuenow")).toBe("220");
    expect(saved(host)).toEqual([]);
    fireEvent.pointerUp(separator(), { clientX: 100, pointerId: 1 });
    fireEvent.pointerMove(separator(), { clientX: 500, pointerId: 1 });
    await flush();
    expect(separator().getAttribute("aria-valuenow")).toBe("220");
    expect(saved(host)).toEqual([{ key: "sidebar_width", value: 220 }]);
  });

  it("keeps to the bounds the back end sends, and stays where it is until they come", async () => {
    setWindowWidth(1400);
    let sendTable: () => void = () => undefined;
    const host = keepingHost({}).on(
      "get_preference_table",
      () =>
        new Promise((resolve) => {
          sendTable = () => resolve([{ key: "sidebar_width", type: "integer", least: 300, most: 600 }]);
        }),
    );
    await renderInspector(host);
    fireEvent.keyDown(separator(), { key: "Home" });
    fireEvent.pointerDown(separator(), { clientX: 280, pointerId: 1 });
    fireEvent.pointerMove(separator(), { clientX: 100, pointerId: 1 });
    await flush();
    expect(separator().getAttribute("aria-valuenow")).toBe("360");
    expect(separator().getAttribute("aria-valuemin")).toBeNull();
    sendTable();
    await flush();
    expect(separator().getAttribute("aria-valuemin")).toBe("300");
    expect(separator().getAttribute("aria-valuemax")).toBe("600");
    for (const [key, width] of [
      ["Home", "300"],
      ["End", "600"],
    ]) {
      fireEvent.keyDown(separator(), { key });
      await flush();
      expect(separator().getAttribute("aria-valuenow")).toBe(width);
    }
    expect(saved(host)).toEqual([300, 600].map((value) => ({ key: "sidebar_width", value })));
  });

  it.each([
    ["nothing kept", () => keepingHost({}), "360"],
    [
      "a back end without preferences",
      () =>
        makeHost().on("get_preferences", () => {
          throw "unknown command";
        }),
      "360",
    ],
    ["a width wider than the window allows", () => keepingHost({ sidebar_width: 5000 }), "424"],
    ["a width narrower than the least", () => keepingHost({ sidebar_width: 10 }), "220"],
    ["a width as text", () => keepingHost({ sidebar_width: "400" }), "360"],
  ])("starts from %s at %s px", async (_, host, width) => {
    await renderInspector(host());
    await flush();
    expect(separator().getAttribute("aria-valuenow")).toBe(width);
  });

  it("keeps the main area 600 px wide as the window narrows, and gives back the width asked for as it widens", async () => {
    const host = keepingHost({ sidebar_width: 500 });
    await renderInspector(host);
    await flush();
    expect(separator().getAttribute("aria-valuenow")).toBe("424");
    setWindowWidth(960);
    await flush();
    expect(separator().getAttribute("aria-valuenow")).toBe("360");
    setWindowWidth(1400);
    await flush();
    expect(separator().getAttribute("aria-valuenow")).toBe("500");
    // The window's clamp is not the user's choice: nothing is saved.
    expect(saved(host)).toEqual([]);
  });
});

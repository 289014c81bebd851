import { act, fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import {
  button,
  charRow,
  click,
  connectFirstDevice,
  flush,
  kLevel,
  kTx,
  logLines,
  makeHost,
  renderInspector,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

const kId = "AA:BB:CC:DD:EE:01";

function status(): string {
  return document.querySelector(".status-state")?.textContent ?? "";
}

async function connectAndSubscribe(): Promise<ReturnType<typeof makeHost>> {
  const host = makeHost();
  await renderInspector(host);
  await connectFirstDevice();
  await click(within(charRow(kTx)).getByRole("button", { name: "Notify" }));
  await click(within(charRow(kLevel)).getByRole("button", { name: "Notify" }));
  return host;
}

function loseLink(host: ReturnType<typeof makeHost>): Promise<void> {
  act(() => host.emit("ble-event", { type: "connection_lost", id: kId, name: "Heart" }));
  return flush();
}

wideLayoutWithFakePolls();

describe("a lost connection", () => {
  it("stops saying Connected, logs the loss and greys the services it keeps", async () => {
    const host = await connectAndSubscribe();
    expect(status()).toBe("Connected");
    await loseLink(host);
    expect(status()).toBe("Disconnected");
    expect(logLines().at(-1)).toBe("\u2717 Connection lost: Heart");
    expect(screen.getByText("Connection lost")).toBeTruthy();
    expect(document.querySelector(".service-list")?.classList.contains("link-lost")).toBe(true);
    expect(charRow(kTx)).toBeTruthy();
  });

  it("reconnects, discovers again and subscribes again to what was subscribed", async () => {
    const host = await connectAndSubscribe();
    await loseLink(host);
    host.calls.length = 0;
    await click(button("Reconnect"));
    expect(host.calls.map((call) => call.name).filter((name) => name !== "get_link_info")).toEqual([
      "connect_device",
      "discover_attributes",
      "subscribe_attribute",
      "subscribe_attribute",
    ]);
    expect(host.callsOf("subscribe_attribute").map((call) => call.args?.handle)).toEqual([8, 3]);
    expect(status()).toBe("Connected");
    expect(screen.queryByRole("button", { name: "Reconnect" })).toBeNull();
    expect(document.querySelector(".service-list")?.classList.contains("link-lost")).toBe(false);
    expect(logLines().slice(-3)).toEqual([
      "\u2500\u2500 Connected to Heart",
      `\u2500\u2500 Subscribed to notifications on ${kTx}`,
      `\u2500\u2500 Subscribed to notifications on ${kLevel}`,
    ]);
  });

  it("offers the next step beside an error whose kind has one, and the text stays", async () => {
    const host = await connectAndSubscribe();
    host.on("read_attribute", () => {
      throw "Failed to read: Not connected";
    });
    await click(within(charRow(kLevel)).getByRole("button", { name: "Read" }));
    act(() =>
      host.emit("command-error", {
        command: "read_attribute",
        kind: "not_connected",
        text: "Failed to read: Not connected",
      }),
    );
    await flush();
    expect(logLines().at(-1)).toBe("\u2717 Read failed: Failed to read: Not connected");
    host.calls.length = 0;
    await click(within(document.querySelector(".log-panel") as HTMLElement).getByRole("button", { name: "Reconnect" }));
    expect(host.callsOf("connect_device")).toEqual([{ name: "connect_device", args: { id: kId } }]);

    host.on("write_attribute", () => {
      throw "Failed to write: Operation already in progress";
    });
    const cases: [string, string, string | null][] = [
      ["in_progress", "Failed to write: Operation already in progress", "Wait for it to finish"],
      ["permission", "Failed to write: Operation already in progress", null],
    ];
    for (const [kind, text, shown] of cases) {
      const field = within(charRow(kTx)).getByPlaceholderText("hex value") as HTMLInputElement;
      fireEvent.input(field, { target: { value: "01" } });
      fireEvent.keyDown(field, { key: "Enter" });
      await flush();
      act(() => host.emit("command-error", { command: "write_attribute", kind, text }));
      await flush();
      const lines = document.querySelectorAll(".log-line");
      expect(lines[lines.length - 1]?.querySelector(".log-next")?.textContent ?? null, kind).toBe(shown);
    }
  });
});

describe("a link lost before the services were discovered", () => {
  it.each([
    ["the link is lost while the discovery still waits", true, false],
    ["the discovery fails", false, true],
  ])("stops saying Discovering services... once %s", async (_, lost, failed) => {
    let fail = (_: unknown) => {};
    const host = makeHost().on("discover_attributes", () => new Promise((_, reject) => (fail = reject)));
    await renderInspector(host);
    await connectFirstDevice();
    expect(screen.getByText("Discovering services...")).toBeTruthy();
    if (lost) act(() => host.emit("ble-event", { type: "connection_lost", id: kId, name: "Heart" }));
    if (failed) fail("Failed to discover services: Not connected");
    await flush();
    expect(screen.queryByText("Discovering services...")).toBeNull();
    expect(screen.getByText("No services discovered")).toBeTruthy();
  });
});

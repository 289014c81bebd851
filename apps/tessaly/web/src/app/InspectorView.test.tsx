import { act, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import {
  button,
  charRow,
  click,
  deviceRows,
  flush,
  kLevel,
  kUart,
  kTx,
  logMessages,
  makeHost,
  pollOnce,
  renderInspector,
  setWindowWidth,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

wideLayoutWithFakePolls();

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
    // A vendor UUID is no 16-bit number: it is shown whole, and the row cuts it where it must.
    expect(screen.getByText(`Service: ${kUart}`)).toBeTruthy();
    expect(within(charRow(kTx)).getByText(kTx)).toBeTruthy();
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
    await renderInspector(makeHost().on("discover_attributes", () => []));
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
  it("opens the about dialog from Info, with the version; a click inside keeps it, the backdrop or Close closes it", async () => {
    await renderInspector(makeHost().on("get_app_version", () => "1.0.0"));
    expect(screen.getByRole("banner").textContent).toBe("Tessalyi");
    expect(screen.queryByRole("button", { name: "Settings" })).toBeNull();
    const info = () => within(screen.getByRole("banner")).getByRole("button", { name: "Info" });
    await click(info());
    const dialog = screen.getByRole("dialog", { name: "Tessaly" });
    expect(dialog.querySelector(".about-version")?.textContent).toBe("Version 1.0.0");
    await click(within(dialog).getByText(/Bluetooth Low Energy device scanner/));
    expect(screen.getByRole("dialog")).toBeTruthy();
    await click(screen.getByTestId("about-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
    await click(info());
    await click(button("Close"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

import { cleanup, fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import {
  click,
  connectFirstDevice,
  device,
  deviceRows,
  pollOnce,
  logLines,
  makeHost,
  renderInspector,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

/** Chooses a file with this text in the profile field, as the file chooser would. */
async function chooseProfile(text: string): Promise<void> {
  await choose(new File([text], "pulse.json"));
}

async function choose(file: File): Promise<void> {
  const field = screen.getByTestId("profile-file") as HTMLInputElement;
  Object.defineProperty(field, "files", { configurable: true, value: [file] });
  fireEvent.change(field);
  await vi.waitFor(() => expect(logLines().length).toBeGreaterThan(0));
}

wideLayoutWithFakePolls();

describe("device profiles", () => {
  it("saves the connected device's profile and logs where it went, or why it did not", async () => {
    const cases = [
      {
        answer: () => "/home/u/Downloads/tessaly-profile-AA-BB-CC-DD-EE-01.json",
        line: "\u2500\u2500 Device profile saved to /home/u/Downloads/tessaly-profile-AA-BB-CC-DD-EE-01.json",
      },
      {
        answer: () => {
          throw "Failed to save device profile: Not connected";
        },
        line: "\u2717 Save device profile failed: Failed to save device profile: Not connected",
      },
    ];
    for (const { answer, line } of cases) {
      cleanup();
      const host = makeHost().on("save_device_profile", answer);
      await renderInspector(host);
      await connectFirstDevice();
      await click(screen.getByRole("button", { name: "Save device profile" }));
      expect(host.callsOf("save_device_profile")).toEqual([
        { name: "save_device_profile", args: { id: "AA:BB:CC:DD:EE:01" } },
      ]);
      expect(logLines().at(-1)).toBe(line);
    }
  });

  it("hands the chosen file's text to the back end and logs the twin, or the refusal", async () => {
    const cases = [
      { answer: () => "D0:5A:00:00:00:01", line: "\u2500\u2500 Device profile opened: D0:5A:00:00:00:01" },
      {
        answer: () => {
          throw "Invalid device profile: services[0].characteristics[2].uuid: not a UUID";
        },
        line: "\u2717 Open device profile failed: Invalid device profile: services[0].characteristics[2].uuid: not a UUID",
      },
    ];
    for (const { answer, line } of cases) {
      cleanup();
      const host = makeHost().on("open_device_profile", answer);
      await renderInspector(host);
      await chooseProfile('{"version": 1}');
      expect(host.callsOf("open_device_profile")).toEqual([
        { name: "open_device_profile", args: { profile: '{"version": 1}' } },
      ]);
      expect(logLines()).toEqual([line]);
    }
  });

  it("says why a chosen file could not be read, as it says why a profile is refused", async () => {
    const host = makeHost();
    await renderInspector(host);
    const unreadable = new File(["{}"], "pulse.json");
    Object.defineProperty(unreadable, "text", {
      value: () => Promise.reject(new DOMException("The requested file could not be read", "NotReadableError")),
    });
    await choose(unreadable);
    expect(host.callsOf("open_device_profile")).toEqual([]);
    expect(logLines()).toEqual(["\u2717 Open device profile failed: The requested file could not be read"]);
    expect((screen.getByTestId("profile-file") as HTMLInputElement).value).toBe("");
  });

  it("marks a twin as a twin in its row, in the strip and in the pane's header, the ones given at start too", async () => {
    const twin = device({ id: "AA:BB:CC:DD:EE:02 (twin)", name: "Heart" });
    const host = makeHost([device(), twin])
      .on("get_twins", () => [twin.id])
      .on("open_device_profile", () => "AA:BB:CC:DD:EE:03");
    await renderInspector(host);
    await pollOnce();
    const marked = () => deviceRows().map((row) => row.querySelector(".twin-badge") !== null);
    expect(marked()).toEqual([false, true]);
    await click(deviceRows()[0] as HTMLElement);
    expect(document.querySelector(".device-header .twin-badge")).toBeNull();
    await click(deviceRows()[1] as HTMLElement);
    expect(document.querySelector(".device-header .twin-badge")?.textContent).toBe("twin");
    const chips = [...document.querySelectorAll(".connected-chip")].map(
      (chip) => chip.querySelector(".twin-badge") !== null,
    );
    expect(chips).toEqual([false, true]);

    // One opened now is a twin from then on.
    await chooseProfile("{}");
    host.on("get_devices", () => [device(), twin, device({ id: "AA:BB:CC:DD:EE:03", name: "Heart" })]);
    await pollOnce();
    expect(marked()).toEqual([false, true, true]);
  });
});

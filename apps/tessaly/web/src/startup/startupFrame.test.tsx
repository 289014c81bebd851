import { act } from "@testing-library/preact";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { render } from "preact";
import { afterEach, describe, expect, it } from "vitest";
import type { FakeHost } from "../testing/fakeHost";
import {
  connectFirstDevice,
  device,
  flush,
  makeHost,
  pollOnce,
  setWindowWidth,
  wideLayoutWithFakePolls,
} from "../testing/inspector";
import { mountInspector } from "./mountInspector";

wideLayoutWithFakePolls();

/** The page as the host serves it before the module runs. */
const kPage = readFileSync(resolve(process.cwd(), "index.html"), "utf8");

function pageRoot(): HTMLElement {
  const root = new DOMParser().parseFromString(kPage, "text/html").getElementById("root");
  if (root === null) throw new Error("index.html has no root");
  return document.importNode(root, true);
}

/** What the frame shows: each element with a text of its own, by its classes. */
function frameTexts(): [classes: string, text: string][] {
  return [...pageRoot().querySelectorAll("*")]
    .filter((element) => element.children.length === 0 && element.textContent?.trim())
    .map((element) => [element.className, element.textContent?.trim() ?? ""]);
}

let root: HTMLElement | null = null;

async function mount(host: FakeHost): Promise<HTMLElement> {
  root = pageRoot();
  document.body.append(root);
  const mounted = root;
  act(() => mountInspector(mounted, host.bridge(), (callback) => callback()));
  await flush();
  return mounted;
}

afterEach(() => {
  if (root) render(null, root);
  root?.remove();
  root = null;
});

describe("the frame index.html paints before the module runs", () => {
  it("shows the title and the headings, no control, and is hidden from assistive technology", () => {
    expect(frameTexts()).toEqual([
      ["title-bar-title", "Tessaly"],
      ["section-heading", "Scanner"],
      ["section-heading", "Devices"],
      ["log-title", "Communication Log"],
    ]);
    const frame = pageRoot();
    expect(frame.querySelector("button, input, select, textarea, a, [tabindex]")).toBeNull();
    expect(frame.firstElementChild?.getAttribute("aria-hidden")).toBe("true");
  });

  it.each([
    ["before the first poll", async () => {}],
    [
      "while a scan lists devices",
      async (host: FakeHost) => {
        host.on("is_scanning", () => true);
        await pollOnce();
      },
    ],
    ["with a device connected", () => connectFirstDevice()],
  ])("shows nothing the inspector does not show %s", async (_, reach) => {
    const host = makeHost([device(), device({ id: "AA:BB:CC:DD:EE:02", name: "Watch" })]);
    const mounted = await mount(host);
    await reach(host);
    for (const [classes, text] of frameTexts()) {
      const shown = [...mounted.getElementsByClassName(classes)].map((element) => element.textContent?.trim());
      expect(shown, classes).toContain(text);
    }
  });

  it("gives way to the inspector when the module mounts it", async () => {
    const mounted = await mount(makeHost());
    expect(mounted.querySelector(".startup-frame")).toBeNull();
    expect(mounted.querySelectorAll(".title-bar")).toHaveLength(1);
    expect(mounted.querySelector("header.title-bar button[aria-label='Info']")).not.toBeNull();
  });

  it("gives way to the narrow layout too", async () => {
    setWindowWidth(400);
    const mounted = await mount(makeHost());
    expect(mounted.querySelector(".startup-frame")).toBeNull();
    expect([...mounted.querySelectorAll("[role='tab']")].map((tab) => tab.textContent)).toEqual([
      "Scan",
      "Device",
      "Log",
    ]);
  });
});

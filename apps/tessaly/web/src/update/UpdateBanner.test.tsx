import { screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { click, makeHost, renderInspector, wideLayoutWithFakePolls } from "../testing/inspector";

wideLayoutWithFakePolls();

describe("how this copy is updated", () => {
  const found = { rid: 3, currentVersion: "1.0.0", version: "1.1.0", date: null, body: null, rawJson: {} };
  const line = "Updates come from the system's package manager.";
  const cases: {
    name: string;
    kind: () => "package" | "release-folder";
    checks: number;
    banner: boolean;
    aboutLine: boolean;
  }[] = [
    {
      name: "a package install asks for no update and says who updates it",
      kind: () => "package",
      checks: 0,
      banner: false,
      aboutLine: true,
    },
    {
      name: "a release folder checks and offers the release",
      kind: () => "release-folder",
      checks: 1,
      banner: true,
      aboutLine: false,
    },
    {
      name: "a host that cannot tell still checks",
      kind: () => {
        throw "unknown command";
      },
      checks: 1,
      banner: true,
      aboutLine: false,
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const host = makeHost()
        .on("plugin:updater|install_kind", c.kind)
        .on("plugin:updater|check", () => found);
      await renderInspector(host);
      expect(host.callsOf("plugin:updater|install_kind")).toHaveLength(1);
      expect(host.callsOf("plugin:updater|check")).toHaveLength(c.checks);
      expect(screen.queryByText("Update available: v1.1.0") !== null).toBe(c.banner);
      await click(within(screen.getByRole("banner")).getByRole("button", { name: "Info" }));
      const dialog = screen.getByRole("dialog", { name: "Tessaly" });
      expect(dialog.textContent?.includes(line)).toBe(c.aboutLine);
    });
  }
});

import { act, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import {
  charRow,
  click,
  connectFirstDevice,
  flush,
  kLevel,
  logLines,
  makeHost,
  renderInspector,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

const kId = "AA:BB:CC:DD:EE:01";

wideLayoutWithFakePolls();

describe("pairing as the next step", () => {
  it("offers Pair beside a failure for lack of authentication, keeping its text, and pairs", async () => {
    const host = makeHost()
      .on("read_attribute", () => {
        throw "Failed to read: Permission denied";
      })
      .on("get_pairing_state", () => ({ paired: false, bonded: false, trusted: false }))
      .on("pair_device", () => null);
    await renderInspector(host);
    await connectFirstDevice();
    await click(within(charRow(kLevel)).getByRole("button", { name: "Read" }));
    act(() =>
      host.emit("command-error", {
        command: "read_attribute",
        kind: "authentication",
        text: "Failed to read: Permission denied",
      }),
    );
    await flush();
    expect(logLines().at(-1)).toBe("\u2717 Read failed: Failed to read: Permission denied");
    const log = document.querySelector(".log-panel") as HTMLElement;
    await click(within(log).getByRole("button", { name: "Pair" }));
    expect(host.callsOf("pair_device").map((call) => call.args)).toEqual([{ id: kId }]);
  });
});

import { screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { Core, kEmptyLog } from "../core/core";
import { Store } from "../core/store";
import { FakeHost } from "../testing/fakeHost";
import { button, click, logMessages, makeHost, renderInspector, wideLayoutWithFakePolls } from "../testing/inspector";
import { ManualFrames } from "../testing/manualFrames";
import { LogController } from "./logController";

wideLayoutWithFakePolls();

const kNoSteps = { "turn-on": () => undefined, reconnect: () => undefined, pair: () => undefined };

it("clears the log in order with entries added in the same frame", () => {
  const frames = new ManualFrames();
  const store = new Store(kEmptyLog, frames.schedule);
  const core = new Core(new FakeHost().bridge(), store);
  const log = new LogController(core, () => false, kNoSteps);
  core.log("tx", "before");
  log.clear();
  core.log("tx", "after");
  frames.run();
  expect(store.snapshot().log.map((e) => e.message)).toEqual(["after"]);
});

describe("log", () => {
  it("logs the export and clears", async () => {
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:tessaly/1");
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => undefined);
    await renderInspector(makeHost());
    await click(button("Start Scan"));
    await click(button("Export"));
    await click(screen.getByText("Export to CSV"));
    expect(logMessages()[1]).toMatch(/^Log exported to modbus-log-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.csv$/);
    await click(button("Clear"));
    expect(screen.getByText("Communication log will appear here")).toBeTruthy();
  });
});

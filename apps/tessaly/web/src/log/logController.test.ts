import { expect, it } from "vitest";
import { Core, kEmptyLog } from "../core/core";
import { Store } from "../core/store";
import { FakeHost } from "../testing/fakeHost";
import { ManualFrames } from "../testing/manualFrames";
import { LogController } from "./logController";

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

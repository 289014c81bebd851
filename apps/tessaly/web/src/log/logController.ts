import type { Core } from "../core/core";
import type { CommandError } from "../core/bridge";
import type { NextStep } from "../core/logBook";
import { type DeviceFacts, entryAsides } from "./entryAsides";
import { nextStepFor } from "./nextSteps";

/** What each next step's button beside an error does; "wait" is a hint, not a button. */
export type NextStepActions = Record<Exclude<NextStep, "wait">, () => void>;

/** The log panel's own actions, what the log shows beside its entries, and the next steps beside failed commands. */
export class LogController {
  constructor(
    private readonly core: Core,
    /** The selected adapter is powered off. */
    private readonly adapterOff: () => boolean,
    private readonly steps: NextStepActions,
    /** What the log names and decodes beside its entries comes from here. */
    facts?: DeviceFacts,
  ) {
    core.onCommandError((error) => this.commandFailed(error));
    if (facts !== undefined) core.describeEntriesWith(entryAsides(facts));
  }

  clear(): void {
    this.core.clearLog();
  }

  exported(fileName: string): void {
    this.core.log("info", `Log exported to ${fileName}`);
  }

  /** A next step's button beside a log entry. */
  takeNextStep(step: NextStep): void {
    if (step !== "wait") this.steps[step]();
  }

  /** The next step of a failed command goes beside its entry in the log. */
  private commandFailed(error: CommandError): void {
    const next = nextStepFor(error.kind, this.adapterOff());
    if (next === undefined) return;
    const ending = `failed: ${error.text}`;
    this.core.annotateLog((entry) => entry.direction === "error" && entry.message.endsWith(ending), next);
  }
}

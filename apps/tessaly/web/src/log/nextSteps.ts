// The next step a failure's kind points to, offered beside its entry in the log. The entry's text stays as it is.
import type { ErrorKind } from "../core/bridge";
import type { NextStep } from "../core/logBook";

/** The step for a command-error's kind, or none; `adapterOff`: the selected adapter is powered off. */
export function nextStepFor(kind: ErrorKind, adapterOff: boolean): NextStep | undefined {
  switch (kind) {
    case "not_ready":
      return adapterOff ? "turn-on" : undefined;
    case "not_connected":
      return "reconnect";
    case "in_progress":
      return "wait";
    case "authentication":
      return "pair";
    default:
      return undefined;
  }
}

/** The button's label, or for "wait" the hint shown instead of a button. */
export const nextStepLabels: Record<NextStep, string> = {
  "turn-on": "Turn on",
  reconnect: "Reconnect",
  wait: "Wait for it to finish",
  pair: "Pair",
};

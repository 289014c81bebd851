import { describe, expect, it } from "vitest";
import { type AdapterState, adapterLabel, adapterNotice, decodeAdapterState } from "./adapterState";
import type { ErrorKind } from "../core/bridge";
import { nextStepFor } from "../log/nextSteps";

const desk = { id: "hci0", alias: "Desk", address: "00:1A:7D:DA:71:13", powered: false };

describe("adapter state", () => {
  it("decodes the back end's answer and refuses other shapes", () => {
    const cases: [unknown, AdapterState | undefined][] = [
      [
        { state: "off", adapters: [desk], selected: "hci0" },
        { state: "off", adapters: [desk], selected: "hci0" },
      ],
      [
        { type: "adapter_state", state: "no_bus", adapters: [], selected: null },
        { state: "no_bus", adapters: [], selected: null },
      ],
      [{ state: "sleeping", adapters: [], selected: null }, undefined],
      [{ state: "on", adapters: [{ ...desk, powered: "yes" }], selected: "hci0" }, undefined],
      [{ state: "on", adapters: [], selected: 0 }, undefined],
      [{ state: "on", selected: null }, undefined],
      [null, undefined],
    ];
    for (const [input, expected] of cases) expect(decodeAdapterState(input)).toEqual(expected);
  });

  it("says one sentence and the next step for every state but on", () => {
    const cases: [AdapterState["state"], ReturnType<typeof adapterNotice>][] = [
      ["on", null],
      ["off", { sentence: "Bluetooth is off", action: "turn-on" }],
      [
        "blocked",
        {
          sentence: "Bluetooth is blocked (rfkill)",
          hint: "Unblock it with the system's Bluetooth switch, or run: rfkill unblock bluetooth",
        },
      ],
      [
        "no_adapter",
        {
          sentence: "No Bluetooth adapter found",
          hint: "Plug in a Bluetooth adapter; Tessaly uses it as soon as it appears.",
        },
      ],
      [
        "no_service",
        {
          sentence: "The Bluetooth service (bluetoothd) is not running",
          hint: "Start it, for example: systemctl start bluetooth",
        },
      ],
      [
        "no_bus",
        { sentence: "The system bus is not available", hint: "Tessaly connects as soon as the system bus is back." },
      ],
    ];
    for (const [state, notice] of cases) {
      expect(adapterNotice({ state, adapters: [], selected: null }), state).toEqual(notice);
    }
    expect(adapterNotice(null)).toBeNull();
    expect(adapterLabel(desk)).toBe("Desk (00:1A:7D:DA:71:13)");
  });

  it("points each error kind that has one to its next step", () => {
    const cases: [ErrorKind, boolean, ReturnType<typeof nextStepFor>][] = [
      ["not_ready", true, "turn-on"],
      ["not_ready", false, undefined],
      ["not_connected", false, "reconnect"],
      ["in_progress", false, "wait"],
      ["authentication", false, "pair"],
      ["permission", true, undefined],
      ["other", true, undefined],
    ];
    for (const [kind, adapterOff, step] of cases) {
      expect(nextStepFor(kind, adapterOff), `${kind} ${adapterOff}`).toBe(step);
    }
  });
});

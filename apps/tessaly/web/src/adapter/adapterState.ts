// Whether Bluetooth can be used, as the back end reports it (get_adapter_state, the "adapter_state" event), and
// what the page says about it.
import type { Decoder } from "../core/records";

/** "on": the selected adapter can scan; every other state says why not. */
export const kAdapterConditions = ["on", "off", "blocked", "no_adapter", "no_service", "no_bus"] as const;
export type AdapterCondition = (typeof kAdapterConditions)[number];

export interface AdapterSummary {
  id: string;
  alias: string;
  address: string;
  powered: boolean;
}

export interface AdapterState {
  state: AdapterCondition;
  adapters: AdapterSummary[];
  /** The adapter in use; null when none can be used. */
  selected: string | null;
}

function isCondition(value: unknown): value is AdapterCondition {
  return (kAdapterConditions as readonly unknown[]).includes(value);
}

const decodeAdapter: Decoder<AdapterSummary> = (value) => {
  if (typeof value !== "object" || value === null) return undefined;
  const { id, alias, address, powered } = value as Record<string, unknown>;
  if (typeof id !== "string" || typeof alias !== "string" || typeof address !== "string") return undefined;
  if (typeof powered !== "boolean") return undefined;
  return { id, alias, address, powered };
};

/** The members of get_adapter_state's answer; an adapter_state event carries the same ones beside its type. */
export const decodeAdapterState: Decoder<AdapterState> = (value) => {
  if (typeof value !== "object" || value === null) return undefined;
  const { state, adapters, selected } = value as Record<string, unknown>;
  if (!isCondition(state) || !Array.isArray(adapters)) return undefined;
  if (selected !== null && typeof selected !== "string") return undefined;
  const decoded: AdapterSummary[] = [];
  for (const adapter of adapters) {
    const summary = decodeAdapter(adapter);
    if (!summary) return undefined;
    decoded.push(summary);
  }
  return { state, adapters: decoded, selected };
};

/** One sentence about Bluetooth and the next step: a button ("Turn on") or a hint. */
export interface AdapterNotice {
  sentence: string;
  action?: "turn-on";
  hint?: string;
}

const kNotices: Record<Exclude<AdapterCondition, "on">, AdapterNotice> = {
  off: { sentence: "Bluetooth is off", action: "turn-on" },
  blocked: {
    sentence: "Bluetooth is blocked (rfkill)",
    hint: "Unblock it with the system's Bluetooth switch, or run: rfkill unblock bluetooth",
  },
  no_adapter: {
    sentence: "No Bluetooth adapter found",
    hint: "Plug in a Bluetooth adapter; Tessaly uses it as soon as it appears.",
  },
  no_service: {
    sentence: "The Bluetooth service (bluetoothd) is not running",
    hint: "Start it, for example: systemctl start bluetooth",
  },
  no_bus: {
    sentence: "The system bus is not available",
    hint: "Tessaly connects as soon as the system bus is back.",
  },
};

/** What the page shows where the scan button is; nothing while Bluetooth can be used. */
export function adapterNotice(state: AdapterState | null): AdapterNotice | null {
  if (state === null || state.state === "on") return null;
  return kNotices[state.state];
}

/** How the picker names an adapter: its alias and address. */
export function adapterLabel(adapter: AdapterSummary): string {
  return `${adapter.alias} (${adapter.address})`;
}

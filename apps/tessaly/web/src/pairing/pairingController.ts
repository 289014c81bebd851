import type { Core } from "../core/core";
import { errorText } from "../core/bridge";
import type { PairedDevice, PairingPrompt, PairingRequestEvent } from "../core/records";
import type { Slice } from "../core/store";
import { type DeviceSession, displayName } from "../gatt/deviceSession";
import type { Sessions } from "../gatt/sessions";

/** The questions the pairing agent asks, oldest first, until each ends; and the adapter's paired devices. */
export interface PairingQuestions {
  pairingRequests: readonly PairingRequestEvent[];
  /** As last asked for; null before the list was first opened. */
  pairedDevices: readonly PairedDevice[] | null;
  /** Why the list could not be read, or the last Trust or Forget in it failed. */
  pairedFailure: string | null;
}

export const kNoPairingQuestions: PairingQuestions = { pairingRequests: [], pairedDevices: null, pairedFailure: null };

function pairedName(device: PairedDevice): string {
  return device.name === "" ? device.address || device.id : device.name;
}

/** What the log says a pairing asks; the passkey or PIN code itself stays out of the log. */
const promptTexts: Record<PairingPrompt, string> = {
  display_passkey: "a passkey to type on the device",
  display_pin_code: "a PIN code to type on the device",
  confirm: "a passkey to confirm",
  enter_passkey: "a passkey to enter",
  enter_pin_code: "a PIN code to enter",
};

const actionTexts = {
  pair_device: { label: "Pair", done: "Paired with", kind: "pair" },
  forget_device: { label: "Forget", done: "Forgot", kind: "forget" },
} as const;

/** Pairing the shown device: Pair and Forget, its flags, and the agent's questions over either layout. */
export class PairingController {
  constructor(
    private readonly core: Core,
    private readonly sessions: Sessions,
    private readonly slice: Slice<PairingQuestions>,
  ) {
    core.on("pairing_request", (event) => {
      slice.set({ pairingRequests: [...slice.get().pairingRequests, event] });
      core.log("info", `Pairing request from ${this.nameOf(event.id)}: ${promptTexts[event.prompt]}`, {
        device: event.id,
      });
    });
    core.on("pairing_ended", (event) =>
      slice.set({ pairingRequests: slice.get().pairingRequests.filter(({ request }) => request !== event.request) }),
    );
  }

  /**
   * The pairing panel's "Pair" and "Forget", logged; a refusal is also shown beside them, and the flags are read again.
   * A forgotten device is gone from the adapter, its link with it: its session ends, and the pane shows the device
   * connected before it, if any.
   */
  act(command: "pair_device" | "forget_device"): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return Promise.resolve();
    const { label, done, kind } = actionTexts[command];
    this.sessions.change(session, { pairingFailure: null });
    return this.core.bridge.invoke(command, { id: session.id }).then(
      () => {
        this.core.log("info", `${done} ${displayName(session.device)}`, { device: session.id, kind });
        if (command === "forget_device") {
          if (this.sessions.isOpen(session)) this.sessions.close(session);
          return;
        }
        return this.read(session);
      },
      (reason: unknown) => {
        const text = errorText(reason);
        this.core.log("error", `${label} failed: ${text}`, { device: session.id });
        this.sessions.change(session, { pairingFailure: text });
        return this.read(session);
      },
    );
  }

  /** Asks for the adapter's paired devices; a refusal is shown in their list. */
  async listPaired(): Promise<void> {
    try {
      const pairedDevices = await this.core.bridge.invoke("get_paired_devices");
      this.slice.set({ pairedDevices, pairedFailure: null });
    } catch (reason) {
      this.slice.set({ pairedFailure: errorText(reason) });
    }
  }

  /** The paired list's Trust and Untrust: logged, a refusal beside the list too; the list is read again. */
  async setTrusted(device: PairedDevice, trusted: boolean): Promise<void> {
    const name = pairedName(device);
    await this.pairedAction(device, trusted ? "Trust" : "Untrust", async () => {
      await this.core.bridge.invoke("set_trusted", { id: device.id, trusted });
      this.core.log("info", trusted ? `Trusted ${name}` : `No longer trusting ${name}`, { device: device.id });
    });
    const session = this.sessions.get(device.id);
    if (session !== undefined) await this.read(session);
  }

  /** The paired list's Forget: as the pane's, a connected device's session ends with it. */
  forgetPaired(device: PairedDevice): Promise<void> {
    return this.pairedAction(device, "Forget", async () => {
      await this.core.bridge.invoke("forget_device", { id: device.id });
      this.core.log("info", `Forgot ${pairedName(device)}`, { device: device.id, kind: "forget" });
      const session = this.sessions.get(device.id);
      if (session !== undefined) this.sessions.close(session);
    });
  }

  private async pairedAction(device: PairedDevice, label: string, act: () => Promise<void>): Promise<void> {
    let failure: string | null = null;
    try {
      await act();
    } catch (reason) {
      failure = errorText(reason);
      this.core.log("error", `${label} failed: ${failure}`, { device: device.id });
    }
    await this.listPaired();
    if (failure !== null) this.slice.set({ pairedFailure: failure });
  }

  /** "Pair" beside an error: a refusal is logged like any action's; the flags are read again either way. */
  pairAsNextStep(): void {
    const session = this.sessions.shown();
    if (!session) return;
    void this.core.run("Pair", { device: session.id }, async () => {
      try {
        await this.core.bridge.invoke("pair_device", { id: session.id });
        this.core.log("info", `Paired with ${displayName(session.device)}`, { device: session.id, kind: "pair" });
      } finally {
        void this.read(session);
      }
    });
  }

  /** The pairing dialog's answer: null refuses; a confirmation takes any text as yes. */
  answer(request: number, answer: string | null): void {
    this.core.bridge.invoke("answer_pairing", { request, answer }).catch(() => undefined);
  }

  private nameOf(id: string): string {
    const session = this.sessions.get(id);
    return session === undefined ? id : displayName(session.device);
  }

  /** Reads Paired, Bonded and Trusted of a connected device; unreadable flags show none. */
  async read(session: DeviceSession): Promise<void> {
    const pairing = await this.core.bridge.invoke("get_pairing_state", { id: session.id }).catch(() => null);
    if (this.sessions.isOpen(session)) this.sessions.change(session, { pairing });
  }
}

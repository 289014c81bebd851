import type { Core } from "../core/core";
import { errorText } from "../core/bridge";
import type { PairingPrompt, PairingRequestEvent } from "../core/records";
import type { Slice } from "../core/store";
import { type DeviceSession, displayName } from "../gatt/deviceSession";
import type { Sessions } from "../gatt/sessions";

/** The questions the pairing agent asks, oldest first, until each ends. */
export interface PairingQuestions {
  pairingRequests: readonly PairingRequestEvent[];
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
    slice: Slice<PairingQuestions>,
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
   * The pairing panel's "Pair" and "Forget", logged; a refusal is also shown beside them. The flags are read again
   * either way.
   */
  act(command: "pair_device" | "forget_device"): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return Promise.resolve();
    const { label, done, kind } = actionTexts[command];
    this.sessions.change(session, { pairingFailure: null });
    return this.core.bridge.invoke(command, { id: session.id }).then(
      () => {
        this.core.log("info", `${done} ${displayName(session.device)}`, { device: session.id, kind });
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

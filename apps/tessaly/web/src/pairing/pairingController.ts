import type { Core } from "../core/core";
import { errorText } from "../core/bridge";
import type { PairingRequestEvent } from "../core/records";
import type { Slice } from "../core/store";
import type { DeviceSession } from "../gatt/deviceSession";
import type { Sessions } from "../gatt/sessions";

/** The questions the pairing agent asks, oldest first, until each ends. */
export interface PairingQuestions {
  pairingRequests: readonly PairingRequestEvent[];
}

/** Pairing the shown device: Pair and Forget, its flags, and the agent's questions over either layout. */
export class PairingController {
  constructor(
    private readonly core: Core,
    private readonly sessions: Sessions,
    slice: Slice<PairingQuestions>,
  ) {
    core.on("pairing_request", (event) => slice.set({ pairingRequests: [...slice.get().pairingRequests, event] }));
    core.on("pairing_ended", (event) =>
      slice.set({ pairingRequests: slice.get().pairingRequests.filter(({ request }) => request !== event.request) }),
    );
  }

  /** The pairing panel's "Pair" and "Forget": a refusal is shown beside them; the flags are read again either way. */
  act(command: "pair_device" | "forget_device"): Promise<void> {
    const session = this.sessions.shown();
    if (!session) return Promise.resolve();
    this.sessions.change(session, { pairingFailure: null });
    return this.core.bridge.invoke(command, { id: session.id }).then(
      () => this.read(session),
      (reason: unknown) => {
        this.sessions.change(session, { pairingFailure: errorText(reason) });
        return this.read(session);
      },
    );
  }

  /** "Pair" beside an error: a refusal is logged like any action's; the flags are read again either way. */
  pairAsNextStep(): void {
    const session = this.sessions.shown();
    if (!session) return;
    void this.core.run("Pair", async () => {
      try {
        await this.core.bridge.invoke("pair_device", { id: session.id });
      } finally {
        void this.read(session);
      }
    });
  }

  /** The pairing dialog's answer: null refuses; a confirmation takes any text as yes. */
  answer(request: number, answer: string | null): void {
    this.core.bridge.invoke("answer_pairing", { request, answer }).catch(() => undefined);
  }

  /** Reads Paired, Bonded and Trusted of a connected device; unreadable flags show none. */
  async read(session: DeviceSession): Promise<void> {
    const pairing = await this.core.bridge.invoke("get_pairing_state", { id: session.id }).catch(() => null);
    if (this.sessions.isOpen(session)) this.sessions.change(session, { pairing });
  }
}

import { useState } from "preact/hooks";
import type { PairingRequestEvent, PairingState } from "../core/records";
import { ForgetQuestion } from "./ForgetQuestion";

export interface PairingPanelProps {
  /** How the device is named where the panel asks before forgetting it. */
  deviceName: string;
  /** Paired, Bonded and Trusted as last read; null until read. */
  pairing: PairingState | null;
  /** Why the last Pair or Forget failed. */
  failure: string | null;
  onPair: () => void;
  onForget: () => void;
}

const kFlags: [keyof PairingState, string][] = [
  ["paired", "Paired"],
  ["bonded", "Bonded"],
  ["trusted", "Trusted"],
];

/** The device's pairing: its flags, with Pair and Forget, which asks first. */
export function PairingPanel({ deviceName, pairing, failure, onPair, onForget }: PairingPanelProps) {
  const [asking, setAsking] = useState(false);
  return (
    <div class="pairing-panel">
      <span class="pairing-flags">
        {pairing &&
          kFlags
            .filter(([flag]) => pairing[flag])
            .map(([flag, label]) => (
              <span key={flag} class="pairing-flag">
                {label}
              </span>
            ))}
      </span>
      <button type="button" class="small-button pair-button" onClick={onPair}>
        Pair
      </button>
      <button type="button" class="small-button forget-button" aria-expanded={asking} onClick={() => setAsking(true)}>
        Forget
      </button>
      {asking && (
        <ForgetQuestion
          deviceName={deviceName}
          onForget={() => {
            setAsking(false);
            onForget();
          }}
          onCancel={() => setAsking(false)}
        />
      )}
      {failure !== null && <span class="pairing-failure">{failure}</span>}
    </div>
  );
}

export interface PairingDialogProps {
  request: PairingRequestEvent;
  /** The device asking, as the page names it. */
  deviceName: string;
  /** null refuses. */
  onAnswer: (request: number, answer: string | null) => void;
}

/** What a pairing asks or tells, the oldest question first; shown over either layout until the question ends. */
export function PairingDialog({ request, deviceName, onAnswer }: PairingDialogProps) {
  const [typed, setTyped] = useState("");
  const answer = (value: string | null) => onAnswer(request.request, value);
  const typing = request.prompt === "enter_passkey" || request.prompt === "enter_pin_code";
  const shown = request.prompt === "display_pin_code" ? request.pin_code : request.passkey;
  return (
    <div class="pairing-dialog" role="dialog" aria-label={`Pairing with ${deviceName}`}>
      <h2 class="pairing-device">Pairing with {deviceName}</h2>
      <p class="pairing-question">{questionText(request)}</p>
      {shown !== null && <div class="mono pairing-code">{shown}</div>}
      {typing && (
        <input
          class="mono pairing-input"
          aria-label={request.prompt === "enter_passkey" ? "Passkey" : "PIN code"}
          value={typed}
          onInput={(event) => setTyped((event.target as HTMLInputElement).value)}
        />
      )}
      {request.prompt === "confirm" && (
        <button type="button" class="start-button" onClick={() => answer("")}>
          Yes, it matches
        </button>
      )}
      {typing && (
        <button type="button" class="start-button" disabled={typed === ""} onClick={() => answer(typed)}>
          Send
        </button>
      )}
      {(typing || request.prompt === "confirm") && (
        <button type="button" class="danger-button" onClick={() => answer(null)}>
          Refuse
        </button>
      )}
    </div>
  );
}

function questionText(request: PairingRequestEvent): string {
  switch (request.prompt) {
    case "display_passkey":
      return "Type this passkey on the device:";
    case "display_pin_code":
      return "Type this PIN code on the device:";
    case "confirm":
      return "Does the device show this passkey?";
    case "enter_passkey":
      return "Type the passkey the device shows:";
    case "enter_pin_code":
      return "Type the device's PIN code:";
  }
}

import { useEffect, useState } from "preact/hooks";
import { type Bridge, errorText } from "../bridge";
import type { PairingRequestEvent, PairingState } from "../records";

export interface PairingPanelProps {
  bridge: Bridge;
  deviceId: string;
}

const kFlags: [keyof PairingState, string][] = [
  ["paired", "Paired"],
  ["bonded", "Bonded"],
  ["trusted", "Trusted"],
];

/** Reads the device's pairing again, after a pairing or forgetting. */
function usePairingState(bridge: Bridge, deviceId: string): [PairingState | null, () => void] {
  const [state, setState] = useState<PairingState | null>(null);
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    let current = true;
    bridge.invoke("get_pairing_state", { id: deviceId }).then(
      (read) => current && setState(read),
      () => current && setState(null),
    );
    return () => {
      current = false;
    };
  }, [bridge, deviceId, generation]);
  return [state, () => setGeneration((n) => n + 1)];
}

/** The questions the back end's pairing agent asks, oldest first, until each ends. */
function usePairingRequests(bridge: Bridge): PairingRequestEvent[] {
  const [requests, setRequests] = useState<PairingRequestEvent[]>([]);
  useEffect(() => {
    let unlisten: (() => Promise<void>) | null = null;
    let live = true;
    bridge
      .listen("ble-event", (event) => {
        if (event.type === "pairing_request") setRequests((shown) => [...shown, event]);
        if (event.type === "pairing_ended")
          setRequests((shown) => shown.filter((request) => request.request !== event.request));
      })
      .then(
        (stop) => {
          if (live) unlisten = stop;
          else stop().catch(() => undefined);
        },
        () => undefined,
      );
    return () => {
      live = false;
      unlisten?.().catch(() => undefined);
    };
  }, [bridge]);
  return requests;
}

/** The device's pairing: its flags, Pair and Forget, and the dialog that shows what the pairing asks. */
export function PairingPanel({ bridge, deviceId }: PairingPanelProps) {
  const [state, reread] = usePairingState(bridge, deviceId);
  const requests = usePairingRequests(bridge);
  const oldest = requests[0];
  const [failure, setFailure] = useState<string | null>(null);

  const act = (command: "pair_device" | "forget_device") => {
    setFailure(null);
    bridge.invoke(command, { id: deviceId }).then(reread, (reason: unknown) => {
      setFailure(errorText(reason));
      reread();
    });
  };

  return (
    <div class="pairing-panel">
      <span class="pairing-flags">
        {state &&
          kFlags
            .filter(([flag]) => state[flag])
            .map(([flag, label]) => (
              <span key={flag} class="pairing-flag">
                {label}
              </span>
            ))}
      </span>
      <button type="button" class="small-button pair-button" onClick={() => act("pair_device")}>
        Pair
      </button>
      <button type="button" class="small-button forget-button" onClick={() => act("forget_device")}>
        Forget
      </button>
      {failure !== null && <span class="pairing-failure">{failure}</span>}
      {oldest && <PairingDialog bridge={bridge} request={oldest} />}
    </div>
  );
}

function PairingDialog({ bridge, request }: { bridge: Bridge; request: PairingRequestEvent }) {
  const [typed, setTyped] = useState("");
  const answer = (value: string | null) => {
    bridge.invoke("answer_pairing", { request: request.request, answer: value }).catch(() => undefined);
  };
  const typing = request.prompt === "enter_passkey" || request.prompt === "enter_pin_code";
  const shown = request.prompt === "display_pin_code" ? request.pin_code : request.passkey;
  return (
    <div class="pairing-dialog" role="dialog" aria-label="Pairing">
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

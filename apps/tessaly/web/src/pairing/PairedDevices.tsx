import { useState } from "preact/hooks";
import type { PairedDevice } from "../core/records";
import { ForgetQuestion } from "./ForgetQuestion";

export interface PairedDevicesProps {
  /** As last read; null before the list was first opened. */
  devices: readonly PairedDevice[] | null;
  failure: string | null;
  /** The list was opened: it is read afresh. */
  onOpen: () => void;
  onTrust: (device: PairedDevice, trusted: boolean) => void;
  onForget: (device: PairedDevice) => void;
}

function nameOf(device: PairedDevice): string {
  return device.name === "" ? device.address || device.id : device.name;
}

/** The adapter's paired and bonded devices, each with Trust (or Untrust) and Forget, which asks first. */
export function PairedDevices({ devices, failure, onOpen, onTrust, onForget }: PairedDevicesProps) {
  const [asking, setAsking] = useState<string | null>(null);
  return (
    <details
      class="paired-devices"
      onToggle={(event) => {
        if ((event.currentTarget as HTMLDetailsElement).open) onOpen();
      }}
    >
      <summary class="paired-summary">Paired devices</summary>
      {failure !== null && <div class="pairing-failure">{failure}</div>}
      {devices !== null && devices.length === 0 && <div class="paired-none">No paired devices</div>}
      {devices !== null && devices.length > 0 && (
        <ul class="paired-list" aria-label="Paired devices">
          {devices.map((device) => {
            const name = nameOf(device);
            return (
              <li key={device.id} class="paired-device">
                <span class="paired-name" title={device.id}>
                  {name}
                </span>
                <span class="mono paired-address">{device.address}</span>
                <span class="pairing-flags">
                  {device.bonded && <span class="pairing-flag">Bonded</span>}
                  {device.trusted && <span class="pairing-flag">Trusted</span>}
                </span>
                <button
                  type="button"
                  class="small-button"
                  aria-label={`${device.trusted ? "Untrust" : "Trust"} ${name}`}
                  onClick={() => onTrust(device, !device.trusted)}
                >
                  {device.trusted ? "Untrust" : "Trust"}
                </button>
                <button
                  type="button"
                  class="small-button"
                  aria-label={`Forget ${name}`}
                  aria-expanded={asking === device.id}
                  onClick={() => setAsking(device.id)}
                >
                  Forget
                </button>
                {asking === device.id && (
                  <ForgetQuestion
                    deviceName={name}
                    onForget={() => {
                      setAsking(null);
                      onForget(device);
                    }}
                    onCancel={() => setAsking(null)}
                  />
                )}
              </li>
            );
          })}
        </ul>
      )}
    </details>
  );
}

import { useState } from "preact/hooks";
import type { AdapterSummary } from "../adapter/adapterState";

export interface ServeDialogProps {
  /** The device to serve, as the pane names it. */
  name: string;
  adapters: readonly AdapterSummary[];
  /** The adapter the inspector uses as a central. */
  inUse: string | null;
  onServe: (adapter: string | null) => void;
  onCancel: () => void;
}

/**
 * Another adapter than the central's serves by default, so that the central can connect to what it serves. With one
 * adapter or none there is nothing to choose: the back end's default serves.
 */
function firstChoice(adapters: readonly AdapterSummary[], inUse: string | null): string | null {
  if (adapters.length < 2) return null;
  return (adapters.find((adapter) => adapter.id !== inUse) ?? adapters[0])?.id ?? null;
}

/** "Serve on the air…": where the shown device goes on the air from. */
export function ServeDialog({ name, adapters, inUse, onServe, onCancel }: ServeDialogProps) {
  const [adapter, setAdapter] = useState(() => firstChoice(adapters, inUse));
  return (
    <div class="serve-dialog" role="dialog" aria-label="Serve on the air">
      <p class="serve-question">Serve {name} on the air as a peripheral, for centrals to connect to.</p>
      {adapters.length > 1 && (
        <label class="serve-adapter">
          From
          <select value={adapter ?? ""} onChange={(event) => setAdapter((event.target as HTMLSelectElement).value)}>
            {adapters.map((each) => (
              <option key={each.id} value={each.id}>
                {each.alias} ({each.address}){each.id === inUse ? ", in use as the central" : ""}
              </option>
            ))}
          </select>
        </label>
      )}
      <button type="button" class="start-button serve-button" onClick={() => onServe(adapter)}>
        Serve
      </button>
      <button type="button" class="cancel-button" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}

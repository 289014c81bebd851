import { type AdapterState, adapterLabel, adapterNotice } from "./adapterState";

/** The notice's element, which a control it disables points to for its reason. */
export const kAdapterNoticeId = "adapter-notice";

export interface AdapterBarProps {
  adapter: AdapterState | null;
  onTurnOn: () => void;
  onSelect: (id: string) => void;
}

/** Above the scan button: why Bluetooth cannot be used and the next step, and a picker when there are adapters to
 * choose from. Draws nothing while one adapter is on. */
export function AdapterBar({ adapter, onTurnOn, onSelect }: AdapterBarProps) {
  const notice = adapterNotice(adapter);
  const choices = adapter !== null && adapter.adapters.length > 1 ? adapter.adapters : [];
  if (notice === null && choices.length === 0) return null;
  return (
    <div class="adapter-bar">
      {choices.length > 0 && (
        <label class="adapter-picker">
          <span>Adapter</span>
          <select
            value={adapter?.selected ?? ""}
            onChange={(event) => onSelect((event.currentTarget as HTMLSelectElement).value)}
          >
            {choices.map((choice) => (
              <option key={choice.id} value={choice.id}>
                {adapterLabel(choice)}
              </option>
            ))}
          </select>
        </label>
      )}
      {notice !== null && (
        <div class="adapter-notice" id={kAdapterNoticeId} role="status">
          <div class="adapter-sentence">{notice.sentence}</div>
          {notice.action === "turn-on" && (
            <button type="button" class="small-button adapter-turn-on" onClick={onTurnOn}>
              Turn on
            </button>
          )}
          {notice.hint !== undefined && <div class="adapter-hint">{notice.hint}</div>}
        </div>
      )}
    </div>
  );
}

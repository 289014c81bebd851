import { type ServingInfo, servedName } from "./serving";

export interface ServingPanelProps {
  servings: readonly ServingInfo[];
  onStop: (serving: number) => void;
}

/** What serves on the air: from which adapter, whether it advertises, what was refused and the next step, Stop. */
export function ServingPanel({ servings, onStop }: ServingPanelProps) {
  if (servings.length === 0) return null;
  return (
    <div class="serving-panel">
      {servings.map((info) => (
        <section key={info.serving} class="serving" aria-label={`Serving ${servedName(info)}`}>
          <div class="serving-header">
            <span class="serving-title">On the air: {servedName(info)}</span>
            <span class="mono serving-adapter">from {info.report.adapter}</span>
            <span class="serving-state">
              {info.report.advertising ? "advertising" : "not advertising"}
              {info.report.handles_kept ? "" : ", at handles the stack chose"}
            </span>
            <button
              type="button"
              class="danger-button small-button stop-serving-button"
              onClick={() => onStop(info.serving)}
            >
              Stop
            </button>
          </div>
          {info.report.refusals.length > 0 && (
            <ul class="serving-refusals">
              {info.report.refusals.map((refusal) => (
                <li key={refusal.part} class="serving-refusal">
                  <span class="serving-refused-part">Not served: {refusal.part}</span>
                  <span class="serving-reason"> ({refusal.text})</span>
                  <div class="serving-next-step">{refusal.next_step}</div>
                </li>
              ))}
            </ul>
          )}
        </section>
      ))}
    </div>
  );
}

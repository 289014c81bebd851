import { hexToBytes } from "../lib/bytes";
import { kMalformed } from "./valueDecoders";
import { valueViews } from "./valueViews";

export interface ValueInspectorProps {
  uuid: string;
  hex: string;
  /** The decoded line, when a decoder applies. */
  decoded: string | undefined;
}

/** The panel under a characteristic row that reads its value every way. */
export function ValueInspector({ uuid, hex, decoded }: ValueInspectorProps) {
  const bytes = hexToBytes(hex);
  const views = bytes ? valueViews(bytes) : [{ label: "Hex", text: hex === "" ? kMalformed : hex }];
  return (
    <section class="value-inspector" aria-label={`Value of ${uuid}`}>
      <dl class="value-views">
        {views.map(({ label, text }) => (
          <div key={label} class="value-view">
            <dt>{label}</dt>
            <dd class="mono">{text}</dd>
          </div>
        ))}
        {decoded !== undefined && (
          <div class="value-view">
            <dt>Decoded</dt>
            <dd>{decoded}</dd>
          </div>
        )}
      </dl>
    </section>
  );
}

import { copyText } from "../lib/clipboard";
import { shortUuid } from "./shortUuid";

export interface UuidTextProps {
  uuid: string;
  /** Text shown before the UUID, as part of the same line ("Service: "). */
  prefix?: string;
  class?: string;
}

/**
 * A UUID as a row names it: a Bluetooth SIG UUID by its 16-bit number, others in full (cut with an ellipsis where the
 * row is too narrow). The full UUID shows on hover, and is what a copy of it or a double-click puts on the clipboard.
 */
export function UuidText({ uuid, prefix = "", class: className }: UuidTextProps) {
  return (
    <span
      class={`mono uuid-text${className === undefined ? "" : ` ${className}`}`}
      title={uuid}
      data-uuid={uuid}
      onCopy={(event) => {
        // Only a selection within the UUID is replaced: one across rows copies what it shows.
        const selection = window.getSelection();
        const box = event.currentTarget;
        if (!selection || !box.contains(selection.anchorNode) || !box.contains(selection.focusNode)) return;
        event.clipboardData?.setData("text/plain", `${prefix}${uuid}`);
        event.preventDefault();
      }}
      onDblClick={() => copyText(uuid).catch(() => undefined)}
    >
      {prefix}
      {shortUuid(uuid)}
    </span>
  );
}

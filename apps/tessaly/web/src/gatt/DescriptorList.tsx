import { hexToBytes } from "../lib/bytes";
import { type GattDescriptor, handleLabel } from "./attributes";
import { userDescriptionOf } from "./descriptorMeaning";
import { kPresentationFormat, kUserDescription } from "./descriptorUuids";
import { type UuidNames, uuidName } from "./uuidNames";
import { describePresentationFormat, kMalformed } from "./valueDecoders";
import { UuidName } from "./UuidName";
import { UuidText } from "./UuidText";

export interface DescriptorListProps {
  charUuid: string;
  charHandle: number;
  descriptors: readonly GattDescriptor[];
  /** Values read so far by descriptor handle. */
  values: Readonly<Record<number, string>>;
  names: UuidNames;
  onRead: (descriptor: GattDescriptor) => void;
  onRename: (uuid: string, name: string) => void;
}

function readable(descriptor: GattDescriptor): boolean {
  return descriptor.flags.length === 0 || descriptor.flags.some((flag) => flag.includes("read"));
}

/** What a descriptor's value says in words, for the descriptors whose layout is known. */
function meaningOf(descriptor: GattDescriptor, hex: string, names: UuidNames): string | undefined {
  if (descriptor.uuid === kUserDescription) {
    const text = userDescriptionOf(hex);
    return text === undefined ? kMalformed : `"${text}"`;
  }
  if (descriptor.uuid === kPresentationFormat) {
    const bytes = hexToBytes(hex);
    if (bytes === undefined) return kMalformed;
    return describePresentationFormat(bytes, (unit) => uuidName(names, unit.toString(16).padStart(4, "0"))?.name);
  }
  return undefined;
}

/**
 * A characteristic's descriptors under its row, each readable with one click. A value read shows on the descriptor's
 * own line, so nothing under it moves.
 */
export function DescriptorList({
  charUuid,
  charHandle,
  descriptors,
  values,
  names,
  onRead,
  onRename,
}: DescriptorListProps) {
  return (
    <ul class="descriptor-list" aria-label={`Descriptors of ${charUuid} (${handleLabel(charHandle)})`}>
      {descriptors.map((descriptor) => {
        const value = values[descriptor.handle];
        const meaning = value === undefined ? undefined : meaningOf(descriptor, value, names);
        const at = handleLabel(descriptor.handle);
        return (
          <li
            key={descriptor.handle}
            class="descriptor-row"
            data-descriptor={descriptor.uuid}
            data-handle={descriptor.handle}
          >
            <span class="mono attribute-handle">{at}</span>
            <UuidText uuid={descriptor.uuid} class="descriptor-uuid" />
            <UuidName uuid={descriptor.uuid} name={uuidName(names, descriptor.uuid)?.name} onRename={onRename} />
            <span class="descriptor-flags">{descriptor.flags.join(" \u00B7 ")}</span>
            {readable(descriptor) && (
              <button
                type="button"
                class="char-button narrow char-read"
                aria-label={`Read descriptor ${descriptor.uuid} (${at})`}
                onClick={() => onRead(descriptor)}
              >
                Read
              </button>
            )}
            {value !== undefined && <span class="mono descriptor-value">{value}</span>}
            {meaning !== undefined && <span class="descriptor-text">{meaning}</span>}
          </li>
        );
      })}
    </ul>
  );
}

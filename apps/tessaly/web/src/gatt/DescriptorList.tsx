import { hexToBytes, utf8Text } from "../lib/bytes";
import { kUserDescription } from "./descriptorUuids";
import { uuidName } from "./uuidNames";
import type { BleDescriptor } from "../core/bridge";
import type { UuidNames } from "./uuidNames";
import { UuidName } from "./UuidName";

export interface DescriptorListProps {
  charUuid: string;
  descriptors: readonly BleDescriptor[];
  /** Values read so far by descriptor UUID. */
  values: Readonly<Record<string, string>>;
  names: UuidNames;
  /** Short UUIDs for narrow windows. */
  formatUuid: (uuid: string) => string;
  onRead: (descriptor: BleDescriptor) => void;
  onRename: (uuid: string, name: string) => void;
}

function readable(descriptor: BleDescriptor): boolean {
  return descriptor.flags.length === 0 || descriptor.flags.some((flag) => flag.includes("read"));
}

/** A characteristic's descriptors under its row, each readable with one click. */
export function DescriptorList({
  charUuid,
  descriptors,
  values,
  names,
  formatUuid,
  onRead,
  onRename,
}: DescriptorListProps) {
  return (
    <ul class="descriptor-list" aria-label={`Descriptors of ${charUuid}`}>
      {descriptors.map((descriptor) => {
        const value = values[descriptor.uuid];
        const text =
          value !== undefined && descriptor.uuid === kUserDescription
            ? utf8Text(hexToBytes(value) ?? new Uint8Array([0xff]))
            : undefined;
        return (
          <li key={descriptor.uuid} class="descriptor-row" data-descriptor={descriptor.uuid}>
            <span class="mono descriptor-uuid">{formatUuid(descriptor.uuid)}</span>
            <UuidName uuid={descriptor.uuid} name={uuidName(names, descriptor.uuid)?.name} onRename={onRename} />
            <span class="descriptor-flags">{descriptor.flags.join(" \u00B7 ")}</span>
            {readable(descriptor) && (
              <button
                type="button"
                class="char-button narrow char-read"
                aria-label={`Read descriptor ${descriptor.uuid}`}
                onClick={() => onRead(descriptor)}
              >
                Read
              </button>
            )}
            {value !== undefined && <span class="mono descriptor-value">{value}</span>}
            {text !== undefined && <span class="descriptor-text">{`"${text}"`}</span>}
          </li>
        );
      })}
    </ul>
  );
}

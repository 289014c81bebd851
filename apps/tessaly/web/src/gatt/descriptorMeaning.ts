import { hexToBytes } from "../lib/bytes";
import type { GattDescriptor } from "./attributes";
import { kPresentationFormat, kUserDescription } from "./descriptorUuids";
import { type PresentationFormat, deviceString, parsePresentationFormat } from "./valueDecoders";

/** What a characteristic's User Description and Presentation Format descriptors say, once read. */
export interface DescriptorMeaning {
  userDescription: string | undefined;
  presentation: PresentationFormat | undefined;
}

const kUnread: DescriptorMeaning = { userDescription: undefined, presentation: undefined };

// The store replaces a characteristic's read values with a new object whenever one arrives, so what they mean is
// worked out once per object: the rows of every frame and every notification ask again without decoding again.
const meanings = new WeakMap<Readonly<Record<number, string>>, DescriptorMeaning>();

/** The user's text of a User Description value; device strings are often padded with NULs to a fixed length. */
export function userDescriptionOf(hex: string | undefined): string | undefined {
  const bytes = hex === undefined ? undefined : hexToBytes(hex);
  return bytes && deviceString(bytes);
}

function presentationOf(hex: string | undefined): PresentationFormat | undefined {
  const bytes = hex === undefined ? undefined : hexToBytes(hex);
  return bytes && parsePresentationFormat(bytes);
}

/**
 * The meaning of a characteristic's descriptor values read so far, by descriptor handle. Where the characteristic has
 * several Presentation Formats (an aggregate), the first one read describes the value.
 */
export function descriptorMeaning(
  descriptors: readonly GattDescriptor[],
  values: Readonly<Record<number, string>> | undefined,
): DescriptorMeaning {
  if (values === undefined) return kUnread;
  let meaning = meanings.get(values);
  if (meaning === undefined) {
    const first = (uuid: string) =>
      descriptors.find((descriptor) => descriptor.uuid === uuid && values[descriptor.handle] !== undefined);
    const description = first(kUserDescription);
    const format = first(kPresentationFormat);
    meaning = {
      userDescription: description && userDescriptionOf(values[description.handle]),
      presentation: format && presentationOf(values[format.handle]),
    };
    meanings.set(values, meaning);
  }
  return meaning;
}

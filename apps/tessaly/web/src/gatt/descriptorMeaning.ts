import { hexToBytes } from "../lib/bytes";
import type { GattDescriptor } from "./attributes";
import { kPresentationFormat, kUserDescription } from "./descriptorUuids";
import { type Presentation, type PresentationFormat, deviceString, parsePresentationFormat } from "./valueDecoders";

/** What a characteristic's User Description and Presentation Format descriptors say, once read. */
export interface DescriptorMeaning {
  userDescription: string | undefined;
  presentation: Presentation | undefined;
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
 * The characteristic's Presentation Format; of several (an aggregate), all of them in order once each is read and
 * understood, and until then the first one read.
 */
function presentationsOf(
  descriptors: readonly GattDescriptor[],
  values: Readonly<Record<number, string>>,
): Presentation | undefined {
  const read = descriptors
    .filter((descriptor) => descriptor.uuid === kPresentationFormat)
    .map((descriptor) => presentationOf(values[descriptor.handle]));
  const understood = read.filter((format) => format !== undefined);
  if (understood.length > 1 && understood.length === read.length) return understood;
  return understood[0];
}

/**
 * The meaning of a characteristic's descriptor values read so far, by descriptor handle. Where the characteristic has
 * several Presentation Formats (an aggregate), they describe its fields in the order the device lists them once every
 * one is read; until then the first one read describes the value.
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
    meaning = {
      userDescription: description && userDescriptionOf(values[description.handle]),
      presentation: presentationsOf(descriptors, values),
    };
    meanings.set(values, meaning);
  }
  return meaning;
}

import { hexToBytes, utf8Text } from "../lib/bytes";
import { kPresentationFormat, kUserDescription } from "./descriptorUuids";
import { type PresentationFormat, parsePresentationFormat } from "./valueDecoders";

/** What a characteristic's User Description and Presentation Format descriptors say, once read. */
export interface DescriptorMeaning {
  userDescription: string | undefined;
  presentation: PresentationFormat | undefined;
}

const kUnread: DescriptorMeaning = { userDescription: undefined, presentation: undefined };

// The store replaces a characteristic's read values with a new object whenever one arrives, so what they mean is
// worked out once per object: the rows of every frame and every notification ask again without decoding again.
const meanings = new WeakMap<Readonly<Record<string, string>>, DescriptorMeaning>();

function userDescriptionOf(hex: string | undefined): string | undefined {
  const bytes = hex === undefined ? undefined : hexToBytes(hex);
  // Device strings are often padded with NULs to a fixed length.
  return bytes && utf8Text(bytes)?.replace(/\0+$/, "");
}

function presentationOf(hex: string | undefined): PresentationFormat | undefined {
  const bytes = hex === undefined ? undefined : hexToBytes(hex);
  return bytes && parsePresentationFormat(bytes);
}

/** The meaning of a characteristic's descriptor values read so far, by descriptor UUID. */
export function descriptorMeaning(values: Readonly<Record<string, string>> | undefined): DescriptorMeaning {
  if (values === undefined) return kUnread;
  let meaning = meanings.get(values);
  if (meaning === undefined) {
    meaning = {
      userDescription: userDescriptionOf(values[kUserDescription]),
      presentation: presentationOf(values[kPresentationFormat]),
    };
    meanings.set(values, meaning);
  }
  return meaning;
}

// The ways of reading one value's bytes that the value inspector lists side by side.

import { bytesToHex, utf8Text } from "../lib/bytes";
import { kMalformed } from "./valueDecoders";

export interface ValueView {
  label: string;
  text: string;
}

type Reader = (data: DataView, littleEndian: boolean) => number;

const integerReaders: readonly [string, number, Reader][] = [
  ["uint8", 1, (data) => data.getUint8(0)],
  ["int8", 1, (data) => data.getInt8(0)],
  ["uint16", 2, (data, le) => data.getUint16(0, le)],
  ["int16", 2, (data, le) => data.getInt16(0, le)],
  ["uint32", 4, (data, le) => data.getUint32(0, le)],
  ["int32", 4, (data, le) => data.getInt32(0, le)],
  ["float32", 4, (data, le) => data.getFloat32(0, le)],
];

/** Each reading of the value's leading bytes; a reading that needs more bytes than there are shows kMalformed. */
export function valueViews(bytes: Uint8Array): ValueView[] {
  const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const views: ValueView[] = [
    { label: "Hex", text: bytes.length === 0 ? kMalformed : bytesToHex(bytes) },
    { label: "UTF-8", text: (bytes.length === 0 ? undefined : utf8Text(bytes)) ?? kMalformed },
  ];
  for (const [name, size, read] of integerReaders) {
    const orders: [string, boolean][] =
      size === 1
        ? [["", true]]
        : [
            [" LE", true],
            [" BE", false],
          ];
    for (const [suffix, littleEndian] of orders) {
      const text = bytes.length < size ? kMalformed : String(read(data, littleEndian));
      views.push({ label: `${name}${suffix}`, text });
    }
  }
  return views;
}

// What a write field's text means in each of its formats, and the hex that the write commands take.

import { bytesToHex } from "../lib/bytes";

export type IntegerFormat = "uint8" | "int8" | "uint16" | "int16" | "uint32" | "int32";
export type WriteFormat = "hex" | "text" | IntegerFormat;

/** The formats in the order the switch offers them, with their labels. */
export const writeFormats: readonly [WriteFormat, string][] = [
  ["hex", "Hex"],
  ["text", "Text (UTF-8)"],
  ["uint8", "uint8"],
  ["int8", "int8"],
  ["uint16", "uint16 LE"],
  ["int16", "int16 LE"],
  ["uint32", "uint32 LE"],
  ["int32", "int32 LE"],
];

export const placeholders: Record<WriteFormat, string> = {
  hex: "hex value",
  text: "text",
  uint8: "number",
  int8: "number",
  uint16: "number",
  int16: "number",
  uint32: "number",
  int32: "number",
};

const integerRanges: Record<IntegerFormat, [bits: number, signed: boolean]> = {
  uint8: [8, false],
  int8: [8, true],
  uint16: [16, false],
  int16: [16, true],
  uint32: [32, false],
  int32: [32, true],
};

export type Conversion = { hex: string } | { error: string };

const kOuterSpace = /^\p{White_Space}+|\p{White_Space}+$/gu;

function isHexDigit(character: string | undefined): boolean {
  return character !== undefined && /^[0-9a-fA-F]$/.test(character);
}

/**
 * What is wrong with a hex text, read as the write commands read it (white space around it, and "0x" and blanks
 * anywhere, are dropped; each byte is two hex digits, or "+" and one), or undefined when they take it.
 */
export function hexProblem(text: string): string | undefined {
  const digits = [...text.replace(kOuterSpace, "").replaceAll("0x", "").replaceAll(" ", "")];
  for (let i = 0; i < digits.length; i += 2) {
    const [first, second] = [digits[i], digits[i + 1]];
    if (second === undefined) break;
    if (isHexDigit(second) && (isHexDigit(first) || first === "+")) continue;
    const wrong = isHexDigit(first) || first === "+" ? second : first;
    return `"${text}" is not hex: ${JSON.stringify(wrong)} is not a hex digit (0-9, a-f)`;
  }
  if (digits.length % 2 === 0) return undefined;
  return `"${text}" has ${digits.length} hex digit${digits.length === 1 ? "" : "s"}: each byte takes two`;
}

/**
 * The hex for a field's text in its format. Hex passes through as typed, once it is known the write commands take it.
 * Integers are decimal and written little endian.
 */
export function toHex(format: WriteFormat, text: string): Conversion {
  if (format === "hex") {
    const problem = hexProblem(text);
    return problem === undefined ? { hex: text } : { error: problem };
  }
  if (format === "text") return { hex: bytesToHex(new TextEncoder().encode(text)) };
  const [bits, signed] = integerRanges[format];
  const trimmed = text.trim();
  if (!/^[+-]?\d+$/.test(trimmed)) return { error: `"${text}" is not a whole number` };
  const value = BigInt(trimmed);
  const min = signed ? -(1n << BigInt(bits - 1)) : 0n;
  const max = signed ? (1n << BigInt(bits - 1)) - 1n : (1n << BigInt(bits)) - 1n;
  if (value < min || value > max) return { error: `${trimmed} does not fit ${format} (${min} to ${max})` };
  let unsigned = value < 0n ? value + (1n << BigInt(bits)) : value;
  const bytes = new Uint8Array(bits / 8);
  for (let i = 0; i < bytes.length; i++, unsigned >>= 8n) bytes[i] = Number(unsigned & 0xffn);
  return { hex: bytesToHex(bytes) };
}

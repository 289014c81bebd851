import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { hexToBytes } from "../lib/bytes";
import { decodeValue, describePresentationFormat, kMalformed, parsePresentationFormat } from "./valueDecoders";

/** The vectors the back end's decoders pass too. */
const vectors = JSON.parse(readFileSync(resolve(process.cwd(), "../../../tests/wire/value_decoders.json"), "utf8")) as {
  values: {
    case: string;
    uuid: string;
    presentation?: string;
    value: string;
    decoded: { text: string; number?: number } | null;
  }[];
  presentation_formats: { value: string; format: { format: number; exponent: number; unit: number } | null }[];
};

const bytes = (hex: string) => hexToBytes(hex) ?? new Uint8Array();

describe("decodeValue", () => {
  it.each(vectors.values.map((vector) => [vector.case, vector] as const))("%s", (_, vector) => {
    const presentation =
      vector.presentation === undefined ? undefined : parsePresentationFormat(bytes(vector.presentation));
    expect(decodeValue(vector.uuid, bytes(vector.value), presentation)).toEqual(vector.decoded ?? undefined);
  });

  it("finds no decoder for a text that is no UUID", () => {
    expect(decodeValue("2a19", bytes("64"))).toBeUndefined();
  });
});

describe("parsePresentationFormat", () => {
  it.each(vectors.presentation_formats.map((vector) => [vector.value, vector.format] as const))(
    "%s",
    (value, format) => {
      expect(parsePresentationFormat(bytes(value))).toEqual(format ?? undefined);
    },
  );
});

describe("a Presentation Format in words", () => {
  const units: Record<number, string> = { 0x272f: "Celsius temperature (degree Celsius)" };
  it.each([
    [
      "tenths of a degree Celsius",
      bytes("0eff2f27010000"),
      "sint16 \u00d7 10^-1, Celsius temperature (degree Celsius)",
    ],
    ["a percentage the names do not know", bytes("0400ad27010000"), "uint8, unit 0x27AD"],
    ["a unitless count", bytes("06000027010000"), "uint16, unitless"],
    [
      "a format code nobody assigned",
      bytes("ee022f27010000"),
      "format 0xEE \u00d7 10^2, Celsius temperature (degree Celsius)",
    ],
    ["seven bytes cut short", bytes("0eff2f27"), kMalformed],
  ])("%s", (_, value, expected) => {
    expect(describePresentationFormat(value, (unit) => units[unit])).toBe(expected);
  });
});

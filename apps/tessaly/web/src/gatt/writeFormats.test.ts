import { expect, it } from "vitest";
import { type Conversion, type WriteFormat, toHex } from "./writeFormats";

it.each<[WriteFormat, string, Conversion]>([
  ["hex", "C0FFEE", { hex: "C0FFEE" }],
  ["hex", " 0x01 0a+f\n", { hex: " 0x01 0a+f\n" }],
  ["hex", "", { hex: "" }],
  ["hex", "zz", { error: '"zz" is not hex: "z" is not a hex digit (0-9, a-f)' }],
  ["hex", "0g", { error: '"0g" is not hex: "g" is not a hex digit (0-9, a-f)' }],
  ["hex", "0X01", { error: '"0X01" is not hex: "X" is not a hex digit (0-9, a-f)' }],
  ["hex", "01\t02", { error: '"01\t02" is not hex: "\\t" is not a hex digit (0-9, a-f)' }],
  ["hex", "f+", { error: '"f+" is not hex: "+" is not a hex digit (0-9, a-f)' }],
  ["hex", "abc", { error: '"abc" has 3 hex digits: each byte takes two' }],
  ["hex", "a", { error: '"a" has 1 hex digit: each byte takes two' }],
  ["text", "Hi\n", { hex: "48690a" }],
  ["text", "\u00b0C", { hex: "c2b043" }],
  ["text", "", { hex: "" }],
  ["uint8", "255", { hex: "ff" }],
  ["uint8", " 7 ", { hex: "07" }],
  ["uint8", "256", { error: "256 does not fit uint8 (0 to 255)" }],
  ["uint8", "-1", { error: "-1 does not fit uint8 (0 to 255)" }],
  ["int8", "-1", { hex: "ff" }],
  ["int8", "-128", { hex: "80" }],
  ["int8", "128", { error: "128 does not fit int8 (-128 to 127)" }],
  ["uint16", "513", { hex: "0102" }],
  ["int16", "-2", { hex: "feff" }],
  ["int16", "+32767", { hex: "ff7f" }],
  ["uint32", "4294967295", { hex: "ffffffff" }],
  ["uint32", "4294967296", { error: "4294967296 does not fit uint32 (0 to 4294967295)" }],
  ["int32", "-2147483648", { hex: "00000080" }],
  ["int32", "1.5", { error: '"1.5" is not a whole number' }],
  ["uint16", "0x10", { error: '"0x10" is not a whole number' }],
  ["uint16", "", { error: '"" is not a whole number' }],
  ["int16", "1e3", { error: '"1e3" is not a whole number' }],
])("toHex(%j, %j)", (format, text, expected) => {
  expect(toHex(format, text)).toEqual(expected);
});

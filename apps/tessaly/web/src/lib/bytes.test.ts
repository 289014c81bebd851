import { expect, it } from "vitest";
import { bytesToHex, hexToBytes, utf8Text } from "./bytes";

it.each([
  ["", []],
  ["64", [0x64]],
  ["C0ffee", [0xc0, 0xff, 0xee]],
  ["48 69 0a", [0x48, 0x69, 0x0a]],
  ["6", undefined],
  ["zz", undefined],
  ["0x64", undefined],
])("hexToBytes(%j) is %j", (hex, expected) => {
  const bytes = hexToBytes(hex);
  expect(bytes === undefined ? undefined : [...bytes]).toEqual(expected);
});

it("bytesToHex writes two lower-case digits a byte", () => {
  expect(bytesToHex(new Uint8Array([0, 0x0a, 0xff]))).toBe("000aff");
});

it.each([
  [[0x48, 0x69], "Hi"],
  [[0xc2, 0xb0, 0x43], "\u00b0C"],
  [[], ""],
  [[0xff], undefined],
  [[0xc2], undefined],
])("utf8Text(%j) is %j", (bytes, expected) => {
  expect(utf8Text(new Uint8Array(bytes))).toBe(expected);
});

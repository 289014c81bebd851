import { expect, it } from "vitest";
import { kMalformed } from "./valueDecoders";
import { valueViews } from "./valueViews";

const asRecord = (values: number[]) =>
  Object.fromEntries(valueViews(new Uint8Array(values)).map(({ label, text }) => [label, text]));

it("reads four bytes every way", () => {
  expect(asRecord([0x00, 0x00, 0xc0, 0xbf])).toEqual({
    Hex: "0000c0bf",
    "UTF-8": kMalformed,
    uint8: "0",
    int8: "0",
    "uint16 LE": "0",
    "uint16 BE": "0",
    "int16 LE": "0",
    "int16 BE": "0",
    "uint32 LE": "3217031168",
    "uint32 BE": "49343",
    "int32 LE": "-1077936128",
    "int32 BE": "49343",
    "float32 LE": "-1.5",
    "float32 BE": "6.914427012517945e-41",
  });
});

it.each([
  [[0xff], { Hex: "ff", "UTF-8": kMalformed, uint8: "255", int8: "-1", "uint16 LE": kMalformed }],
  [[0x48, 0x69], { "UTF-8": "Hi", "uint16 LE": "26952", "uint16 BE": "18537", "int32 LE": kMalformed }],
  [[], { Hex: kMalformed, "UTF-8": kMalformed, uint8: kMalformed, "float32 BE": kMalformed }],
])("%j", (values, expected) => {
  expect(asRecord(values)).toMatchObject(expected);
});

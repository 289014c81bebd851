import { expect, it } from "vitest";
import type { GattDescriptor } from "./attributes";
import { descriptorMeaning } from "./descriptorMeaning";
import { kPresentationFormat, kUserDescription } from "./descriptorUuids";

const kConfiguration = "00002902-0000-1000-8000-00805f9b34fb";
const descriptors: GattDescriptor[] = [
  { handle: 4, uuid: kConfiguration, flags: [] },
  { handle: 5, uuid: kUserDescription, flags: [] },
  { handle: 6, uuid: kPresentationFormat, flags: [] },
  { handle: 7, uuid: kPresentationFormat, flags: [] },
];

it.each([
  ["nothing read", undefined, { userDescription: undefined, presentation: undefined }],
  ["another descriptor", { 4: "0100" }, { userDescription: undefined, presentation: undefined }],
  ["a padded description", { 5: "5465 6d70 0000" }, { userDescription: "Temp", presentation: undefined }],
  ["a description not UTF-8", { 5: "ff" }, { userDescription: undefined, presentation: undefined }],
  [
    "a format in tenths of a degree Celsius",
    { 6: "0eff2f27010000" },
    { userDescription: undefined, presentation: { format: 0x0e, exponent: -1, unit: 0x272f } },
  ],
  ["a format too short", { 6: "0eff2f27" }, { userDescription: undefined, presentation: undefined }],
  [
    "the second of two formats, when only it was read",
    { 7: "04002f27010000" },
    { userDescription: undefined, presentation: { format: 0x04, exponent: 0, unit: 0x272f } },
  ],
  [
    "the first of two formats read",
    { 6: "0eff2f27010000", 7: "04002f27010000" },
    { userDescription: undefined, presentation: { format: 0x0e, exponent: -1, unit: 0x272f } },
  ],
])("%s", (_, values, expected) => {
  expect(descriptorMeaning(descriptors, values)).toEqual(expected);
});

it("works out the meaning of one set of values once", () => {
  const values = { 5: "4869" };
  expect(descriptorMeaning(descriptors, values)).toBe(descriptorMeaning(descriptors, values));
  expect(descriptorMeaning(descriptors, { ...values })).not.toBe(descriptorMeaning(descriptors, values));
});

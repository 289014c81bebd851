import { expect, it } from "vitest";
import { descriptorMeaning } from "./descriptorMeaning";
import { kPresentationFormat, kUserDescription } from "./descriptorUuids";

const kConfiguration = "00002902-0000-1000-8000-00805f9b34fb";

it.each([
  ["nothing read", undefined, { userDescription: undefined, presentation: undefined }],
  ["another descriptor", { [kConfiguration]: "0100" }, { userDescription: undefined, presentation: undefined }],
  [
    "a padded description",
    { [kUserDescription]: "5465 6d70 0000" },
    { userDescription: "Temp", presentation: undefined },
  ],
  ["a description not UTF-8", { [kUserDescription]: "ff" }, { userDescription: undefined, presentation: undefined }],
  [
    "a format in tenths of a degree Celsius",
    { [kPresentationFormat]: "0eff2f27010000" },
    { userDescription: undefined, presentation: { format: 0x0e, exponent: -1, unit: 0x272f } },
  ],
  [
    "a format too short",
    { [kPresentationFormat]: "0eff2f27" },
    { userDescription: undefined, presentation: undefined },
  ],
])("%s", (_, values, expected) => {
  expect(descriptorMeaning(values)).toEqual(expected);
});

it("works out the meaning of one set of values once", () => {
  const values = { [kUserDescription]: "4869" };
  expect(descriptorMeaning(values)).toBe(descriptorMeaning(values));
  expect(descriptorMeaning({ ...values })).not.toBe(descriptorMeaning(values));
});

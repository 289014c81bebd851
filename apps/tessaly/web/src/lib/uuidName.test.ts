import { expect, it } from "vitest";
import { uuidName } from "./uuidName";

const kLevel = "00002a19-0000-1000-8000-00805f9b34fb";
const standard = { [kLevel]: "Battery Level" };

it.each([
  ["the user's name first", { [kLevel]: "Cell" }, "Charge", "Cell"],
  ["then the User Description", {}, "Charge", "Charge"],
  ["then the assigned name", {}, undefined, "Battery Level"],
  ["a blank description does not hide the assigned name", {}, "  ", "Battery Level"],
])("%s", (_, user, description, expected) => {
  expect(uuidName(kLevel, { standard, user }, description)).toBe(expected);
});

it("finds names whatever the UUID's case, and none for an unknown UUID", () => {
  expect(uuidName(kLevel.toUpperCase(), { standard, user: {} })).toBe("Battery Level");
  expect(uuidName("6e400001-b5a3-f393-e0a9-e50e24dcca9e", { standard, user: {} })).toBeUndefined();
});

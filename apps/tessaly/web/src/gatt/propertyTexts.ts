import type { BleCharProperties } from "../core/records";

/** The letters of a characteristic's properties for the narrow layout: "R/W/N". */
export function propertyLetters(properties: BleCharProperties): string {
  const letters: string[] = [];
  if (properties.read) letters.push("R");
  if (properties.write) letters.push("W");
  if (properties.notify) letters.push("N");
  return letters.join("/");
}

const propertyFlags: readonly [keyof BleCharProperties, string][] = [
  ["read", "Read"],
  ["write", "Write"],
  ["write_without_response", "WriteNoResp"],
  ["notify", "Notify"],
  ["indicate", "Indicate"],
];

/** The names of a characteristic's properties for the wide layout: "Read · Write · Notify". */
export function propertyNames(properties: BleCharProperties): string {
  return propertyFlags
    .filter(([flag]) => properties[flag])
    .map(([, name]) => name)
    .join(" \u00B7 ");
}

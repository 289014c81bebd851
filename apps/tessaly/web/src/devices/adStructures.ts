// What the page says about an advertisement as received: the AD structures' type names, and how often a device is
// heard.
import type { BleDeviceDetails } from "./advertising";

/** The "Common Data Types" of the Bluetooth assigned numbers that advertisements carry most. */
const kAdTypeNames: Record<number, string> = {
  0x01: "Flags",
  0x02: "16-bit Service UUIDs (incomplete)",
  0x03: "16-bit Service UUIDs",
  0x04: "32-bit Service UUIDs (incomplete)",
  0x05: "32-bit Service UUIDs",
  0x06: "128-bit Service UUIDs (incomplete)",
  0x07: "128-bit Service UUIDs",
  0x08: "Shortened Local Name",
  0x09: "Complete Local Name",
  0x0a: "TX Power Level",
  0x0d: "Class of Device",
  0x12: "Peripheral Connection Interval Range",
  0x14: "16-bit Service Solicitation UUIDs",
  0x15: "128-bit Service Solicitation UUIDs",
  0x16: "Service Data (16-bit UUID)",
  0x19: "Appearance",
  0x1a: "Advertising Interval",
  0x1b: "LE Bluetooth Device Address",
  0x1c: "LE Role",
  0x20: "Service Data (32-bit UUID)",
  0x21: "Service Data (128-bit UUID)",
  0x24: "URI",
  0x2a: "Mesh Message",
  0x2b: "Mesh Beacon",
  0x30: "Broadcast Name",
  0xff: "Manufacturer Specific Data",
};

/** An AD type as the details name it: "Complete Local Name (0x09)", or its number alone. */
export function adTypeName(type: number): string {
  const number = `0x${type.toString(16).toUpperCase().padStart(2, "0")}`;
  const name = kAdTypeNames[type];
  return name === undefined ? `AD type ${number}` : `${name} (${number})`;
}

/**
 * The usual time between two advertisements heard, in milliseconds: the median gap between the RSSI values of the
 * last minute (the central reports one for each advertisement it passes on). Undefined with fewer than two.
 */
export function advertisingInterval(history: BleDeviceDetails["rssi_history"]): number | undefined {
  const gaps: number[] = [];
  for (let i = 1; i < history.length; i++) {
    const [before, after] = [history[i - 1], history[i]];
    if (before !== undefined && after !== undefined) gaps.push(after.t - before.t);
  }
  if (gaps.length === 0) return undefined;
  gaps.sort((a, b) => a - b);
  const middle = Math.floor(gaps.length / 2);
  return gaps.length % 2 === 1 ? (gaps[middle] ?? 0) : ((gaps[middle - 1] ?? 0) + (gaps[middle] ?? 0)) / 2;
}

/** "about 250 ms", "about 1.5 s". */
export function intervalText(ms: number): string {
  return ms < 1000 ? `about ${Math.round(ms)} ms` : `about ${Number((ms / 1000).toFixed(1))} s`;
}

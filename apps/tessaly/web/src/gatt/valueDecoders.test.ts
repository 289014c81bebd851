import { describe, expect, it } from "vitest";
import { type PresentationFormat, decodeValue, kMalformed, parsePresentationFormat } from "./valueDecoders";

const sig = (short: number) => `0000${short.toString(16).padStart(4, "0")}-0000-1000-8000-00805f9b34fb`;
const kVendor = "6e400003-b5a3-f393-e0a9-e50e24dcca9e";
const bytes = (...values: number[]) => new Uint8Array(values);
const ascii = (text: string, ...tail: number[]) => bytes(...[...text].map((c) => c.charCodeAt(0)), ...tail);

describe("assigned-number layouts", () => {
  it.each([
    ["battery full", 0x2a19, bytes(0x64), "100%", 100],
    ["battery empty value", 0x2a19, bytes(), kMalformed, undefined],
    ["battery above 100", 0x2a19, bytes(0x65), kMalformed, undefined],
    ["heart rate, 8-bit", 0x2a37, bytes(0x00, 0x48), "72 bpm", 72],
    ["heart rate with contact", 0x2a37, bytes(0x06, 0x48), "72 bpm, contact detected", 72],
    ["heart rate without contact", 0x2a37, bytes(0x04, 0x48), "72 bpm, no contact", 72],
    ["heart rate, 16-bit", 0x2a37, bytes(0x01, 0x48, 0x01), "328 bpm", 328],
    ["heart rate, 16-bit cut short", 0x2a37, bytes(0x01, 0x48), kMalformed, undefined],
    [
      "heart rate, energy and RR",
      0x2a37,
      bytes(0x18, 0x48, 0x78, 0x00, 0x00, 0x04, 0x00, 0x02),
      "72 bpm, 120 kJ, RR 1000, 500 ms",
      72,
    ],
    ["heart rate, RR cut in half", 0x2a37, bytes(0x10, 0x48, 0x00), kMalformed, undefined],
    ["heart rate, energy missing", 0x2a37, bytes(0x08, 0x48), kMalformed, undefined],
    ["heart rate, flags only", 0x2a37, bytes(0x00), kMalformed, undefined],
    ["temperature °C", 0x2a1c, bytes(0x00, 0x6e, 0x01, 0x00, 0xff), "36.6 \u00b0C", 36.6],
    ["temperature °F", 0x2a1c, bytes(0x01, 0xd3, 0x03, 0x00, 0xff), "97.9 \u00b0F", 97.9],
    [
      "temperature with time stamp",
      0x2a1c,
      bytes(0x02, 0x6e, 0x01, 0x00, 0xff, 0xea, 0x07, 12, 16, 7, 35, 12),
      "36.6 \u00b0C, 2026-12-16 07:35:12",
      36.6,
    ],
    ["temperature, time stamp missing", 0x2a1c, bytes(0x02, 0x6e, 0x01, 0x00, 0xff), kMalformed, undefined],
    ["temperature NaN", 0x2a1c, bytes(0x00, 0xff, 0xff, 0x7f, 0x00), kMalformed, undefined],
    ["temperature cut short", 0x2a1c, bytes(0x00, 0x6e), kMalformed, undefined],
    ["model number with padding", 0x2a24, ascii("Tessaly", 0, 0), "Tessaly", undefined],
    ["manufacturer name", 0x2a29, ascii("Acme"), "Acme", undefined],
    ["firmware, invalid UTF-8", 0x2a26, bytes(0xff, 0x41), kMalformed, undefined],
    ["appearance subcategory", 0x2a01, bytes(0x41, 0x03), "Heart Rate Belt", undefined],
    ["appearance category", 0x2a01, bytes(0x40, 0x03), "Heart Rate Sensor", undefined],
    ["appearance unknown", 0x2a01, bytes(0xff, 0x0f), "Category 63, subcategory 63", undefined],
    ["appearance cut short", 0x2a01, bytes(0x41), kMalformed, undefined],
    [
      "PnP ID",
      0x2a50,
      bytes(0x01, 0x0d, 0x00, 0x01, 0x00, 0x10, 0x01),
      "Bluetooth SIG vendor 0x000D, product 0x0001, version 0x0110",
      undefined,
    ],
    ["PnP ID, unknown source", 0x2a50, bytes(0x03, 0x0d, 0x00, 0x01, 0x00, 0x10, 0x01), kMalformed, undefined],
    ["PnP ID cut short", 0x2a50, bytes(0x02, 0x0d, 0x00), kMalformed, undefined],
    ["current time", 0x2a2b, bytes(0xea, 0x07, 12, 16, 7, 35, 12, 3, 0, 0), "Wednesday 2026-12-16 07:35:12", undefined],
    ["current time, month 13", 0x2a2b, bytes(0xea, 0x07, 13, 16, 7, 35, 12, 3, 0, 0), kMalformed, undefined],
    ["current time, weekday 9", 0x2a2b, bytes(0xea, 0x07, 12, 16, 7, 35, 12, 9, 0, 0), kMalformed, undefined],
    ["current time cut short", 0x2a2b, bytes(0xea, 0x07, 12), kMalformed, undefined],
  ])("%s", (_, short, value, text, number) => {
    expect(decodeValue(sig(short), value)).toEqual(number === undefined ? { text } : { text, number });
  });

  it.each([
    ["a vendor UUID", kVendor],
    ["an assigned number without a layout", sig(0x2a05)],
    ["a text that is no UUID", "2a19"],
  ])("no decoder for %s", (_, uuid) => {
    expect(decodeValue(uuid, bytes(0x64))).toBeUndefined();
  });
});

describe("presentation format", () => {
  const format = (code: number, exponent: number, unit: number): PresentationFormat => ({
    format: code,
    exponent,
    unit,
  });

  it.each([
    ["sint16 in tenths of °C", format(0x0e, -1, 0x272f), bytes(0xd7, 0x00), "21.5 \u00b0C", 21.5],
    ["negative sint16", format(0x0e, -1, 0x272f), bytes(0xfb, 0xff), "-0.5 \u00b0C", -0.5],
    ["uint8 percentage", format(0x04, 0, 0x27ad), bytes(0x32), "50 %", 50],
    ["uint16 without a known unit", format(0x06, 0, 0x2700), bytes(0x01, 0x02), "513", 513],
    ["uint16 in hundreds", format(0x06, 2, 0x2703), bytes(0x03, 0x00), "300 s", 300],
    ["sint32 in thousandths", format(0x10, -3, 0x2728), bytes(0x18, 0xfc, 0xff, 0xff), "-1.000 V", -1],
    ["float32", format(0x14, 0, 0x2728), bytes(0x00, 0x00, 0xc0, 0x3f), "1.5 V", 1.5],
    ["SFLOAT", format(0x16, 0, 0x272f), bytes(0x6e, 0xf1), "36.6 \u00b0C", 36.6],
    ["boolean", format(0x01, 0, 0x2700), bytes(0x01), "true", undefined],
    ["UTF-8 string", format(0x19, 0, 0x2700), ascii("on"), "on", undefined],
    ["sint16 cut short", format(0x0e, -1, 0x272f), bytes(0xd7), kMalformed, undefined],
    ["float32 NaN", format(0x14, 0, 0x2700), bytes(0x00, 0x00, 0xc0, 0x7f), kMalformed, undefined],
  ])("%s", (_, presentation, value, text, number) => {
    const expected = number === undefined ? { text } : { text, number };
    expect(decodeValue(kVendor, value, presentation)).toEqual(expected);
  });

  it("a format the page cannot read leaves the assigned layout in charge", () => {
    expect(decodeValue(sig(0x2a19), bytes(0x64), format(0x1b, 0, 0x2700))).toEqual({ text: "100%", number: 100 });
  });

  it.each([
    [bytes(0x0e, 0xff, 0x2f, 0x27, 0x01, 0x00, 0x00), format(0x0e, -1, 0x272f)],
    [bytes(0x04, 0x00, 0xad, 0x27, 0x01, 0x00, 0x00), format(0x04, 0, 0x27ad)],
    [bytes(0x0e, 0xff), undefined],
  ])("parsePresentationFormat(%j)", (value, expected) => {
    expect(parsePresentationFormat(value)).toEqual(expected);
  });
});

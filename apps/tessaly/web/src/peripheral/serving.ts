// Serving on the air as the back end reports it (serve_device, get_servings, the "serving-event" event), and the
// log's words for it.
import type { Direction, EntryDetail, EntryKind } from "../core/logBook";
import { type Decoder, listOf } from "../core/records";

/** A part of the profile the stack would not take; the rest serves without it. */
export interface Refusal {
  part: string;
  kind: string;
  /** The stack's reason, as it words it. */
  text: string;
  next_step: string;
}

export interface ServingReport {
  /** As the command line's JSON Lines name a serving's report. */
  type: "serving";
  /** The serving adapter's address: what a central finds the device by. */
  adapter: string;
  services: string[];
  advertising: boolean;
  /** Every attribute sits at its handle in the profile. */
  handles_kept: boolean;
  refusals: Refusal[];
}

export interface ServingInfo {
  serving: number;
  /** The device whose profile serves. */
  device: string;
  name: string | null;
  report: ServingReport;
}

/** One thing the remote central did. */
export interface ServingActivity {
  type: "connected" | "disconnected" | "read" | "write" | "subscribed" | "unsubscribed";
  /** Microseconds since the epoch. */
  time: number;
  central: string | null;
  handle: number | null;
  uuid: string | null;
  descriptor: boolean;
  characteristic: string | null;
  value: string | null;
  write_type: "request" | "command" | null;
  /** The log's words for it, the back end's (the recording keeps the same). */
  message: string;
}

export type ServingEvent =
  | { serving: number; device: string; direction: Direction; activity: ServingActivity }
  | { serving: number; device: string; stopped: true };

function record(value: unknown): Record<string, unknown> | undefined {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}

const isText = (value: unknown): value is string => typeof value === "string";
const isTextOrNull = (value: unknown): value is string | null => value === null || typeof value === "string";
const isWhole = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value);

const decodeRefusal: Decoder<Refusal> = (value) => {
  const fields = record(value);
  if (!fields) return undefined;
  const { part, kind, text, next_step } = fields;
  if (!isText(part) || !isText(kind) || !isText(text) || !isText(next_step)) return undefined;
  return { part, kind, text, next_step };
};

const decodeReport: Decoder<ServingReport> = (value) => {
  const fields = record(value);
  if (!fields) return undefined;
  const { type, adapter, services, advertising, handles_kept } = fields;
  const refusals = listOf(decodeRefusal)(fields.refusals);
  if (type !== "serving" || !isText(adapter) || !Array.isArray(services) || !services.every(isText)) return undefined;
  if (typeof advertising !== "boolean" || typeof handles_kept !== "boolean" || !refusals) return undefined;
  return { type, adapter, services, advertising, handles_kept, refusals };
};

export const decodeServing: Decoder<ServingInfo> = (value) => {
  const fields = record(value);
  if (!fields) return undefined;
  const { serving, device, name } = fields;
  const report = decodeReport(fields.report);
  if (!isWhole(serving) || !isText(device) || !isTextOrNull(name) || !report) return undefined;
  return { serving, device, name, report };
};

export const decodeServings: Decoder<ServingInfo[]> = listOf(decodeServing);

const kActivityTypes: readonly string[] = ["connected", "disconnected", "read", "write", "subscribed", "unsubscribed"];
const kDirections: readonly string[] = ["tx", "rx", "info", "error"];

const decodeActivity: Decoder<ServingActivity> = (value) => {
  const fields = record(value);
  if (!fields) return undefined;
  const { type, time, central, handle, uuid, descriptor, characteristic, value: bytes, write_type, message } = fields;
  if (!isText(type) || !kActivityTypes.includes(type) || typeof time !== "number") return undefined;
  if (!isTextOrNull(central) || !(handle === null || isWhole(handle)) || !isTextOrNull(uuid)) return undefined;
  if (typeof descriptor !== "boolean" || !isTextOrNull(characteristic) || !isTextOrNull(bytes)) return undefined;
  if (!(write_type === null || write_type === "request" || write_type === "command") || !isText(message))
    return undefined;
  return {
    type: type as ServingActivity["type"],
    time,
    central,
    handle,
    uuid,
    descriptor,
    characteristic,
    value: bytes,
    write_type,
    message,
  };
};

export const decodeServingEvent: Decoder<ServingEvent> = (value) => {
  const fields = record(value);
  if (!fields) return undefined;
  const { serving, device, direction, stopped } = fields;
  if (!isWhole(serving) || !isText(device)) return undefined;
  if (stopped === true) return { serving, device, stopped };
  const activity = decodeActivity(fields.activity);
  if (!isText(direction) || !kDirections.includes(direction) || !activity) return undefined;
  return { serving, device, direction: direction as Direction, activity };
};

/** What the log keeps beside an activity's line: the served device, the attribute and the value. */
export function activityDetail(device: string, activity: ServingActivity): EntryDetail {
  const detail: EntryDetail = { device };
  if (activity.uuid !== null) detail.uuid = activity.uuid;
  if (activity.handle !== null) detail.handle = activity.handle;
  if (activity.value !== null) detail.value = activity.value;
  const kind: EntryKind | undefined =
    activity.write_type === "request"
      ? "write-request"
      : activity.write_type === "command"
        ? "write-command"
        : undefined;
  if (kind !== undefined) detail.kind = kind;
  return detail;
}

/** "Hand Sensor", or the device's identifier when the profile has no name. */
export function servedName(info: ServingInfo): string {
  return info.name ?? info.device;
}

/** The line a refusal is logged as: what was left out, the stack's reason and the next step. */
export function refusalText(refusal: Refusal): string {
  return `Not served: ${refusal.part}: ${refusal.text}. ${refusal.next_step}`;
}

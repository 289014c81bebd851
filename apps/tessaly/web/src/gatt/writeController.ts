import type { Core } from "../core/core";
import type { WriteType } from "../core/bridge";
import type { Slice } from "../core/store";
import type { GattCharacteristic } from "./attributes";
import type { Sessions } from "./sessions";
import { type WriteFormat, toHex } from "./writeFormats";

/** The pending write of the device pane: its characteristic, the text typed for it, and why it was refused. */
export interface WritesState {
  writeTarget: GattCharacteristic | null;
  pendingText: string;
  /** Why the field's text was not written, by the value handle of the field's characteristic. */
  writeError: { handle: number; text: string } | null;
}

export const kNoWrite: WritesState = { writeTarget: null, pendingText: "", writeError: null };

/**
 * How a characteristic is written: the chosen kind, else as the back end chooses by its properties, without response
 * wherever that is offered.
 */
export function writeTypeOf(characteristic: GattCharacteristic, chosen: WriteType | undefined): WriteType {
  const { write, write_without_response } = characteristic.properties;
  if (write && write_without_response) return chosen ?? "command";
  return write ? "request" : "command";
}

/** The write fields of the shown device: what is typed, in which format and kind, and the writes themselves. */
export class WriteController {
  constructor(
    private readonly core: Core,
    private readonly sessions: Sessions,
    private readonly slice: Slice<WritesState>,
  ) {
    // A pending write stays with the device it was typed for.
    sessions.whenAnotherShown(() => slice.set(kNoWrite));
  }

  /** Typing in a write field: its characteristic becomes the write target with the field's text. */
  editWrite(characteristic: GattCharacteristic, text: string): void {
    this.slice.set({ writeTarget: characteristic, pendingText: text, writeError: null });
  }

  /** A read: the characteristic becomes the write target; the pending text stays. */
  makeTarget(characteristic: GattCharacteristic): void {
    this.slice.set({ writeTarget: characteristic });
  }

  /** Enter in a write field: writes the pending text to the write target. */
  writePending(): Promise<void> {
    const { writeTarget, pendingText } = this.slice.get();
    return this.write(writeTarget, pendingText);
  }

  /**
   * A row's "Write" button. The button's row becomes the write target, but the write itself, on the next turn of the
   * event loop, sends the pending text to the target it was typed for: a field's text only ever goes to its own
   * characteristic.
   */
  writeFromButton(characteristic: GattCharacteristic): Promise<void> {
    const { writeTarget, pendingText } = this.slice.get();
    this.slice.set({ writeTarget: characteristic });
    return new Promise((resolve) => setTimeout(resolve, 0)).then(() => this.write(writeTarget, pendingText));
  }

  setWriteFormat(characteristic: GattCharacteristic, format: WriteFormat): void {
    const session = this.sessions.shown();
    if (!session) return;
    const handle = characteristic.value_handle;
    if (this.slice.get().writeError?.handle === handle) this.slice.set({ writeError: null });
    this.sessions.change(session, { writeFormats: { ...session.fields.writeFormats, [handle]: format } });
  }

  setWriteType(characteristic: GattCharacteristic, type: WriteType): void {
    const session = this.sessions.shown();
    if (!session) return;
    const handle = characteristic.value_handle;
    this.sessions.change(session, { writeTypes: { ...session.fields.writeTypes, [handle]: type } });
  }

  /**
   * Writes to the target's own instance, by its value handle: with the kind the user chose, else the back end chooses
   * by the properties (as the row shows it). A text that does not fit the field's format is not sent: why goes next to
   * the field.
   */
  private async write(target: GattCharacteristic | null, text: string): Promise<void> {
    const session = this.sessions.shown();
    if (!session || !target || text === "") return;
    const handle = target.value_handle;
    const converted = toHex(session.fields.writeFormats[handle] ?? "hex", text);
    if ("error" in converted) {
      this.slice.set({ writeError: { handle, text: converted.error } });
      return;
    }
    const value = converted.hex;
    const chosen = session.fields.writeTypes[handle];
    const deviceId = session.id;
    const about = { device: deviceId, uuid: target.uuid, handle, value };
    const kind = writeTypeOf(target, chosen) === "request" ? "write-request" : "write-command";
    return this.core.run("Write", about, async () => {
      await this.core.bridge.invoke(
        "write_attribute",
        chosen === undefined ? { deviceId, handle, value } : { deviceId, handle, value, type: chosen },
      );
      this.core.log("tx", `Write to ${target.uuid}: ${value}`, { ...about, kind });
      this.slice.set({ pendingText: "", writeError: null });
    });
  }
}

import type { Core } from "../core/core";
import type { WriteType } from "../core/bridge";
import type { BleCharacteristic } from "../core/records";
import type { Slice } from "../core/store";
import type { Sessions } from "./sessions";
import { type WriteFormat, toHex } from "./writeFormats";

/** The pending write of the device pane: its characteristic, the text typed for it, and why it was refused. */
export interface WritesState {
  writeTarget: BleCharacteristic | null;
  pendingText: string;
  /** Why the field's text was not written: it does not fit the field's format. */
  writeError: { uuid: string; text: string } | null;
}

export const kNoWrite: WritesState = { writeTarget: null, pendingText: "", writeError: null };

/** How a characteristic is written: the chosen kind, else with response where offered. */
export function writeTypeOf(characteristic: BleCharacteristic, chosen: WriteType | undefined): WriteType {
  const { write, write_without_response } = characteristic.properties;
  if (write && write_without_response) return chosen ?? "request";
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
  editWrite(characteristic: BleCharacteristic, text: string): void {
    this.slice.set({ writeTarget: characteristic, pendingText: text, writeError: null });
  }

  /** A read: the characteristic becomes the write target; the pending text stays. */
  makeTarget(characteristic: BleCharacteristic): void {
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
  writeFromButton(characteristic: BleCharacteristic): Promise<void> {
    const { writeTarget, pendingText } = this.slice.get();
    this.slice.set({ writeTarget: characteristic });
    return new Promise((resolve) => setTimeout(resolve, 0)).then(() => this.write(writeTarget, pendingText));
  }

  setWriteFormat(characteristic: BleCharacteristic, format: WriteFormat): void {
    const session = this.sessions.shown();
    if (!session) return;
    if (this.slice.get().writeError?.uuid === characteristic.uuid) this.slice.set({ writeError: null });
    this.sessions.change(session, {
      writeFormats: { ...session.fields.writeFormats, [characteristic.uuid]: format },
    });
  }

  setWriteType(characteristic: BleCharacteristic, type: WriteType): void {
    const session = this.sessions.shown();
    if (!session) return;
    this.sessions.change(session, { writeTypes: { ...session.fields.writeTypes, [characteristic.uuid]: type } });
  }

  /**
   * Hex text with response goes through write_characteristic as it always has; another format is converted to hex
   * here first, and a write without response, or one the user chose, names its kind.
   */
  private async write(target: BleCharacteristic | null, text: string): Promise<void> {
    const session = this.sessions.shown();
    if (!session || !target || text === "") return;
    const converted = toHex(session.fields.writeFormats[target.uuid] ?? "hex", text);
    if ("error" in converted) {
      this.slice.set({ writeError: { uuid: target.uuid, text: converted.error } });
      return;
    }
    const value = converted.hex;
    const chosen = session.fields.writeTypes[target.uuid];
    const type = writeTypeOf(target, chosen);
    const deviceId = session.id;
    return this.core.run("Write", { device: deviceId, uuid: target.uuid, value }, async () => {
      const charUuid = target.uuid;
      if (target.properties.write && chosen === undefined) {
        await this.core.bridge.invoke("write_characteristic", { deviceId, charUuid, value });
      } else {
        await this.core.bridge.invoke("write_characteristic_with", { deviceId, charUuid, value, type });
      }
      this.core.log("tx", `Write to ${target.uuid}: ${value}`, {
        device: deviceId,
        uuid: target.uuid,
        value,
        kind: type === "request" ? "write-request" : "write-command",
      });
      this.slice.set({ pendingText: "", writeError: null });
    });
  }
}

import type { Core } from "../core/core";
import type { Slice } from "../core/store";
import { EntryShipper, type RecordingStatus, kNotRecording } from "./recording";

/** The session recording: running or not, its size so far, its file. */
export interface RecordingState {
  recording: RecordingStatus;
}

export const kNoRecording: RecordingState = { recording: kNotRecording };

/** The log panel's "Record" toggle and the recording's CSV export; while it records, the page's own entries. */
export class RecordingController {
  private toggling: Promise<void> | null = null;
  /** The page's own entries on their way to the recorder while a recording runs. */
  private readonly shipper: EntryShipper;

  constructor(
    private readonly core: Core,
    private readonly slice: Slice<RecordingState>,
  ) {
    this.shipper = new EntryShipper((entries) => core.bridge.invoke("record_entries", { entries }));
    core.tapOwnEntries((entry) => {
      if (slice.get().recording.recording) this.shipper.add(entry);
    });
  }

  /** The log panel's "Record" toggle; a press while the last one is still on its way does nothing more. */
  toggle(): Promise<void> {
    this.toggling ??= (this.slice.get().recording.recording ? this.stop() : this.start()).finally(
      () => (this.toggling = null),
    );
    return this.toggling;
  }

  /** "Export Recording to CSV": the recording's file as the log's CSV export, beside it. Its path, once written. */
  async export(): Promise<string | undefined> {
    let file: string | undefined;
    await this.core.run("Export recording", async () => {
      await this.shipper.drained();
      ({ file } = await this.core.bridge.invoke("export_recording_csv"));
      this.core.log("info", `Recording exported to ${file}`);
    });
    return file;
  }

  /** Each poll while recording asks how far it got; a recording that stopped by itself (a full disk) is logged once. */
  async polled(): Promise<void> {
    if (!this.slice.get().recording.recording) return;
    const status = await this.core.bridge.invoke("get_recording_status");
    // The user stopped it while the answer was on its way.
    if (!this.core.running || !this.slice.get().recording.recording) return;
    this.slice.set({ recording: status });
    if (!status.recording && status.error !== null) this.core.log("error", `Recording stopped: ${status.error}`);
  }

  private start(): Promise<void> {
    return this.core.run("Start recording", async () => {
      this.slice.set({ recording: await this.core.bridge.invoke("start_recording") });
    });
  }

  /** Entries logged before the stop reach the file first; the stop's own entry stays out of it. */
  private stop(): Promise<void> {
    this.slice.set({ recording: { ...this.slice.get().recording, recording: false } });
    return this.core.run("Stop recording", async () => {
      await this.shipper.drained();
      const status = await this.core.bridge.invoke("stop_recording");
      this.slice.set({ recording: status });
      if (status.file !== null) this.core.log("info", `Recording saved to ${status.file}`);
    });
  }
}

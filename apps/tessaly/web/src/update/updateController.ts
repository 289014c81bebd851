import type { Core } from "../core/core";
import { errorText } from "../core/bridge";
import type { Slice } from "../core/store";
import { DownloadMeter, downloadAndInstall, kDownloading } from "./update";

/** A release the update check found; `rid` is the host's handle for downloading it. */
export interface OfferedUpdate {
  version: string;
  rid: number;
}

/** What the update banner and the about dialog say about updates. */
export interface UpdateState {
  offeredUpdate: OfferedUpdate | null;
  /** "Downloading...", "Downloading... {n}%" or "Installing..." while an update runs. */
  updateProgress: string | null;
  /** The last download, verification or installation failed; the banner offers a retry. */
  updateFailed: boolean;
  /** Installed by a package manager, which updates it: no check is made and the about dialog says so. */
  updatesFromPackageManager: boolean;
  /** The running version, as the about dialog shows it; null until the back end has said. */
  appVersion: string | null;
}

export const kNoUpdate: UpdateState = {
  offeredUpdate: null,
  updateProgress: null,
  updateFailed: false,
  updatesFromPackageManager: false,
  appVersion: null,
};

/** The update check at start, and the banner's Update and Later. */
export class UpdateController {
  constructor(
    private readonly core: Core,
    private readonly slice: Slice<UpdateState>,
  ) {}

  async check(): Promise<void> {
    const { bridge } = this.core;
    bridge.invoke("get_app_version").then(
      (appVersion) => this.slice.set({ appVersion }),
      () => undefined,
    );
    // A host that cannot say how it was installed still guards its own update commands.
    const kind = await bridge.invoke("plugin:updater|install_kind").catch(() => "release-folder" as const);
    if (kind === "package") {
      this.slice.set({ updatesFromPackageManager: true });
      return;
    }
    try {
      const found = await bridge.invoke("plugin:updater|check");
      if (found) this.slice.set({ offeredUpdate: { version: found.version, rid: found.rid } });
    } catch {
      // No update service, no network: the check stays silent.
    }
  }

  /** "Later": hides the banner for the rest of the run; a running download goes on. */
  dismiss(): void {
    this.slice.set({ offeredUpdate: null });
  }

  /** The banner's button: download, verify and install the offered release, then restart into it. */
  async install(): Promise<void> {
    const { offeredUpdate: offer, updateProgress } = this.slice.get();
    if (!offer || updateProgress !== null) return;
    this.slice.set({ updateProgress: kDownloading, updateFailed: false });
    const meter = new DownloadMeter();
    try {
      await downloadAndInstall(this.core.bridge, offer.rid, (progress) => {
        const text = meter.apply(progress);
        if (text !== undefined) this.slice.set({ updateProgress: text });
      });
    } catch (reason) {
      // The banner must not go on claiming progress: it says so and offers the same release again.
      this.slice.set({ updateProgress: null, updateFailed: true });
      this.core.log("error", `Update failed: ${errorText(reason)}`);
      return;
    }
    this.slice.set({ updateProgress: null, offeredUpdate: null });
    this.core.bridge.invoke("plugin:process|restart").catch(() => undefined);
  }
}

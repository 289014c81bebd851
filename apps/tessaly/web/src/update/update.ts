import type { Bridge } from "../core/bridge";
import type { UpdateProgress } from "../core/records";

export const kDownloading = "Downloading...";
export const kInstalling = "Installing...";

/** received / total as a whole percentage, halves rounded up; integer arithmetic avoids binary fractions. */
export function percentRoundedHalfUp(received: number, total: number): number {
  return Math.floor((200 * received + total) / (2 * total));
}

/** Turns the progress messages of one download into the banner's progress texts. */
export class DownloadMeter {
  private received = 0;
  private total = 0;

  /** The new progress text, or undefined when this message leaves the text as it is. */
  apply(progress: UpdateProgress): string | undefined {
    switch (progress.event) {
      case "Started":
        this.total = progress.data.contentLength ?? 0;
        return undefined;
      case "Progress":
        this.received += progress.data.chunkLength;
        return this.total > 0 ? `${kDownloading} ${percentRoundedHalfUp(this.received, this.total)}%` : undefined;
      case "Finished":
        return kInstalling;
    }
  }
}

let progressIds = 0;

function freshProgressId(): string {
  progressIds += 1;
  return `${Date.now().toString(36)}-${progressIds}`;
}

/**
 * Downloads, verifies and installs the release behind `rid`, reporting each progress message in order.
 * Settles when the host settles the call; the progress subscription ends with it.
 */
export async function downloadAndInstall(
  bridge: Bridge,
  rid: number,
  onProgress: (progress: UpdateProgress) => void,
): Promise<void> {
  const progressEvent = freshProgressId();
  const unlisten = await bridge.listenUpdateProgress(progressEvent, onProgress);
  try {
    await bridge.invoke("plugin:updater|download_and_install", { rid, progressEvent });
  } finally {
    unlisten().catch(() => undefined);
  }
}

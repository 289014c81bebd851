export interface UpdateBannerProps {
  version: string;
  /** "Downloading...", a percentage or "Installing..." while an update runs; the button is disabled then. */
  progress: string | null;
  /** The last attempt failed: the banner says so and the button offers it again. */
  failed: boolean;
  onUpdate: () => void;
  onLater: () => void;
}

export function UpdateBanner({ version, progress, failed, onUpdate, onLater }: UpdateBannerProps) {
  return (
    <div role="status" aria-live="polite" class="update-banner">
      <span class="update-text">{failed ? "Update failed" : `Update available: v${version}`}</span>
      <button
        type="button"
        aria-label={`Update to version ${version}`}
        disabled={progress !== null}
        class="update-button"
        onClick={onUpdate}
      >
        {progress ?? (failed ? "Retry" : "Update")}
      </button>
      <button type="button" aria-label="Dismiss update" class="update-later" onClick={onLater}>
        Later
      </button>
    </div>
  );
}

import type { CSSProperties } from "preact";

export interface UpdateBannerProps {
  version: string;
  /** "Downloading...", a percentage or "Installing..." while an update runs; the button is disabled then. */
  progress: string | null;
  /** The last attempt failed: the banner says so and the button offers it again. */
  failed: boolean;
  onUpdate: () => void;
  onLater: () => void;
}

const bannerStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: "10px",
  padding: "8px 12px",
  background: "#1a1a2e",
  // The banner keeps its dark look in both colour schemes, its text included.
  color: "#e4e4e7",
  borderBottom: "1px solid var(--border)",
  fontSize: "12px",
  flexShrink: "0",
};

const laterStyle: CSSProperties = {
  padding: "4px 8px",
  borderRadius: "4px",
  border: "1px solid var(--border)",
  background: "transparent",
  color: "var(--text-muted)",
  fontSize: "11px",
};

export function UpdateBanner({ version, progress, failed, onUpdate, onLater }: UpdateBannerProps) {
  const busy = progress !== null;
  const buttonStyle: CSSProperties = {
    padding: "4px 12px",
    borderRadius: "4px",
    border: "none",
    background: "var(--accent)",
    color: "#fff",
    fontSize: "11px",
    fontWeight: "600",
    opacity: busy ? "0.6" : "1",
    cursor: busy ? "default" : "pointer",
  };
  return (
    <div role="status" aria-live="polite" style={bannerStyle}>
      <span style={{ flex: "1" }}>{failed ? "Update failed" : `Update available: v${version}`}</span>
      <button
        type="button"
        aria-label={`Update to version ${version}`}
        disabled={busy}
        style={buttonStyle}
        onClick={onUpdate}
      >
        {progress ?? (failed ? "Retry" : "Update")}
      </button>
      <button type="button" aria-label="Dismiss update" style={laterStyle} onClick={onLater}>
        Later
      </button>
    </div>
  );
}

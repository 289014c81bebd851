import type { CSSProperties } from "preact";

export interface TitleBarProps {
  title: string;
  onInfo?: () => void;
  onSettings?: () => void;
  onExport?: () => void;
  onUpdate?: () => void;
  updateVersion?: string;
}

const barStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  justifyContent: "space-between",
  height: "42px",
  flexShrink: "0",
  padding: "0 16px",
  borderBottom: "1px solid var(--border)",
  background: "var(--bg)",
};

const squareButtonStyle: CSSProperties = {
  width: "28px",
  height: "28px",
  borderRadius: "6px",
  border: "1px solid var(--border)",
  background: "var(--card)",
  color: "var(--text-muted)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
};

const pillStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: "4px",
  padding: "4px 10px",
  borderRadius: "6px",
  border: "none",
  background: "var(--accent)",
  color: "#fff",
  fontSize: "11px",
  fontWeight: "600",
};

const exportStyle: CSSProperties = {
  padding: "5px 10px",
  borderRadius: "6px",
  border: "1px solid var(--border)",
  background: "var(--card)",
  color: "var(--text-dim)",
  fontSize: "12px",
};

export function TitleBar({ title, onInfo, onSettings, onExport, onUpdate, updateVersion }: TitleBarProps) {
  return (
    <header style={barStyle}>
      <span style={{ fontSize: "13px", fontWeight: "600", color: "var(--text)" }}>{title}</span>
      <div style={{ display: "flex", alignItems: "center", gap: "6px" }}>
        {onUpdate && updateVersion !== undefined && (
          <button type="button" aria-label={`Update available: v${updateVersion}`} style={pillStyle} onClick={onUpdate}>
            <span aria-hidden="true" style={{ width: "6px", height: "6px", borderRadius: "50%", background: "#fff" }} />
            Update v{updateVersion}
          </button>
        )}
        {onExport && (
          <button type="button" style={exportStyle} onClick={onExport}>
            Export
          </button>
        )}
        {onSettings && (
          <button
            type="button"
            aria-label="Settings"
            style={{ ...squareButtonStyle, fontSize: "14px" }}
            onClick={onSettings}
          >
            {"\u2699"}
          </button>
        )}
        {onInfo && (
          <button
            type="button"
            aria-label="Info"
            style={{ ...squareButtonStyle, fontSize: "13px", fontWeight: "600" }}
            onClick={onInfo}
          >
            i
          </button>
        )}
      </div>
    </header>
  );
}

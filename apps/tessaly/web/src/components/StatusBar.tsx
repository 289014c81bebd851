import type { CSSProperties } from "preact";

export interface StatusBarProps {
  connected: boolean;
  latency?: number;
  pollCount?: number;
  error?: string;
}

const barStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: "16px",
  height: "24px",
  flexShrink: "0",
  padding: "0 16px",
  borderTop: "1px solid var(--border)",
  background: "var(--card)",
  color: "var(--text-muted)",
  fontSize: "11px",
  fontFamily: "var(--font-mono)",
};

export function StatusBar({ connected, latency, pollCount, error }: StatusBarProps) {
  const dot: CSSProperties = {
    width: "6px",
    height: "6px",
    borderRadius: "50%",
    background: connected ? "var(--success)" : "var(--text-muted)",
    boxShadow: connected ? "0 0 6px var(--success)" : "none",
  };
  return (
    <footer style={barStyle}>
      <span style={{ display: "flex", alignItems: "center", gap: "6px" }}>
        <span aria-hidden="true" style={dot} />
        {connected ? "Connected" : "Disconnected"}
      </span>
      {connected && latency !== undefined && <span>{latency}ms</span>}
      {connected && pollCount !== undefined && <span>{pollCount.toLocaleString()} polls</span>}
      {error !== undefined && (
        <span role="alert" style={{ color: "var(--danger)" }}>
          {error}
        </span>
      )}
    </footer>
  );
}

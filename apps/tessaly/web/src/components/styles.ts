import type { CSSProperties } from "preact";

// Styles shared by the main view's pieces.

export const sectionHeadingStyle: CSSProperties = {
  fontSize: "11px",
  fontWeight: "600",
  textTransform: "uppercase",
  letterSpacing: "0.05em",
  color: "var(--text-muted)",
  marginBottom: "12px",
  paddingBottom: "8px",
  borderBottom: "1px solid var(--border)",
};

const dangerButton: CSSProperties = {
  border: "1px solid var(--danger)",
  background: "transparent",
  color: "var(--danger)",
  borderRadius: "6px",
  fontSize: "11px",
  fontWeight: "600",
};

export const disconnectButtonStyle: CSSProperties = { ...dangerButton, padding: "5px 12px" };

export function scanButtonStyle(scanning: boolean): CSSProperties {
  const look: CSSProperties = scanning
    ? dangerButton
    : {
        border: "1px solid var(--accent)",
        background: "var(--accent)",
        color: "#fff",
        borderRadius: "6px",
        fontSize: "11px",
        fontWeight: "600",
      };
  return { ...look, width: "100%", padding: "5px 0" };
}

export type CharButtonKind = "read" | "notify" | "write";

const charButtonColours: Record<CharButtonKind, string> = {
  read: "var(--accent)",
  notify: "var(--text-muted)",
  write: "var(--text)",
};

/** The small buttons of characteristic rows; narrow windows draw them a little tighter. */
export function charButtonStyle(kind: CharButtonKind, narrow: boolean): CSSProperties {
  return {
    fontSize: "10px",
    border: "1px solid var(--border)",
    background: "transparent",
    borderRadius: narrow ? "3px" : "4px",
    padding: narrow ? "2px 6px" : "3px 8px",
    color: charButtonColours[kind],
    flexShrink: "0",
  };
}

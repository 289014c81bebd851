import type { CSSProperties } from "preact";

export interface AboutDialogProps {
  onClose: () => void;
}

const backdropStyle: CSSProperties = {
  position: "fixed",
  inset: "0",
  background: "rgba(0, 0, 0, 0.5)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  zIndex: "1000",
};

const boxStyle: CSSProperties = {
  background: "var(--card)",
  border: "1px solid var(--border)",
  borderRadius: "12px",
  padding: "24px",
  maxWidth: "min(360px, 90%)",
  boxShadow: "0 8px 32px rgba(0, 0, 0, 0.4)",
};

const closeStyle: CSSProperties = {
  width: "100%",
  padding: "7px 16px",
  borderRadius: "6px",
  border: "1px solid var(--border)",
  background: "var(--card)",
  color: "var(--text-dim)",
  fontSize: "12px",
  fontWeight: "500",
};

const strong: CSSProperties = { fontWeight: "700", color: "var(--text)" };

export function AboutDialog({ onClose }: AboutDialogProps) {
  return (
    <div
      data-testid="about-backdrop"
      style={backdropStyle}
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-labelledby="about-title" style={boxStyle}>
        <h2
          id="about-title"
          style={{ fontSize: "15px", fontWeight: "600", color: "var(--text)", marginBottom: "12px" }}
        >
          Tessaly
        </h2>
        <div style={{ fontSize: "12px", color: "var(--text-dim)", lineHeight: "1.6", marginBottom: "16px" }}>
          Bluetooth Low Energy device scanner and GATT inspector.
          <br />
          <br />
          <strong style={strong}>Scan</strong> Discover nearby BLE devices with signal strength (RSSI).
          <br />
          <strong style={strong}>Connect</strong> Connect to devices and browse their GATT services and characteristics.
          <br />
          <strong style={strong}>Inspect</strong> Read and write characteristic values, subscribe to notifications.
          <br />
          <br />
          <span style={{ color: "var(--text-muted)" }}>Part of the </span>
          <strong style={{ fontWeight: "700", color: "var(--accent)" }}>Kestrane</strong>
          <span style={{ color: "var(--text-muted)" }}> suite by </span>
          <strong style={strong}>Ondrevy</strong>
        </div>
        <button type="button" style={closeStyle} onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}

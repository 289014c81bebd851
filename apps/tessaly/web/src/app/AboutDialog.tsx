export interface AboutDialogProps {
  onClose: () => void;
  /** The running version; no line while it is not known. */
  version?: string | null;
  /** Adds a line saying that the system's package manager updates this copy. */
  updatesFromPackageManager?: boolean;
}

export function AboutDialog({ onClose, version = null, updatesFromPackageManager = false }: AboutDialogProps) {
  return (
    <div
      data-testid="about-backdrop"
      class="about-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-labelledby="about-title" class="about-box">
        <h2 id="about-title" class="about-title">
          Tessaly
        </h2>
        {version !== null && <div class="about-version">Version {version}</div>}
        <div class="about-text">
          Bluetooth Low Energy device scanner and GATT inspector.
          <br />
          <br />
          <strong>Scan</strong> Discover nearby BLE devices with signal strength (RSSI).
          <br />
          <strong>Connect</strong> Connect to devices and browse their GATT services and characteristics.
          <br />
          <strong>Inspect</strong> Read and write characteristic values, subscribe to notifications.
          <br />
          <br />
          <span class="about-muted">Part of the </span>
          <strong class="about-suite">Kestrane</strong>
          <span class="about-muted"> suite by </span>
          <strong>Ondrevy</strong>
          {updatesFromPackageManager && (
            <>
              <br />
              <br />
              Updates come from the system's package manager.
            </>
          )}
        </div>
        <button type="button" class="about-close" onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}

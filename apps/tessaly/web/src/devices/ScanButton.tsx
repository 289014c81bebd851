export interface ScanButtonProps {
  scanning: boolean;
  onStart: () => void;
  onStop: () => void;
  /** Why no scan can start (Bluetooth is off, blocked or absent): Start Scan is disabled, and says why. */
  unavailable?: { reason: string; describedBy: string } | undefined;
}

export function ScanButton({ scanning, onStart, onStop, unavailable }: ScanButtonProps) {
  // A running scan can always be stopped.
  const disabled = !scanning && unavailable !== undefined;
  return (
    <button
      type="button"
      class={`scan-button ${scanning ? "danger-button" : "start-button"}`}
      onClick={scanning ? onStop : onStart}
      disabled={disabled}
      title={disabled ? unavailable.reason : undefined}
      aria-describedby={disabled ? unavailable.describedBy : undefined}
    >
      {scanning ? "Stop Scan" : "Start Scan"}
    </button>
  );
}

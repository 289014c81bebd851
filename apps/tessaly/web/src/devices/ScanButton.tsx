export interface ScanButtonProps {
  scanning: boolean;
  onStart: () => void;
  onStop: () => void;
}

export function ScanButton({ scanning, onStart, onStop }: ScanButtonProps) {
  return (
    <button
      type="button"
      class={`scan-button ${scanning ? "danger-button" : "start-button"}`}
      onClick={scanning ? onStop : onStart}
    >
      {scanning ? "Stop Scan" : "Start Scan"}
    </button>
  );
}

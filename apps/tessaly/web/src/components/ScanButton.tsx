import { scanButtonStyle } from "./styles";

export interface ScanButtonProps {
  scanning: boolean;
  onStart: () => void;
  onStop: () => void;
}

export function ScanButton({ scanning, onStart, onStop }: ScanButtonProps) {
  return (
    <button type="button" style={scanButtonStyle(scanning)} onClick={scanning ? onStop : onStart}>
      {scanning ? "Stop Scan" : "Start Scan"}
    </button>
  );
}

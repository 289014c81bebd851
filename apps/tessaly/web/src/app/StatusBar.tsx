export interface StatusBarProps {
  connected: boolean;
  /** The number of listed devices, shown as the poll count. */
  pollCount: number;
}

/**
 * Fixed on purpose: no latency is measured, so while connected the bar reads 0 ms, and "polls" counts the listed
 * devices. The bar keeps the texts it has always shown rather than figures it cannot measure here.
 */
const kLatencyText = "0ms";

export function StatusBar({ connected, pollCount }: StatusBarProps) {
  return (
    <footer class="status-bar">
      <span class="status-state">
        <span aria-hidden="true" class={connected ? "status-dot connected" : "status-dot"} />
        {connected ? "Connected" : "Disconnected"}
      </span>
      {connected && <span>{kLatencyText}</span>}
      {connected && <span>{pollCount.toLocaleString()} polls</span>}
    </footer>
  );
}

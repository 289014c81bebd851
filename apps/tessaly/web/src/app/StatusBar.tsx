export interface StatusBarProps {
  connected: boolean;
  latency: number;
  pollCount: number;
}

export function StatusBar({ connected, latency, pollCount }: StatusBarProps) {
  return (
    <footer class="status-bar">
      <span class="status-state">
        <span aria-hidden="true" class={connected ? "status-dot connected" : "status-dot"} />
        {connected ? "Connected" : "Disconnected"}
      </span>
      {connected && <span>{latency}ms</span>}
      {connected && <span>{pollCount.toLocaleString()} polls</span>}
    </footer>
  );
}

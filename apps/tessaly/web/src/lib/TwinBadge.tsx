/** The mark of a twin, a simulated device made from a device profile, wherever the device is named. */
export function TwinBadge() {
  return (
    <span class="twin-badge" title="A twin: simulated from a device profile">
      twin
    </span>
  );
}

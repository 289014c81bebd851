import { TwinBadge } from "../lib/TwinBadge";
import { type ConnectedDevice, displayName } from "./deviceSession";

export interface ConnectedStripProps {
  connected: readonly ConnectedDevice[];
  shownId: string | undefined;
  twins: ReadonlySet<string>;
  onShow: (id: string) => void;
  onDisconnect: (id: string) => void;
}

/**
 * The devices connected at once, above the device pane: one button shows a device as it was left, the other
 * disconnects it. Only drawn while more than one device is connected.
 */
export function ConnectedStrip({ connected, shownId, twins, onShow, onDisconnect }: ConnectedStripProps) {
  if (connected.length < 2) return null;
  return (
    <div class="connected-strip" role="group" aria-label="Connected devices">
      {connected.map((entry) => {
        const { id } = entry.device;
        const name = displayName(entry.device);
        const classes = ["connected-chip"];
        if (id === shownId) classes.push("shown");
        if (entry.linkLost) classes.push("lost");
        return (
          <span key={id} class={classes.join(" ")}>
            <button
              type="button"
              class="connected-chip-show"
              aria-pressed={id === shownId}
              title={entry.linkLost ? `${name}: connection lost` : name}
              onClick={() => onShow(id)}
            >
              {name}
              {twins.has(id) && <TwinBadge />}
            </button>
            <button
              type="button"
              class="connected-chip-disconnect"
              aria-label={`Disconnect ${name}`}
              onClick={() => onDisconnect(id)}
            >
              ×
            </button>
          </span>
        );
      })}
    </div>
  );
}

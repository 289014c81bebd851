import { render } from "preact";
import { InspectorView } from "../app/InspectorView";
import type { Bridge } from "../core/bridge";
import type { FrameScheduler } from "../core/store";

/**
 * Puts the inspector in `root` in place of the frame index.html painted, in one task: no frame shows both, or
 * neither.
 */
export function mountInspector(root: HTMLElement, bridge: Bridge, scheduleFrame?: FrameScheduler): void {
  root.replaceChildren();
  render(<InspectorView bridge={bridge} {...(scheduleFrame ? { scheduleFrame } : {})} />, root);
}

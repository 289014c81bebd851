import type { JSX } from "preact";
import { deviceCountText } from "../devices/deviceRows";
import type { Bounds } from "../preferences/preferencesController";
import { SidebarSplitter, useSidebarWidth } from "./SidebarSplitter";

export interface WideLayoutProps {
  deviceCount: number;
  /** The sidebar width the back end kept from an earlier run, once it has answered. */
  keptSidebarWidth: number | null;
  /** The bounds the back end keeps the width in, once it has answered. */
  sidebarBounds: Bounds | null;
  rememberSidebarWidth: (width: number) => void;
  scanner: JSX.Element;
  deviceTable: JSX.Element;
  deviceHeader: JSX.Element;
  devicePane: JSX.Element;
  logPanel: JSX.Element;
}

/** From 768 px: the scanner and the devices in a sidebar of the user's width, the device pane over the log. */
export function WideLayout(props: WideLayoutProps) {
  const [sidebarWidth, setSidebarWidth, settleSidebarWidth] = useSidebarWidth(
    props.keptSidebarWidth,
    props.sidebarBounds,
    props.rememberSidebarWidth,
  );
  return (
    <div class="wide-body">
      <aside class="sidebar" style={{ "--sidebar-width": `${sidebarWidth}px` }}>
        <section>
          <h2 class="section-heading">Scanner</h2>
          {props.scanner}
          <div class="device-count">{deviceCountText(props.deviceCount)}</div>
        </section>
        <section class="devices-section">
          <h2 class="section-heading">Devices</h2>
          {props.deviceTable}
        </section>
      </aside>
      <SidebarSplitter
        width={sidebarWidth}
        bounds={props.sidebarBounds}
        onResize={setSidebarWidth}
        onSettle={settleSidebarWidth}
      />
      <div class="wide-content">
        <main class="wide-main">
          {props.deviceHeader}
          {props.devicePane}
        </main>
        <div class="log-area">{props.logPanel}</div>
      </div>
    </div>
  );
}

import type { JSX } from "preact";
import { type Tab, TabBar } from "./TabBar";

export interface NarrowLayoutProps {
  tab: Tab;
  onTab: (tab: Tab) => void;
  scanner: JSX.Element;
  deviceTable: JSX.Element;
  deviceHeader: JSX.Element;
  devicePane: JSX.Element;
  logPanel: JSX.Element;
}

/** Below 768 px: one tab at a time, chosen in the bottom bar. */
export function NarrowLayout(props: NarrowLayoutProps) {
  const { tab } = props;
  return (
    <>
      <main class="narrow-main">
        {tab === "scan" && (
          <div class="narrow-scan">
            {props.scanner}
            {props.deviceTable}
          </div>
        )}
        {tab === "device" && (
          <>
            {props.deviceHeader}
            {props.devicePane}
          </>
        )}
        {tab === "log" && props.logPanel}
      </main>
      <TabBar active={tab} onSelect={props.onTab} />
    </>
  );
}

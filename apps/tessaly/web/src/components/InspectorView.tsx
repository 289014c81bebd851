import type { CSSProperties, JSX } from "preact";
import { useEffect, useMemo, useState } from "preact/hooks";
import type { Bridge } from "../bridge";
import { deviceColumns, deviceCountText, deviceRow, type DeviceRow } from "../deviceRows";
import { type FrameScheduler, type InspectorState, InspectorStore, animationFrame } from "../inspectorStore";
import { AboutDialog } from "./AboutDialog";
import { DataTable } from "./DataTable";
import { LogPanel } from "./LogPanel";
import { NarrowDevicePane } from "./NarrowDevicePane";
import { ScanButton } from "./ScanButton";
import { StatusBar } from "./StatusBar";
import { type Tab, TabBar } from "./TabBar";
import { TitleBar } from "./TitleBar";
import { UpdateBanner } from "./UpdateBanner";
import { WideDevicePane } from "./WideDevicePane";
import { sectionHeadingStyle } from "./styles";

/** Below this window width the narrow layout is shown. */
export const kWideLayoutMinWidth = 768;

export interface InspectorViewProps {
  bridge: Bridge;
  scheduleFrame?: FrameScheduler;
}

function useInspector(bridge: Bridge, scheduleFrame: FrameScheduler): [InspectorStore, InspectorState] {
  const [store] = useState(() => new InspectorStore(bridge, scheduleFrame));
  const [state, setState] = useState(() => store.snapshot());
  useEffect(() => {
    const unsubscribe = store.subscribe(setState);
    store.start();
    return () => {
      unsubscribe();
      store.stop();
    };
  }, [store]);
  return [store, state];
}

function useNarrowLayout(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth < kWideLayoutMinWidth);
  useEffect(() => {
    const onResize = () => setNarrow(window.innerWidth < kWideLayoutMinWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return narrow;
}

const pageStyle: CSSProperties = {
  display: "flex",
  flexDirection: "column",
  height: "100%",
  background: "var(--bg)",
  color: "var(--text)",
};

/** The application's one screen. */
export function InspectorView({ bridge, scheduleFrame = animationFrame }: InspectorViewProps) {
  const [store, state] = useInspector(bridge, scheduleFrame);
  const narrow = useNarrowLayout();
  const [tab, setTab] = useState<Tab>("scan");
  const [aboutOpen, setAboutOpen] = useState(false);

  const selectedId = state.selected?.id;
  // The same element while the device list stands still: frames that only add log lines leave the table alone.
  const deviceTable = useMemo(
    () => (
      <DataTable<DeviceRow>
        columns={deviceColumns}
        data={state.devices.map(deviceRow)}
        selectable
        onRowClick={(row) => void store.connect(row._device)}
        getRowStyle={(row) => (row._device.id === selectedId ? { borderLeft: "3px solid var(--accent)" } : undefined)}
      />
    ),
    [state.devices, selectedId, store],
  );
  const scanButton = (
    <ScanButton scanning={state.scanning} onStart={() => void store.startScan()} onStop={() => void store.stopScan()} />
  );
  const logPanel = (
    <LogPanel
      entries={state.log}
      onExport={(fileName) => store.logExported(fileName)}
      onClear={() => store.clearLog()}
    />
  );

  return (
    <div style={pageStyle}>
      {state.offeredUpdate && (
        <UpdateBanner
          version={state.offeredUpdate.version}
          progress={state.updateProgress}
          failed={state.updateFailed}
          onUpdate={() => void store.installUpdate()}
          onLater={() => store.dismissUpdate()}
        />
      )}
      <TitleBar title="Tessaly" onInfo={() => setAboutOpen(true)} />
      {narrow ? (
        <NarrowBody tab={tab} setTab={setTab} state={state} store={store} {...{ deviceTable, scanButton, logPanel }} />
      ) : (
        <WideBody state={state} store={store} {...{ deviceTable, scanButton, logPanel }} />
      )}
      {!narrow && <StatusBar connected={state.selected !== null} latency={0} pollCount={state.devices.length} />}
      {aboutOpen && <AboutDialog onClose={() => setAboutOpen(false)} />}
    </div>
  );
}

interface BodyProps {
  state: InspectorState;
  store: InspectorStore;
  deviceTable: JSX.Element;
  scanButton: JSX.Element;
  logPanel: JSX.Element;
}

function NarrowBody(props: BodyProps & { tab: Tab; setTab: (tab: Tab) => void }) {
  const { state, store, tab } = props;
  return (
    <>
      <main
        style={{
          flex: "1",
          minHeight: "0",
          overflowY: "auto",
          padding: "16px",
          display: "flex",
          flexDirection: "column",
        }}
      >
        {tab === "scan" && (
          <div style={{ display: "flex", flexDirection: "column", gap: "16px" }}>
            {props.scanButton}
            {props.deviceTable}
          </div>
        )}
        {tab === "device" && (
          <NarrowDevicePane
            device={state.selected}
            services={state.services}
            read={(characteristic) => void store.read(characteristic)}
            subscribeTo={(characteristic) => void store.subscribeTo(characteristic)}
          />
        )}
        {tab === "log" && props.logPanel}
      </main>
      <TabBar active={tab} onSelect={props.setTab} />
    </>
  );
}

const sidebarStyle: CSSProperties = {
  width: "280px",
  flexShrink: "0",
  borderRight: "1px solid var(--border)",
  background: "var(--card)",
  padding: "16px",
  overflowY: "auto",
  display: "flex",
  flexDirection: "column",
  gap: "16px",
};

function WideBody({ state, store, deviceTable, scanButton, logPanel }: BodyProps) {
  return (
    <div style={{ flex: "1", minHeight: "0", display: "flex" }}>
      <aside style={sidebarStyle}>
        <section>
          <h2 style={sectionHeadingStyle}>Scanner</h2>
          {scanButton}
          <div style={{ fontSize: "10px", color: "var(--text-dim)", marginTop: "8px" }}>
            {deviceCountText(state.devices.length)}
          </div>
        </section>
        <section style={{ display: "flex", flexDirection: "column", minHeight: "0" }}>
          <h2 style={sectionHeadingStyle}>Devices</h2>
          {deviceTable}
        </section>
      </aside>
      <div style={{ flex: "1", minWidth: "0", display: "flex", flexDirection: "column" }}>
        <main style={{ flex: "1", minHeight: "0", overflowY: "auto", padding: "16px" }}>
          <WideDevicePane
            device={state.selected}
            services={state.services}
            writeTarget={state.writeTarget}
            pendingText={state.pendingText}
            actions={{
              disconnect: () => void store.disconnect(),
              read: (characteristic) => void store.read(characteristic),
              subscribeTo: (characteristic) => void store.subscribeTo(characteristic),
              editWrite: (characteristic, text) => store.editWrite(characteristic, text),
              writePending: () => void store.writePending(),
              writeFromButton: (characteristic) => void store.writeFromButton(characteristic),
            }}
          />
        </main>
        <div style={{ flex: "1", minHeight: "0", display: "flex", flexDirection: "column" }}>{logPanel}</div>
      </div>
    </div>
  );
}

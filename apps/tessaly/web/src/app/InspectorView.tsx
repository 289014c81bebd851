import type { JSX } from "preact";
import { useEffect, useMemo, useState } from "preact/hooks";
import type { Bridge } from "../core/bridge";
import { deviceCountText } from "../devices/deviceRows";
import { type DeviceFilter, kNoFilter } from "../devices/deviceFilter";
import { type FrameScheduler, type InspectorState, InspectorStore, animationFrame } from "./inspector";
import { AboutDialog } from "./AboutDialog";
import { AdapterBar } from "../adapter/AdapterBar";
import type { CharacteristicActions } from "../gatt/CharacteristicRow";
import { DevicesPanel } from "../devices/DevicesPanel";
import { LogPanel } from "../log/LogPanel";
import { NarrowDevicePane } from "../gatt/NarrowDevicePane";
import { ConnectedStrip } from "../gatt/ConnectedStrip";
import { PairingDialog, PairingPanel } from "../pairing/PairingPanel";
import { OpenProfileButton } from "../profiles/OpenProfileButton";
import { ScanButton } from "../devices/ScanButton";
import { SidebarSplitter, useSidebarWidth } from "./SidebarSplitter";
import { StatusBar } from "./StatusBar";
import { type Tab, TabBar } from "./TabBar";
import { TitleBar } from "./TitleBar";
import { UpdateBanner } from "../update/UpdateBanner";
import { WideDevicePane } from "../gatt/WideDevicePane";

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

/** The application's one screen. */
export function InspectorView({ bridge, scheduleFrame = animationFrame }: InspectorViewProps) {
  const [store, state] = useInspector(bridge, scheduleFrame);
  const narrow = useNarrowLayout();
  const [tab, setTab] = useState<Tab>("scan");
  const [aboutOpen, setAboutOpen] = useState(false);

  const connectedId = state.selected?.id;
  const pairingQuestion = state.pairingRequests[0];
  // The row the user clicked last is the table's selection, kept by its device id so that the mark stays with the
  // device while the list changes; the connected device's row has its own mark.
  const [clickedId, setClickedId] = useState<string | null>(null);
  // Kept here, above both layouts, so that switching layouts keeps what the user asked the table to show.
  const [filter, setFilter] = useState<DeviceFilter>(kNoFilter);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  // The same element while the device list stands still: frames that only add log lines leave the table alone.
  const deviceTable = useMemo(
    () => (
      <DevicesPanel
        devices={state.devices}
        polledAt={state.polledAt}
        trails={state.trails}
        filter={filter}
        onFilter={setFilter}
        expanded={expanded}
        onToggleDetails={(device) => {
          const next = new Set(expanded);
          if (!next.delete(device.id)) next.add(device.id);
          setExpanded(next);
        }}
        clickedId={clickedId}
        connectedId={connectedId}
        onRowClick={(device) => {
          setClickedId(device.id);
          void store.connect(device);
        }}
        loadDetails={store.deviceDetails}
      />
    ),
    [state.devices, state.polledAt, state.trails, filter, expanded, connectedId, clickedId, store],
  );
  const scanButton = (
    <>
      <AdapterBar
        adapter={state.adapter}
        onTurnOn={() => void store.turnOnBluetooth()}
        onSelect={(id) => void store.selectAdapter(id)}
      />
      <ScanButton
        scanning={state.scanning}
        onStart={() => void store.startScan()}
        onStop={() => void store.stopScan()}
      />
      <OpenProfileButton onOpen={(text) => void store.openProfile(text)} />
    </>
  );
  const logPanel = (
    <LogPanel
      entries={state.log}
      onNextStep={(step) => store.takeNextStep(step)}
      onExport={(fileName) => store.logExported(fileName)}
      onClear={() => store.clearLog()}
      recording={state.recording}
      onToggleRecording={() => void store.toggleRecording()}
      onExportRecording={() => store.exportRecording()}
    />
  );

  return (
    <div class="inspector">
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
      {!narrow && <StatusBar connected={state.selected !== null && !state.linkLost} pollCount={state.devices.length} />}
      {pairingQuestion && (
        <PairingDialog
          key={pairingQuestion.request}
          request={pairingQuestion}
          onAnswer={(request, answer) => store.answerPairing(request, answer)}
        />
      )}
      {aboutOpen && (
        <AboutDialog onClose={() => setAboutOpen(false)} updatesFromPackageManager={state.updatesFromPackageManager} />
      )}
    </div>
  );
}

function characteristicActions(store: InspectorStore): CharacteristicActions {
  return {
    read: (characteristic) => void store.read(characteristic),
    subscribeTo: (characteristic) => void store.subscribeTo(characteristic),
    unsubscribeFrom: (characteristic) => void store.unsubscribeFrom(characteristic),
    togglePlot: (characteristic) => store.togglePlot(characteristic),
    readDescriptor: (characteristic, descriptor) => void store.readDescriptor(characteristic, descriptor),
    rename: (uuid, name) => void store.nameUuid(uuid, name),
  };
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
      <main class="narrow-main">
        {tab === "scan" && (
          <div class="narrow-scan">
            {props.scanButton}
            {props.deviceTable}
          </div>
        )}
        {tab === "device" && (
          <>
            <DeviceHeader state={state} store={store} />
            <NarrowDevicePane
              state={state}
              actions={characteristicActions(store)}
              onReconnect={() => void store.reconnect()}
            />
          </>
        )}
        {tab === "log" && props.logPanel}
      </main>
      <TabBar active={tab} onSelect={props.setTab} />
    </>
  );
}

/** Above the device pane in either layout: the strip of connected devices and the shown device's pairing. */
function DeviceHeader({ state, store }: { state: InspectorState; store: InspectorStore }) {
  return (
    <>
      <ConnectedStrip
        connected={state.connected}
        shownId={state.selected?.id}
        onShow={(id) => store.showDevice(id)}
        onDisconnect={(id) => void store.disconnect(id)}
      />
      {state.selected && (
        <PairingPanel
          pairing={state.pairing}
          failure={state.pairingFailure}
          onPair={() => void store.pairingAction("pair_device")}
          onForget={() => void store.pairingAction("forget_device")}
        />
      )}
    </>
  );
}

function WideBody({ state, store, deviceTable, scanButton, logPanel }: BodyProps) {
  const [sidebarWidth, setSidebarWidth, settleSidebarWidth] = useSidebarWidth(state.sidebarWidth, (width) =>
    store.rememberSidebarWidth(width),
  );
  return (
    <div class="wide-body">
      <aside class="sidebar" style={{ "--sidebar-width": `${sidebarWidth}px` }}>
        <section>
          <h2 class="section-heading">Scanner</h2>
          {scanButton}
          <div class="device-count">{deviceCountText(state.devices.length)}</div>
        </section>
        <section class="devices-section">
          <h2 class="section-heading">Devices</h2>
          {deviceTable}
        </section>
      </aside>
      <SidebarSplitter width={sidebarWidth} onResize={setSidebarWidth} onSettle={settleSidebarWidth} />
      <div class="wide-content">
        <main class="wide-main">
          <DeviceHeader state={state} store={store} />
          <WideDevicePane
            state={state}
            actions={{
              ...characteristicActions(store),
              disconnect: () => void store.disconnect(),
              reconnect: () => void store.reconnect(),
              saveProfile: () => void store.saveProfile(),
              editWrite: (characteristic, text) => store.editWrite(characteristic, text),
              writePending: () => void store.writePending(),
              writeFromButton: (characteristic) => void store.writeFromButton(characteristic),
              setWriteFormat: (characteristic, format) => store.setWriteFormat(characteristic, format),
              setWriteType: (characteristic, type) => store.setWriteType(characteristic, type),
            }}
          />
        </main>
        <div class="log-area">{logPanel}</div>
      </div>
    </div>
  );
}

import { useEffect, useMemo, useState } from "preact/hooks";
import { AdapterBar, kAdapterNoticeId } from "../adapter/AdapterBar";
import { adapterNotice } from "../adapter/adapterState";
import type { Bridge } from "../core/bridge";
import { type FrameScheduler, animationFrame } from "../core/store";
import { DevicesPanel } from "../devices/DevicesPanel";
import { type DeviceFilter, kNoFilter } from "../devices/deviceFilter";
import { ScanButton } from "../devices/ScanButton";
import type { CharacteristicActions } from "../gatt/CharacteristicRow";
import { ConnectedStrip } from "../gatt/ConnectedStrip";
import { displayName } from "../gatt/deviceSession";
import type { GattState } from "../gatt/gattController";
import { NarrowDevicePane } from "../gatt/NarrowDevicePane";
import { WideDevicePane } from "../gatt/WideDevicePane";
import { LogPanel } from "../log/LogPanel";
import { PairedDevices } from "../pairing/PairedDevices";
import { PairingDialog, PairingPanel } from "../pairing/PairingPanel";
import { ServeDialog } from "../peripheral/ServeDialog";
import { ServingPanel } from "../peripheral/ServingPanel";
import { OpenProfileButton } from "../profiles/OpenProfileButton";
import { UpdateBanner } from "../update/UpdateBanner";
import { AboutDialog } from "./AboutDialog";
import { Inspector, type InspectorState } from "./inspector";
import { NarrowLayout } from "./NarrowLayout";
import { StatusBar } from "./StatusBar";
import type { Tab } from "./TabBar";
import { TitleBar } from "./TitleBar";
import { WideLayout } from "./WideLayout";

/** Below this window width the narrow layout is shown. */
export const kWideLayoutMinWidth = 768;

export interface InspectorViewProps {
  bridge: Bridge;
  scheduleFrame?: FrameScheduler;
}

function useInspector(bridge: Bridge, scheduleFrame: FrameScheduler): [Inspector, InspectorState] {
  const [inspector] = useState(() => new Inspector(bridge, scheduleFrame));
  const [state, setState] = useState(() => inspector.snapshot());
  useEffect(() => {
    const unsubscribe = inspector.subscribe(setState);
    inspector.start();
    return () => {
      unsubscribe();
      inspector.stop();
    };
  }, [inspector]);
  return [inspector, state];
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

/** The application's one screen: each capability's components, given what they show and what they can ask. */
export function InspectorView({ bridge, scheduleFrame = animationFrame }: InspectorViewProps) {
  const [inspector, state] = useInspector(bridge, scheduleFrame);
  const { devices, gatt, writes, log, recording, pairing, adapter, update, preferences, profiles, serving } = inspector;
  const narrow = useNarrowLayout();
  const [tab, setTab] = useState<Tab>("scan");
  const [aboutOpen, setAboutOpen] = useState(false);

  const connectedId = state.selected?.id;
  const shownIsTwin = connectedId !== undefined && state.twins.has(connectedId);
  const pairingQuestion = state.pairingRequests[0];
  // The row the user clicked last is the table's selection, kept by its device id so that the mark stays with the
  // device while the list changes; the connected device's row has its own mark. The pane showing another device
  // (the strip, a disconnect) moves the selection to that device's row.
  const [clickedId, setClickedId] = useState<string | null>(null);
  useEffect(() => {
    if (connectedId !== undefined) setClickedId(connectedId);
  }, [connectedId]);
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
        twins={state.twins}
        onRowClick={(device) => {
          setClickedId(device.id);
          void gatt.connect(device);
        }}
        loadDetails={devices.deviceDetails}
      />
    ),
    [state.devices, state.polledAt, state.trails, state.twins, filter, expanded, connectedId, clickedId, gatt, devices],
  );
  // Where Bluetooth cannot be used the notice above says why and offers the next step; Start Scan waits for it.
  const scanBlocker = adapterNotice(state.adapter);
  const scanner = (
    <>
      <AdapterBar
        adapter={state.adapter}
        onTurnOn={() => void adapter.turnOn()}
        onSelect={(id) => void adapter.select(id)}
      />
      <ScanButton
        scanning={state.scanning}
        onStart={() => void devices.startScan()}
        onStop={() => void devices.stopScan()}
        unavailable={scanBlocker === null ? undefined : { reason: scanBlocker.sentence, describedBy: kAdapterNoticeId }}
      />
      <OpenProfileButton onOpen={(text) => void profiles.open(text)} />
      <PairedDevices
        devices={state.pairedDevices}
        failure={state.pairedFailure}
        onOpen={() => void pairing.listPaired()}
        onTrust={(device, trusted) => void pairing.setTrusted(device, trusted)}
        onForget={(device) => void pairing.forgetPaired(device)}
      />
    </>
  );
  const logPanel = (
    <LogPanel
      entries={state.log}
      kept={state.keptLog}
      onNextStep={(step) => log.takeNextStep(step)}
      onExport={(fileName) => log.exported(fileName)}
      onClear={() => log.clear()}
      recording={state.recording}
      onToggleRecording={() => void recording.toggle()}
      onExportRecording={() => recording.export()}
    />
  );
  const deviceHeader = (
    <>
      <ServingPanel servings={state.servings} onStop={(number) => void serving.stop(number)} />
      <DeviceHeader
        state={state}
        twins={state.twins}
        onShow={(id) => gatt.showDevice(id)}
        onDisconnect={(id) => void gatt.disconnect(id)}
        onPair={() => void pairing.act("pair_device")}
        onForget={() => void pairing.act("forget_device")}
      />
    </>
  );
  const characteristicActions: CharacteristicActions = {
    read: (characteristic) => void gatt.read(characteristic),
    subscribeTo: (characteristic) => void gatt.subscribeTo(characteristic),
    unsubscribeFrom: (characteristic) => void gatt.unsubscribeFrom(characteristic),
    togglePlot: (characteristic) => gatt.togglePlot(characteristic),
    readDescriptor: (characteristic, descriptor) => void gatt.readDescriptor(characteristic, descriptor),
    rename: (uuid, name) => void gatt.nameUuid(uuid, name),
  };
  const slots = { scanner, deviceTable, deviceHeader, logPanel };

  return (
    <div class="inspector">
      {state.offeredUpdate && (
        <UpdateBanner
          version={state.offeredUpdate.version}
          progress={state.updateProgress}
          failed={state.updateFailed}
          onUpdate={() => void update.install()}
          onLater={() => update.dismiss()}
        />
      )}
      <TitleBar title="Tessaly" onInfo={() => setAboutOpen(true)} />
      {narrow ? (
        <NarrowLayout
          tab={tab}
          onTab={setTab}
          {...slots}
          devicePane={
            <NarrowDevicePane
              state={state}
              actions={characteristicActions}
              onReconnect={() => void gatt.reconnect()}
              twin={shownIsTwin}
            />
          }
        />
      ) : (
        <WideLayout
          deviceCount={state.devices.length}
          keptSidebarWidth={state.sidebarWidth}
          sidebarBounds={state.sidebarBounds}
          rememberSidebarWidth={(width) => preferences.rememberSidebarWidth(width)}
          {...slots}
          devicePane={
            <WideDevicePane
              state={state}
              twin={shownIsTwin}
              actions={{
                ...characteristicActions,
                disconnect: () => void gatt.disconnect(),
                reconnect: () => void gatt.reconnect(),
                refreshServices: () => void gatt.refreshServices(),
                saveProfile: () => void profiles.save(),
                serveOnAir: () => serving.offer(),
                editWrite: (characteristic, text) => writes.editWrite(characteristic, text),
                writePending: () => void writes.writePending(),
                writeFromButton: (characteristic) => void writes.writeFromButton(characteristic),
                setWriteFormat: (characteristic, format) => writes.setWriteFormat(characteristic, format),
                setWriteType: (characteristic, type) => writes.setWriteType(characteristic, type),
              }}
            />
          }
        />
      )}
      {!narrow && <StatusBar connected={state.selected !== null && !state.linkLost} pollCount={state.devices.length} />}
      {pairingQuestion && (
        <PairingDialog
          key={pairingQuestion.request}
          request={pairingQuestion}
          deviceName={nameOfDevice(pairingQuestion.id, state)}
          onAnswer={(request, answer) => pairing.answer(request, answer)}
        />
      )}
      {state.serveOffer && (
        <ServeDialog
          key={state.serveOffer.device}
          name={state.serveOffer.name}
          adapters={state.adapter?.adapters ?? []}
          inUse={state.adapter?.selected ?? null}
          onServe={(chosen) => void serving.serve(chosen)}
          onCancel={() => serving.dismiss()}
        />
      )}
      {aboutOpen && (
        <AboutDialog
          onClose={() => setAboutOpen(false)}
          version={state.appVersion}
          updatesFromPackageManager={state.updatesFromPackageManager}
        />
      )}
    </div>
  );
}

/** A device as the page names it: a connected one by its session's record, another by the listing's, else its id. */
function nameOfDevice(id: string, state: Pick<InspectorState, "connected" | "devices">): string {
  const device =
    state.connected.find((entry) => entry.device.id === id)?.device ?? state.devices.find((entry) => entry.id === id);
  return device === undefined ? id : displayName(device);
}

interface DeviceHeaderProps {
  state: Pick<GattState, "connected" | "selected" | "pairing" | "pairingFailure">;
  twins: ReadonlySet<string>;
  onShow: (id: string) => void;
  onDisconnect: (id: string) => void;
  onPair: () => void;
  onForget: () => void;
}

/** Above the device pane in either layout: the strip of connected devices and the shown device's pairing. */
function DeviceHeader({ state, twins, onShow, onDisconnect, onPair, onForget }: DeviceHeaderProps) {
  return (
    <>
      <ConnectedStrip
        connected={state.connected}
        twins={twins}
        shownId={state.selected?.id}
        onShow={onShow}
        onDisconnect={onDisconnect}
      />
      {state.selected && (
        <PairingPanel
          deviceName={displayName(state.selected)}
          pairing={state.pairing}
          failure={state.pairingFailure}
          onPair={onPair}
          onForget={onForget}
        />
      )}
    </>
  );
}

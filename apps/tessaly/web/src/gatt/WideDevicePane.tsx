import { characteristicFacts } from "./characteristicFacts";
import type { GattState } from "./gattController";
import { writeTypeOf } from "./writeController";
import { uuidName } from "./uuidNames";
import type { BleDevice } from "../core/records";
import { type GattService, handleLabel } from "./attributes";
import { type CharacteristicActions, CharacteristicRow, type WriteActions } from "./CharacteristicRow";
import { UuidName } from "./UuidName";
import { UuidText } from "./UuidText";
import { TwinBadge } from "../lib/TwinBadge";

/** What the wide layout's device pane can ask of the inspector. */
export interface DeviceActions extends CharacteristicActions, WriteActions {
  disconnect: () => void;
  reconnect: () => void;
  refreshServices: () => void;
  saveProfile: () => void;
  serveOnAir: () => void;
}

export interface WideDevicePaneProps {
  state: GattState;
  actions: DeviceActions;
  /** The shown device is a twin of a device profile. */
  twin?: boolean;
}

/** The link's line keeps its place while the MTU is unknown, so that nothing below moves when it arrives. */
export function linkText(mtu: number | null): string {
  return mtu === null ? "\u00A0" : `MTU ${mtu}`;
}

export function WideDevicePane({ state, actions, twin = false }: WideDevicePaneProps) {
  const device: BleDevice | null = state.selected;
  if (!device) return <NoDevice />;
  return (
    <div>
      <div class="device-header">
        <div class="device-title">
          <div class="device-name">{device.name === "" ? "Unknown Device" : device.name}</div>
          <div class="mono device-address">{device.address === "" ? device.id : device.address}</div>
          {twin && <TwinBadge />}
        </div>
        <div class="device-actions">
          {state.linkLost && (
            <button type="button" class="start-button reconnect-button" onClick={actions.reconnect}>
              Reconnect
            </button>
          )}
          {!state.linkLost && (
            <button
              type="button"
              class="small-button refresh-services-button"
              title="Read the services from the device again, past the system's cache of them"
              onClick={actions.refreshServices}
            >
              Refresh services
            </button>
          )}
          <button type="button" class="small-button save-profile-button" onClick={actions.saveProfile}>
            Save device profile
          </button>
          <button type="button" class="small-button serve-on-air-button" onClick={actions.serveOnAir}>
            Serve on the air…
          </button>
          <button type="button" class="danger-button disconnect-button" onClick={actions.disconnect}>
            Disconnect
          </button>
        </div>
      </div>
      {state.linkLost && <div class="link-lost-notice">Connection lost</div>}
      <div class="mono device-link">{linkText(state.mtu)}</div>
      {state.services.length === 0 ? (
        // A discovery that failed, or a link lost before it answered, discovers nothing more.
        <div class="discovering">
          {state.discovering && !state.linkLost ? "Discovering services..." : "No services discovered"}
        </div>
      ) : (
        <div class={state.linkLost ? "service-list link-lost" : "service-list"} inert={state.linkLost}>
          {state.services.map((service) => (
            <ServiceBox key={service.handle} service={service} state={state} actions={actions} />
          ))}
        </div>
      )}
    </div>
  );
}

function NoDevice() {
  return (
    <div class="no-device">
      <div class="no-device-title">No Device Selected</div>
      <div class="no-device-hint">Start a scan and click a device to connect and inspect its GATT services.</div>
    </div>
  );
}

interface ServiceBoxProps {
  service: GattService;
  state: GattState;
  actions: DeviceActions;
}

function ServiceBox({ service, state, actions }: ServiceBoxProps) {
  const { writeTarget, pendingText, writeError } = state;
  return (
    <section class="service-box">
      <div class="service-header">
        <span class="service-title">
          <UuidText uuid={service.uuid} prefix="Service: " class="service-uuid" />
          <span class="mono attribute-handle" title="Handles of the service">
            {handleLabel(service.handle)}–{handleLabel(service.end_handle)}
          </span>
        </span>
        <span class="service-kind">{service.is_primary ? "Primary" : "Secondary"}</span>
      </div>
      <div class="service-name">
        <UuidName uuid={service.uuid} name={uuidName(state.names, service.uuid)?.name} onRename={actions.rename} />
      </div>
      {service.characteristics.length === 0 ? (
        <div class="no-characteristics">No characteristics</div>
      ) : (
        service.characteristics.map((characteristic) => {
          const handle = characteristic.value_handle;
          return (
            <CharacteristicRow
              key={handle}
              characteristic={characteristic}
              facts={characteristicFacts(state, characteristic)}
              actions={actions}
              fieldText={writeTarget?.value_handle === handle ? pendingText : ""}
              writeFormat={state.writeFormats[handle] ?? "hex"}
              writeType={writeTypeOf(characteristic, state.writeTypes[handle])}
              writeError={writeError?.handle === handle ? writeError.text : undefined}
            />
          );
        })
      )}
    </section>
  );
}

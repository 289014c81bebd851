import { propertyNames } from "../deviceRows";
import type { InspectorState } from "../inspectorStore";
import type { BleCharacteristic, BleDevice, BleService } from "../records";

/** What the wide layout's device pane can ask of the inspector. */
export interface DeviceActions {
  disconnect: () => void;
  read: (characteristic: BleCharacteristic) => void;
  subscribeTo: (characteristic: BleCharacteristic) => void;
  editWrite: (characteristic: BleCharacteristic, text: string) => void;
  writePending: () => void;
  writeFromButton: (characteristic: BleCharacteristic) => void;
}

type WriteState = Pick<InspectorState, "writeTarget" | "pendingText">;

export interface WideDevicePaneProps extends WriteState {
  device: BleDevice | null;
  services: readonly BleService[];
  actions: DeviceActions;
}

export function WideDevicePane({ device, services, actions, writeTarget, pendingText }: WideDevicePaneProps) {
  if (!device) return <NoDevice />;
  return (
    <div>
      <div class="device-header">
        <div class="device-title">
          <div class="device-name">{device.name === "" ? "Unknown Device" : device.name}</div>
          <div class="mono device-address">{device.address === "" ? device.id : device.address}</div>
        </div>
        <button type="button" class="danger-button disconnect-button" onClick={actions.disconnect}>
          Disconnect
        </button>
      </div>
      {services.length === 0 ? (
        <div class="discovering">Discovering services...</div>
      ) : (
        <div class="service-list">
          {services.map((service) => (
            <ServiceBox
              key={service.uuid}
              service={service}
              actions={actions}
              writeTarget={writeTarget}
              pendingText={pendingText}
            />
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

interface ServiceBoxProps extends WriteState {
  service: BleService;
  actions: DeviceActions;
}

function ServiceBox({ service, actions, writeTarget, pendingText }: ServiceBoxProps) {
  return (
    <section class="service-box">
      <div class="service-header">
        <span class="mono service-uuid">Service: {service.uuid}</span>
        <span class="service-kind">{service.is_primary ? "Primary" : "Secondary"}</span>
      </div>
      {service.characteristics.length === 0 ? (
        <div class="no-characteristics">No characteristics</div>
      ) : (
        service.characteristics.map((characteristic) => (
          <CharacteristicRow
            key={characteristic.uuid}
            characteristic={characteristic}
            actions={actions}
            fieldText={writeTarget?.uuid === characteristic.uuid ? pendingText : ""}
          />
        ))
      )}
    </section>
  );
}

interface CharacteristicRowProps {
  characteristic: BleCharacteristic;
  actions: DeviceActions;
  fieldText: string;
}

function CharacteristicRow({ characteristic, actions, fieldText }: CharacteristicRowProps) {
  const { properties, value } = characteristic;
  return (
    <div data-char={characteristic.uuid} class="char-row">
      <div class="char-info">
        <div class="mono char-uuid">{characteristic.uuid}</div>
        <div class="char-properties">{propertyNames(properties)}</div>
      </div>
      {properties.read && (
        <button type="button" class="char-button char-read" onClick={() => actions.read(characteristic)}>
          Read
        </button>
      )}
      {properties.notify && (
        <button type="button" class="char-button char-notify" onClick={() => actions.subscribeTo(characteristic)}>
          Notify
        </button>
      )}
      {properties.write && (
        <>
          <input
            type="text"
            placeholder="hex value"
            value={fieldText}
            onInput={(event) => actions.editWrite(characteristic, event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") actions.writePending();
            }}
            class="mono write-field"
          />
          <button type="button" class="char-button char-write" onClick={() => actions.writeFromButton(characteristic)}>
            Write
          </button>
        </>
      )}
      {value !== null && value !== "" && <span class="mono char-value">{value}</span>}
    </div>
  );
}

import type { CSSProperties } from "preact";
import { propertyNames } from "../deviceRows";
import type { InspectorState } from "../inspectorStore";
import type { BleCharacteristic, BleDevice, BleService } from "../records";
import { charButtonStyle, disconnectButtonStyle } from "./styles";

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

const ellipsis: CSSProperties = { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" };

export function WideDevicePane({ device, services, actions, writeTarget, pendingText }: WideDevicePaneProps) {
  if (!device) return <NoDevice />;
  return (
    <div>
      <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", marginBottom: "16px" }}>
        <div style={{ minWidth: "0" }}>
          <div style={{ fontSize: "14px", fontWeight: "600" }}>
            {device.name === "" ? "Unknown Device" : device.name}
          </div>
          <div class="mono" style={{ fontSize: "11px", color: "var(--text-muted)" }}>
            {device.address === "" ? device.id : device.address}
          </div>
        </div>
        <button type="button" style={disconnectButtonStyle} onClick={actions.disconnect}>
          Disconnect
        </button>
      </div>
      {services.length === 0 ? (
        <div style={{ textAlign: "center", padding: "40px", color: "var(--text-muted)", fontSize: "13px" }}>
          Discovering services...
        </div>
      ) : (
        <div style={{ display: "flex", flexDirection: "column", gap: "20px" }}>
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
    <div style={{ textAlign: "center", padding: "80px", color: "var(--text-muted)" }}>
      <div style={{ fontSize: "16px", fontWeight: "600" }}>No Device Selected</div>
      <div style={{ fontSize: "13px" }}>Start a scan and click a device to connect and inspect its GATT services.</div>
    </div>
  );
}

interface ServiceBoxProps extends WriteState {
  service: BleService;
  actions: DeviceActions;
}

function ServiceBox({ service, actions, writeTarget, pendingText }: ServiceBoxProps) {
  return (
    <section style={{ border: "1px solid var(--border)", borderRadius: "8px", overflow: "hidden" }}>
      <div
        style={{
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
          padding: "8px 12px",
          borderBottom: "1px solid var(--border)",
        }}
      >
        <span class="mono" style={{ fontSize: "11px", fontWeight: "600", color: "var(--accent)" }}>
          Service: {service.uuid}
        </span>
        <span style={{ fontSize: "10px", color: "var(--text-dim)" }}>
          {service.is_primary ? "Primary" : "Secondary"}
        </span>
      </div>
      {service.characteristics.length === 0 ? (
        <div style={{ padding: "8px 12px", fontSize: "11px", color: "var(--text-dim)" }}>No characteristics</div>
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
    <div
      data-char={characteristic.uuid}
      style={{
        display: "flex",
        alignItems: "center",
        gap: "12px",
        padding: "8px 12px",
        borderBottom: "1px solid var(--border)",
      }}
    >
      <div style={{ flex: "1", minWidth: "0" }}>
        <div class="mono" style={{ fontSize: "11px", ...ellipsis }}>
          {characteristic.uuid}
        </div>
        <div style={{ fontSize: "9px", color: "var(--text-dim)" }}>{propertyNames(properties)}</div>
      </div>
      {properties.read && (
        <button type="button" style={charButtonStyle("read", false)} onClick={() => actions.read(characteristic)}>
          Read
        </button>
      )}
      {properties.notify && (
        <button
          type="button"
          style={charButtonStyle("notify", false)}
          onClick={() => actions.subscribeTo(characteristic)}
        >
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
            class="mono"
            style={{
              width: "100px",
              fontSize: "10px",
              background: "var(--input-bg)",
              border: "1px solid var(--border)",
              borderRadius: "6px",
              outline: "none",
            }}
          />
          <button
            type="button"
            style={charButtonStyle("write", false)}
            onClick={() => actions.writeFromButton(characteristic)}
          >
            Write
          </button>
        </>
      )}
      {value !== null && value !== "" && (
        <span class="mono" style={{ fontSize: "10px", color: "var(--text-dim)", maxWidth: "200px", ...ellipsis }}>
          {value}
        </span>
      )}
    </div>
  );
}

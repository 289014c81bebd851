import { propertyLetters } from "../deviceRows";
import { shortUuid } from "../lib/shortUuid";
import type { BleCharacteristic, BleDevice, BleService } from "../records";
import { charButtonStyle, sectionHeadingStyle } from "./styles";

export interface NarrowDevicePaneProps {
  device: BleDevice | null;
  services: readonly BleService[];
  read: (characteristic: BleCharacteristic) => void;
  subscribeTo: (characteristic: BleCharacteristic) => void;
}

/** The narrow layout's "Device" tab: short UUIDs, Read and Notify, no write fields. */
export function NarrowDevicePane({ device, services, read, subscribeTo }: NarrowDevicePaneProps) {
  if (!device) return null;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: "12px" }}>
      <h2 style={sectionHeadingStyle}>{device.name === "" ? device.id : device.name}</h2>
      {services.length === 0 && (
        <div style={{ fontSize: "12px", color: "var(--text-muted)" }}>No services discovered</div>
      )}
      {services.map((service) => (
        <div key={service.uuid} style={{ display: "flex", flexDirection: "column", gap: "8px" }}>
          <div style={{ fontSize: "11px", fontWeight: "600", color: "var(--accent)" }}>
            Service: {shortUuid(service.uuid)}
          </div>
          {service.characteristics.map((characteristic) => (
            <div
              key={characteristic.uuid}
              data-char={characteristic.uuid}
              style={{ display: "flex", alignItems: "center", gap: "8px", fontSize: "11px" }}
            >
              <span class="mono">{shortUuid(characteristic.uuid)}</span>
              <span style={{ fontSize: "9px", color: "var(--text-muted)" }}>
                {propertyLetters(characteristic.properties)}
              </span>
              {characteristic.properties.read && (
                <button type="button" style={charButtonStyle("read", true)} onClick={() => read(characteristic)}>
                  Read
                </button>
              )}
              {characteristic.properties.notify && (
                <button
                  type="button"
                  style={charButtonStyle("notify", true)}
                  onClick={() => subscribeTo(characteristic)}
                >
                  Notify
                </button>
              )}
              {characteristic.value !== null && characteristic.value !== "" && (
                <span class="mono" style={{ fontSize: "10px", color: "var(--text-dim)" }}>
                  {characteristic.value}
                </span>
              )}
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}

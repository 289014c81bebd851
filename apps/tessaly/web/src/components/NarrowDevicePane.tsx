import { propertyLetters } from "../deviceRows";
import { shortUuid } from "../lib/shortUuid";
import type { BleCharacteristic, BleDevice, BleService } from "../records";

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
    <div class="narrow-device">
      <h2 class="section-heading">{device.name === "" ? device.id : device.name}</h2>
      {services.length === 0 && <div class="narrow-no-services">No services discovered</div>}
      {services.map((service) => (
        <div key={service.uuid} class="narrow-service">
          <div class="narrow-service-uuid">Service: {shortUuid(service.uuid)}</div>
          {service.characteristics.map((characteristic) => (
            <div key={characteristic.uuid} data-char={characteristic.uuid} class="narrow-char-row">
              <span class="mono">{shortUuid(characteristic.uuid)}</span>
              <span class="narrow-char-letters">{propertyLetters(characteristic.properties)}</span>
              {characteristic.properties.read && (
                <button type="button" class="char-button narrow char-read" onClick={() => read(characteristic)}>
                  Read
                </button>
              )}
              {characteristic.properties.notify && (
                <button
                  type="button"
                  class="char-button narrow char-notify"
                  onClick={() => subscribeTo(characteristic)}
                >
                  Notify
                </button>
              )}
              {characteristic.value !== null && characteristic.value !== "" && (
                <span class="mono narrow-char-value">{characteristic.value}</span>
              )}
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}

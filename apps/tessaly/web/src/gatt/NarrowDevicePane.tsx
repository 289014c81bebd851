import { handleLabel } from "./attributes";
import { propertyLetters } from "./propertyTexts";
import { characteristicFacts } from "./characteristicFacts";
import type { GattState } from "./gattController";
import { uuidName } from "./uuidNames";
import {
  type CharacteristicActions,
  NotifyButton,
  decodedValue,
  keepsDetailLine,
  rateText,
  shownValue,
} from "./CharacteristicRow";
import { displayName } from "./deviceSession";
import { DescriptorList } from "./DescriptorList";
import { UuidName } from "./UuidName";
import { UuidText } from "./UuidText";
import { TwinBadge } from "../lib/TwinBadge";
import { linkText } from "./WideDevicePane";

export interface NarrowDevicePaneProps {
  state: GattState;
  actions: CharacteristicActions;
  onReconnect?: () => void;
  /** The shown device is a twin of a device profile. */
  twin?: boolean;
}

/** The narrow layout's "Device" tab: short UUIDs with their names and handles, Read and Notify, no write fields. */
export function NarrowDevicePane({ state, actions, onReconnect, twin = false }: NarrowDevicePaneProps) {
  const device = state.selected;
  if (!device) return null;
  const { services } = state;
  return (
    <div class="narrow-device">
      <h2 class="section-heading">
        {displayName(device)}
        {twin && <TwinBadge />}
      </h2>
      {state.linkLost && (
        <div class="link-lost-notice">
          Connection lost
          <button type="button" class="small-button reconnect-button" onClick={onReconnect}>
            Reconnect
          </button>
        </div>
      )}
      <div class="mono device-link">{linkText(state.mtu)}</div>
      {services.length === 0 && (
        <div class="narrow-no-services">
          {state.discovering && !state.linkLost ? "Discovering services..." : "No services discovered"}
        </div>
      )}
      <div class={state.linkLost ? "link-lost" : undefined} inert={state.linkLost}>
        {services.map((service) => (
          <div key={service.handle} class="narrow-service">
            <div class="narrow-service-title">
              <UuidText uuid={service.uuid} prefix="Service: " class="narrow-service-uuid" />
              <UuidName
                uuid={service.uuid}
                name={uuidName(state.names, service.uuid)?.name}
                onRename={actions.rename}
              />
            </div>
            {service.characteristics.map((characteristic) => {
              const handle = characteristic.value_handle;
              const facts = characteristicFacts(state, characteristic);
              const value = shownValue(facts.live);
              const decoded = decodedValue(characteristic.uuid, value, facts.presentation);
              const name = uuidName(facts.names, characteristic.uuid, facts.userDescription)?.name;
              const subscribed = facts.live?.subscribed ?? false;
              return (
                <div key={handle} class="narrow-char">
                  <div data-char={characteristic.uuid} data-handle={handle} class="narrow-char-row">
                    <span class="mono attribute-handle">{handleLabel(handle)}</span>
                    <UuidText uuid={characteristic.uuid} class="narrow-char-uuid" />
                    <UuidName uuid={characteristic.uuid} name={name} onRename={actions.rename} />
                    <span class="narrow-char-letters">{propertyLetters(characteristic.properties)}</span>
                    {characteristic.properties.read && (
                      <button
                        type="button"
                        class="char-button narrow char-read"
                        onClick={() => actions.read(characteristic)}
                      >
                        Read
                      </button>
                    )}
                    <NotifyButton characteristic={characteristic} subscribed={subscribed} narrow actions={actions} />
                    {value !== null && value !== "" && <span class="mono narrow-char-value">{value}</span>}
                  </div>
                  {facts.readFailure !== undefined && (
                    <div role="alert" class="read-failure">
                      Read failed: {facts.readFailure}
                    </div>
                  )}
                  {(keepsDetailLine(characteristic) || value !== null) && (
                    <div class="char-detail">
                      {decoded !== undefined && <span class="char-decoded">{decoded.text}</span>}
                      {subscribed && facts.live && <span class="char-rate">{rateText(facts.live)}</span>}
                    </div>
                  )}
                  {characteristic.descriptors.length > 0 && (
                    <DescriptorList
                      charUuid={characteristic.uuid}
                      charHandle={handle}
                      descriptors={characteristic.descriptors}
                      values={facts.descriptorValues}
                      names={facts.names}
                      onRead={(descriptor) => actions.readDescriptor(characteristic, descriptor)}
                      onRename={actions.rename}
                    />
                  )}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}

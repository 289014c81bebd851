import { propertyLetters } from "./propertyTexts";
import { characteristicFacts } from "./characteristicFacts";
import type { GattState } from "./gattController";
import { shortUuid } from "./shortUuid";
import { uuidName } from "./uuidNames";
import { type CharacteristicActions, NotifyButton, decodedValue, rateText, shownValue } from "./CharacteristicRow";
import { displayName } from "./deviceSession";
import { DescriptorList } from "./DescriptorList";
import { UuidName } from "./UuidName";
import { linkText } from "./WideDevicePane";

export interface NarrowDevicePaneProps {
  state: GattState;
  actions: CharacteristicActions;
  onReconnect?: () => void;
}

/** The narrow layout's "Device" tab: short UUIDs with their names, Read and Notify, no write fields. */
export function NarrowDevicePane({ state, actions, onReconnect }: NarrowDevicePaneProps) {
  const device = state.selected;
  if (!device) return null;
  const { services } = state;
  return (
    <div class="narrow-device">
      <h2 class="section-heading">{displayName(device)}</h2>
      {state.linkLost && (
        <div class="link-lost-notice">
          Connection lost
          <button type="button" class="small-button reconnect-button" onClick={onReconnect}>
            Reconnect
          </button>
        </div>
      )}
      <div class="mono device-link">{linkText(state.mtu)}</div>
      {services.length === 0 && <div class="narrow-no-services">No services discovered</div>}
      <div class={state.linkLost ? "link-lost" : undefined} inert={state.linkLost}>
        {services.map((service) => (
          <div key={service.uuid} class="narrow-service">
            <div class="narrow-service-title">
              <div class="narrow-service-uuid">Service: {shortUuid(service.uuid)}</div>
              <UuidName
                uuid={service.uuid}
                name={uuidName(state.names, service.uuid)?.name}
                onRename={actions.rename}
              />
            </div>
            {service.characteristics.map((characteristic) => {
              const facts = characteristicFacts(state, characteristic.uuid);
              const value = shownValue(characteristic, facts.live);
              const decoded = decodedValue(characteristic.uuid, value, facts.presentation);
              const name = uuidName(facts.names, characteristic.uuid, facts.userDescription)?.name;
              return (
                <div key={characteristic.uuid} class="narrow-char">
                  <div data-char={characteristic.uuid} class="narrow-char-row">
                    <span class="mono">{shortUuid(characteristic.uuid)}</span>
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
                    <NotifyButton
                      characteristic={characteristic}
                      subscribed={facts.live?.subscribed ?? false}
                      narrow
                      actions={actions}
                    />
                    {value !== null && value !== "" && <span class="mono narrow-char-value">{value}</span>}
                  </div>
                  {(decoded !== undefined || facts.live?.subscribed) && (
                    <div class="char-detail">
                      {decoded !== undefined && <span class="char-decoded">{decoded.text}</span>}
                      {facts.live?.subscribed && <span class="char-rate">{rateText(facts.live)}</span>}
                    </div>
                  )}
                  {facts.descriptors.length > 0 && (
                    <DescriptorList
                      charUuid={characteristic.uuid}
                      descriptors={facts.descriptors}
                      values={facts.descriptorValues}
                      names={facts.names}
                      formatUuid={shortUuid}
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

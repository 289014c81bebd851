import { useState } from "preact/hooks";
import type { WriteType } from "../core/bridge";
import { type GattCharacteristic, type GattDescriptor, handleLabel } from "./attributes";
import { propertyNames } from "./propertyTexts";
import type { CharacteristicFacts } from "./characteristicFacts";
import type { CharacteristicLive } from "./liveValues";
import { hexToBytes } from "../lib/bytes";
import { formatTimeMs } from "../lib/time";
import { uuidName } from "./uuidNames";
import { type Decoded, type PresentationFormat, decodeValue } from "./valueDecoders";
import { type WriteFormat, placeholders, writeFormats } from "./writeFormats";
import { DescriptorList } from "./DescriptorList";
import { LivePlot } from "./LivePlot";
import { UuidName } from "./UuidName";
import { UuidText } from "./UuidText";
import { ValueInspector } from "./ValueInspector";

/** What a characteristic row can ask of the inspector. */
export interface CharacteristicActions {
  read: (characteristic: GattCharacteristic) => void;
  subscribeTo: (characteristic: GattCharacteristic) => void;
  unsubscribeFrom: (characteristic: GattCharacteristic) => void;
  togglePlot: (characteristic: GattCharacteristic) => void;
  readDescriptor: (characteristic: GattCharacteristic, descriptor: GattDescriptor) => void;
  rename: (uuid: string, name: string) => void;
}

/** What the wide layout's rows can also ask: writes. */
export interface WriteActions {
  editWrite: (characteristic: GattCharacteristic, text: string) => void;
  writePending: () => void;
  writeFromButton: (characteristic: GattCharacteristic) => void;
  setWriteFormat: (characteristic: GattCharacteristic, format: WriteFormat) => void;
  setWriteType: (characteristic: GattCharacteristic, type: WriteType) => void;
}

/** The value a row shows: the last one that arrived for its instance, from a read or a notification. */
export function shownValue(live: CharacteristicLive | undefined): string | null {
  return live?.hex ?? null;
}

export function decodedValue(uuid: string, hex: string | null, presentation?: PresentationFormat): Decoded | undefined {
  const bytes = hex === null || hex === "" ? undefined : hexToBytes(hex);
  return bytes && decodeValue(uuid, bytes, presentation);
}

/**
 * Whether a characteristic's row keeps a line for its value's details (time, decoded text, rate): every one whose
 * value can arrive has it from the start, so a read, a notification or a Presentation Format arriving later fills it
 * without moving the rows under it, away from a pointer aimed at one of them.
 */
export function keepsDetailLine(characteristic: GattCharacteristic): boolean {
  const { read, notify, indicate } = characteristic.properties;
  return read || notify || indicate;
}

/** Notifications a second as the row shows them: whole numbers from ten, one decimal below ("0.3/s"). */
export function rateNumber(rate: number): string {
  return rate >= 10 ? String(Math.round(rate)) : String(Number(rate.toFixed(1)));
}

export function rateText(live: CharacteristicLive): string {
  return `${live.count} notification${live.count === 1 ? "" : "s"} \u00B7 ${rateNumber(live.rate)}/s`;
}

/** The Notify or Stop button of a characteristic that notifies or indicates. */
export function NotifyButton(props: {
  characteristic: GattCharacteristic;
  subscribed: boolean;
  narrow?: boolean;
  actions: CharacteristicActions;
}) {
  const { characteristic, subscribed, narrow, actions } = props;
  const { notify, indicate } = characteristic.properties;
  if (!notify && !indicate) return null;
  const look = `char-button${narrow ? " narrow" : ""} char-notify`;
  return subscribed ? (
    <button type="button" class={`${look} subscribed`} onClick={() => actions.unsubscribeFrom(characteristic)}>
      Stop
    </button>
  ) : (
    <button type="button" class={look} onClick={() => actions.subscribeTo(characteristic)}>
      Notify
    </button>
  );
}

interface WriteFieldProps {
  characteristic: GattCharacteristic;
  fieldText: string;
  format: WriteFormat;
  type: WriteType;
  actions: WriteActions;
  /** The id of the text that says why the field's text was refused, while it is shown. */
  errorId: string | undefined;
}

function WriteField({ characteristic, fieldText, format, type, actions, errorId }: WriteFieldProps) {
  const { uuid, properties } = characteristic;
  return (
    <>
      <select
        class="write-format"
        aria-label={`Write format for ${uuid}`}
        value={format}
        onChange={(event) => actions.setWriteFormat(characteristic, event.currentTarget.value as WriteFormat)}
      >
        {writeFormats.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      {properties.write && properties.write_without_response && (
        <select
          class="write-format"
          aria-label={`Write kind for ${uuid}`}
          value={type}
          onChange={(event) => actions.setWriteType(characteristic, event.currentTarget.value as WriteType)}
        >
          <option value="request">With response</option>
          <option value="command">Without response</option>
        </select>
      )}
      <input
        type="text"
        placeholder={placeholders[format]}
        value={fieldText}
        aria-label={`${format === "hex" ? "Hex value" : "Value"} for ${uuid} (${handleLabel(characteristic.value_handle)})`}
        aria-invalid={errorId !== undefined}
        aria-describedby={errorId}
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
  );
}

export interface CharacteristicRowProps {
  characteristic: GattCharacteristic;
  facts: CharacteristicFacts;
  actions: CharacteristicActions & WriteActions;
  fieldText: string;
  writeFormat: WriteFormat;
  writeType: WriteType;
  writeError: string | undefined;
}

/** One characteristic instance in the wide layout: its row of actions, then its value's details and its descriptors. */
export function CharacteristicRow(props: CharacteristicRowProps) {
  const { characteristic, facts, actions } = props;
  const { uuid, properties, value_handle: handle } = characteristic;
  const [inspecting, setInspecting] = useState(false);
  const value = shownValue(facts.live);
  const decoded = decodedValue(uuid, value, facts.presentation);
  const subscribed = facts.live?.subscribed ?? false;
  const plotted = facts.plot !== undefined;
  const hasValue = value !== null && value !== "";
  const errorId = props.writeError === undefined ? undefined : `write-error-${handle}`;
  return (
    <div class="char-block">
      <div data-char={uuid} data-handle={handle} class="char-row">
        <div class="char-info">
          <div class="char-title">
            <span class="mono attribute-handle" title="Value handle">
              {handleLabel(handle)}
            </span>
            <UuidText uuid={uuid} class="char-uuid" />
            <UuidName
              uuid={uuid}
              name={uuidName(facts.names, uuid, facts.userDescription)?.name}
              onRename={actions.rename}
            />
          </div>
          <div class="char-properties">{propertyNames(properties)}</div>
        </div>
        {properties.read && (
          <button type="button" class="char-button char-read" onClick={() => actions.read(characteristic)}>
            Read
          </button>
        )}
        <NotifyButton characteristic={characteristic} subscribed={subscribed} actions={actions} />
        {(plotted || decoded?.number !== undefined) && (
          <button
            type="button"
            class="char-button char-plot"
            aria-pressed={plotted}
            onClick={() => actions.togglePlot(characteristic)}
          >
            Plot
          </button>
        )}
        {(properties.write || properties.write_without_response) && (
          <WriteField
            characteristic={characteristic}
            fieldText={props.fieldText}
            format={props.writeFormat}
            type={props.writeType}
            actions={actions}
            errorId={errorId}
          />
        )}
        {hasValue && <span class="mono char-value">{value}</span>}
        {hasValue && (
          <button
            type="button"
            class="char-button char-inspect"
            aria-expanded={inspecting}
            aria-label={`Inspect value of ${uuid} (${handleLabel(handle)})`}
            onClick={() => setInspecting(!inspecting)}
          >
            Inspect
          </button>
        )}
      </div>
      {props.writeError !== undefined && (
        <div role="alert" id={errorId} class="write-error">
          {props.writeError}
        </div>
      )}
      {facts.readFailure !== undefined && (
        <div role="alert" class="read-failure">
          Read failed: {facts.readFailure}
        </div>
      )}
      {(keepsDetailLine(characteristic) || value !== null) && (
        <div class="char-detail">
          {facts.live?.hex != null && <span class="mono char-time">{formatTimeMs(facts.live.at)}</span>}
          {decoded !== undefined && <span class="char-decoded">{decoded.text}</span>}
          {subscribed && facts.live && <span class="char-rate">{rateText(facts.live)}</span>}
        </div>
      )}
      {inspecting && hasValue && <ValueInspector uuid={uuid} hex={value} decoded={decoded?.text} />}
      {facts.plot && <LivePlot uuid={uuid} series={facts.plot} frame={facts.frame} />}
      {characteristic.descriptors.length > 0 && (
        <DescriptorList
          charUuid={uuid}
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
}

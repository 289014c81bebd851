import { useEffect, useState } from "preact/hooks";
import type { BleDeviceDetails as Details } from "./advertising";
import { errorText } from "../core/bridge";
import { formatTime } from "../lib/time";
import type { BleDevice } from "../core/records";
import { RssiChart } from "./RssiChart";
import { adTypeName, advertisingInterval, intervalText } from "./adStructures";

/** While details are open they are asked for again this often, so the chart moves. */
export const kDetailsRefreshMs = 1_000;

export interface DeviceDetailsProps {
  device: BleDevice;
  load: (id: string) => Promise<Details>;
}

function hex4(value: number): string {
  return `0x${value.toString(16).toUpperCase().padStart(4, "0")}`;
}

function addressTypeText(details: Details): string {
  if (details.address_type === null) return "unknown";
  return details.random_kind === undefined ? details.address_type : `${details.address_type}, ${details.random_kind}`;
}

function seenText(time: number | null): string {
  return time === null ? "not since start" : formatTime(time);
}

function connectableText(connectable: boolean | null | undefined): string {
  if (connectable === true) return "yes";
  return connectable === false ? "no" : "not reported by the central";
}

function intervalOf(details: Details): string {
  const interval = advertisingInterval(details.rssi_history);
  return interval === undefined ? "not heard often enough yet" : `${intervalText(interval)} (last minute)`;
}

/** What a device advertises, shown under its row without connecting to it. */
export function DeviceDetails({ device, load }: DeviceDetailsProps) {
  const [details, setDetails] = useState<Details | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let open = true;
    const refresh = () =>
      load(device.id).then(
        (answer) => {
          if (!open) return;
          setDetails(answer);
          setFailure(null);
        },
        (reason) => open && setFailure(errorText(reason)),
      );
    void refresh();
    const timer = setInterval(() => void refresh(), kDetailsRefreshMs);
    return () => {
      open = false;
      clearInterval(timer);
    };
  }, [device.id, load]);

  const label = device.name === "" ? device.address || device.id : device.name;
  return (
    <div class="adv-details" role="region" aria-label={`Advertisement details for ${label}`}>
      {failure !== null && <div class="adv-failure">{failure}</div>}
      {details === null ? (
        failure === null && <div class="adv-loading">Loading advertisement...</div>
      ) : (
        <>
          <dl class="adv-facts">
            <dt>Address type</dt>
            <dd>{addressTypeText(details)}</dd>
            <dt>TX power</dt>
            <dd>{details.tx_power === null ? "not advertised" : `${details.tx_power} dBm`}</dd>
            <dt>Appearance</dt>
            <dd>
              {details.appearance === null
                ? "not advertised"
                : `${details.appearance.name ?? "Unknown"} (${hex4(details.appearance.value)})`}
            </dd>
            <dt>First seen</dt>
            <dd>{seenText(details.first_seen)}</dd>
            <dt>Last seen</dt>
            <dd>{seenText(details.last_seen)}</dd>
            <dt>Connectable</dt>
            <dd>{connectableText(details.connectable)}</dd>
            <dt>Between advertisements</dt>
            <dd>{intervalOf(details)}</dd>
          </dl>
          <ReceivedData details={details} />
          <AdvertList title="Manufacturer data" empty="none">
            {details.manufacturer_data.map((entry, index) => (
              <li key={index}>
                <span class="adv-name">{entry.company ?? "Unknown company"}</span>{" "}
                <span class="mono adv-id">({hex4(entry.company_id)})</span>
                <div class="mono adv-value">{entry.value === "" ? "(empty)" : entry.value}</div>
              </li>
            ))}
          </AdvertList>
          <AdvertList title="Service data" empty="none">
            {details.service_data.map((entry, index) => (
              <li key={index}>
                {entry.name !== null && <span class="adv-name">{entry.name} </span>}
                <span class="mono adv-id">{entry.uuid}</span>
                <div class="mono adv-value">{entry.value === "" ? "(empty)" : entry.value}</div>
              </li>
            ))}
          </AdvertList>
          <AdvertList title="Services" empty="none advertised">
            {details.service_uuids.map((service) => (
              <li key={service.uuid}>
                {service.name !== null && <span class="adv-name">{service.name} </span>}
                <span class="mono adv-id">{service.uuid}</span>
              </li>
            ))}
          </AdvertList>
          <div class="adv-heading">RSSI, last minute</div>
          <RssiChart label={label} history={details.rssi_history} />
        </>
      )}
    </div>
  );
}

/**
 * The AD structures as the central passed them on; where it passes none on, the fields above are all there is, as
 * the central parsed them.
 */
function ReceivedData({ details }: { details: Details }) {
  const flags = details.advertising_flags ?? null;
  const received = details.advertising_data ?? [];
  // BlueZ passes the Flags structure on by itself (AdvertisingFlags), not among the others.
  const structures =
    flags === null || received.some(({ type }) => type === 0x01)
      ? received
      : [{ type: 0x01, value: flags }, ...received];
  if (structures.length === 0) {
    return (
      <>
        <div class="adv-heading">Advertising data</div>
        <div class="adv-none">not passed on by the central: the fields here are as it parsed them</div>
      </>
    );
  }
  return (
    <AdvertList title="Advertising data, as received" empty="none passed on">
      {structures.map((structure, index) => (
        <li key={index}>
          <span class="adv-name">{adTypeName(structure.type)}</span>
          <div class="mono adv-value">{structure.value === "" ? "(empty)" : structure.value}</div>
        </li>
      ))}
    </AdvertList>
  );
}

function AdvertList({ title, empty, children }: { title: string; empty: string; children: preact.JSX.Element[] }) {
  return (
    <>
      <div class="adv-heading">{title}</div>
      {children.length === 0 ? <div class="adv-none">{empty}</div> : <ul class="adv-list">{children}</ul>}
    </>
  );
}

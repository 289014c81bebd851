// A device's advertisement on the BlueZ central, through the page's bridge and without a connection: the fake
// bluetoothd announces ManufacturerData of Nordic Semiconductor (0x0059), service data and services, and the
// application names them.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { sig } from "./demo.mjs";
import { launchApp } from "./harness.mjs";
import { addLeDevice, control, startGattBus, text } from "./system-bus.mjs";

const kAddress = "F0:5A:00:00:00:01";

async function invoke(app, name, args = null) {
  const reply = await app.invoke(name, args);
  if ("err" in reply) throw new Error(`${name}: ${reply.err}`);
  return reply.ok;
}

describe("advertisement details on the BlueZ central", () => {
  let bus;
  let app;
  before(async () => {
    bus = await startGattBus();
    const device = await addLeDevice(bus, kAddress, "Nordic Tag", -58);
    const set = (name, value) =>
      control(bus, "SetProperty", [text(device), text("org.bluez.Device1"), text(name), value]);
    await set("ManufacturerData", "<@a{qv} {89: <[byte 0x01, 0x02, 0x03]>}>");
    await set("ServiceData", `<@a{sv} {'${sig("180f")}': <[byte 0x64]>, 'not-a-uuid': <[byte 0x01]>}>`);
    await set("UUIDs", `<['${sig("180d")}', '${sig("180f")}']>`);
    await set("TxPower", "<@n -4>");
    // What bluetoothd passes on as received: the Flags structure by itself, and the types it leaves to applications.
    await set("AdvertisingFlags", "<[byte 0x06]>");
    await set("AdvertisingData", "<@a{yv} {0x26: <[byte 0x01, 0x02]>}>");
    app = await launchApp({ simulated: false, env: bus.env });
  });
  after(async () => {
    await app?.close();
    await bus?.stop();
  });

  it("names the company, the services and the address kind without connecting", async () => {
    await invoke(app, "start_scan");
    await app.waitFor(
      async () => (await invoke(app, "get_devices")).some((device) => device.id === kAddress),
      "the device listed",
    );
    const details = await invoke(app, "get_device_details", { id: kAddress });
    const { first_seen, last_seen, rssi_history, ...advertised } = details;
    assert.deepEqual(advertised, {
      id: kAddress,
      address_type: "random",
      random_kind: "static",
      tx_power: -4,
      appearance: null,
      manufacturer_data: [
        {
          company_id: 0x0059,
          company: "Nordic Semiconductor ASA",
          value: "010203",
        },
      ],
      service_data: [{ uuid: sig("180f"), name: "Battery Service", value: "64" }],
      service_uuids: [
        { uuid: sig("180d"), name: "Heart Rate" },
        { uuid: sig("180f"), name: "Battery Service" },
      ],
      advertising_data: [{ type: 0x26, value: "0102" }],
      advertising_flags: "06",
      connectable: null,
    });
    assert.deepEqual(
      rssi_history.map((sample) => sample.rssi),
      [-58],
    );
    assert.ok(Number.isInteger(first_seen) && last_seen >= first_seen, `${first_seen} ${last_seen}`);
    assert.equal(await invoke(app, "is_scanning"), true);
    assert.equal((await invoke(app, "get_devices")).find((device) => device.id === kAddress).connected, false);
  });

  it("lists the device with its company and services", async () => {
    const listing = await invoke(app, "get_device_listing", { since: 0 });
    const row = listing.devices.find((device) => device.id === kAddress);
    assert.equal(listing.complete, true);
    assert.deepEqual(
      { companies: row.companies, services: row.services },
      {
        companies: ["Nordic Semiconductor ASA"],
        services: ["Heart Rate", "Battery Service"],
      },
    );
  });

  it("refuses a device it has not listed", async () => {
    assert.deepEqual(await app.invoke("get_device_details", { id: "F0:5A:00:00:00:09" }), {
      err: "Device not found: F0:5A:00:00:00:09",
    });
  });
});

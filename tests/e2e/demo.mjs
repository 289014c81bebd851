// The simulated peripherals of `tessaly-dev --simulated`, as the tests and the benchmarks address them. Their
// identifiers and names come from the demo central's own list (libs/gattlink/src/central/sim/demo_devices.json).

import { readFileSync } from "node:fs";

const kDemoList = new URL("../../libs/gattlink/src/central/sim/demo_devices.json", import.meta.url);
const kDemo = JSON.parse(readFileSync(kDemoList, "utf8"));

/** The Workbench's UUIDs: its services, the UUID both hold (Shared), and its characteristics. */
export const kWorkbenchUuids = {
  Shared: kDemo.Shared,
  Thermo: kDemo.Thermo,
  Channel: kDemo.Channel,
  Climate: kDemo.Climate,
};

export const kHeartRate = kDemo.HeartRate;
export const kHeartRateName = kDemo.HeartRateName;
export const kUart = kDemo.Uart;
export const kUartName = kDemo.UartName;
export const kNameless = kDemo.Nameless;
export const kHidden = kDemo.Hidden;
export const kWorkbench = kDemo.Workbench;
export const kWorkbenchName = kDemo.WorkbenchName;
export const kLock = kDemo.Lock;
export const kLockName = kDemo.LockName;
// What the lock asks to confirm when it is paired.
export const kLockPasskey = kDemo.LockPasskey;
export const kInternational = kDemo.International;
export const kInternationalName = kDemo.InternationalName;
// Benchmark streams (tessaly-dev --sim-streams N): kStream is the first, the others follow its address.
export const kStream = kDemo.Stream;
export const kStreamSequence = kDemo.StreamSequence;

export const kUartService = kDemo.UartService;
// Takes write and write without response; every write comes back as a notification of kUartTx.
export const kUartRx = kDemo.UartRx;
export const kUartTx = kDemo.UartTx;

export const sig = (short) => `0000${short}-0000-1000-8000-00805f9b34fb`;
export const kDeviceInformation = sig("180a");
export const kManufacturerName = sig("2a29");
export const kModelNumber = sig("2a24");
export const kBatteryLevel = sig("2a19");
export const kHeartRateMeasurement = sig("2a37");

export const hex = (text) => Buffer.from(text, "utf8").toString("hex");

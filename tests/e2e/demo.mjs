// The simulated peripherals of `tessaly-dev --simulated`, as the tests address them.

export const kHeartRate = "D0:5A:00:00:00:01";
export const kUart = "D0:5A:00:00:00:02";
export const kNameless = "D0:5A:00:00:00:03";
export const kHidden = "D0:5A:00:00:00:04";
export const kWorkbench = "D0:5A:00:00:00:05";
export const kInternational = "D0:5A:00:00:00:06";

export const kUartService = "5e1a0001-7c3b-4d8e-9f20-a1b2c3d4e5f6";
// Takes write and write without response; every write comes back as a notification of kUartTx.
export const kUartRx = "5e1a0002-7c3b-4d8e-9f20-a1b2c3d4e5f6";
export const kUartTx = "5e1a0003-7c3b-4d8e-9f20-a1b2c3d4e5f6";

export const sig = (short) => `0000${short}-0000-1000-8000-00805f9b34fb`;
export const kDeviceInformation = sig("180a");
export const kManufacturerName = sig("2a29");
export const kModelNumber = sig("2a24");
export const kBatteryLevel = sig("2a19");
export const kHeartRateMeasurement = sig("2a37");

export const hex = (text) => Buffer.from(text, "utf8").toString("hex");

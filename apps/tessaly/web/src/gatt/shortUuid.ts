const kBluetoothBase = /^0000([0-9a-f]{4})-0000-1000-8000-00805f9b34fb$/i;

/**
 * How a row names a UUID: a UUID on the Bluetooth base (one the Bluetooth SIG assigns) by its 16-bit number, "0x"
 * and four upper-case digits; any other text as it is, which the row cuts with an ellipsis where it is too long.
 */
export function shortUuid(uuid: string): string {
  const match = kBluetoothBase.exec(uuid);
  return match?.[1] === undefined ? uuid : `0x${match[1].toUpperCase()}`;
}

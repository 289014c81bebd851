/**
 * The 16-bit form of a full UUID text for narrow windows: "0x" and characters 5 to 8 in upper case.
 * Vendor UUIDs are shortened the same way; any text that is not 36 characters long stays as it is.
 */
export function shortUuid(uuid: string): string {
  return uuid.length === 36 ? `0x${uuid.slice(4, 8).toUpperCase()}` : uuid;
}

import type { UuidNames } from "../records";

export const kUserDescription = "00002901-0000-1000-8000-00805f9b34fb";
export const kPresentationFormat = "00002904-0000-1000-8000-00805f9b34fb";

/**
 * The name shown beside a UUID: the user's own, else the characteristic's User Description text, else the assigned
 * name; undefined when there is none.
 */
export function uuidName(uuid: string, names: UuidNames, userDescription?: string): string | undefined {
  const key = uuid.toLowerCase();
  const own = names.user[key];
  if (own !== undefined && own.trim() !== "") return own;
  if (userDescription !== undefined && userDescription.trim() !== "") return userDescription;
  return names.standard[key];
}

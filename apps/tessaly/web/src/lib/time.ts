// Clock texts in local time on a 24-hour clock.

function two(n: number): string {
  return String(n).padStart(2, "0");
}

/** 14:05:09 */
export function formatTime(timestamp: number): string {
  const d = new Date(timestamp);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** 14:05:09.042 */
export function formatTimeMs(timestamp: number): string {
  const ms = String(new Date(timestamp).getMilliseconds()).padStart(3, "0");
  return `${formatTime(timestamp)}.${ms}`;
}

/** ISO 8601 in local time with the date, milliseconds and the zone's offset: 2025-03-01T14:45:30.042+05:30 */
export function formatIsoLocal(timestamp: number): string {
  const d = new Date(timestamp);
  const offset = -d.getTimezoneOffset();
  const sign = offset < 0 ? "-" : "+";
  const zone = `${sign}${two(Math.floor(Math.abs(offset) / 60))}:${two(Math.abs(offset) % 60)}`;
  const date = `${String(d.getFullYear()).padStart(4, "0")}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
  return `${date}T${formatTimeMs(timestamp)}${zone}`;
}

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

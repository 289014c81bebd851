/** The CSV file name for an export made at `now`, in UTC: modbus-log-2025-03-01T09-15-30.csv */
export function exportFileName(now: Date): string {
  return `modbus-log-${now.toISOString().slice(0, 19).replaceAll(":", "-")}.csv`;
}

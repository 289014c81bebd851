/** The date and time of `now` in UTC as a file name takes it: 2025-03-01T09-15-30 */
function fileTime(now: Date): string {
  return now.toISOString().slice(0, 19).replaceAll(":", "-");
}

/**
 * The CSV file name for an export made at `now`, in UTC: modbus-log-2025-03-01T09-15-30.csv
 *
 * "modbus-log-" is odd for a Bluetooth inspector, and kept on purpose: the name is part of the export format, which
 * stays as every earlier export had it, byte for byte like the CSV inside.
 */
export function exportFileName(now: Date): string {
  return `modbus-log-${fileTime(now)}.csv`;
}

/** The file name of the export with details made at `now`, in UTC: tessaly-log-details-2025-03-01T09-15-30.csv */
export function detailsFileName(now: Date): string {
  return `tessaly-log-details-${fileTime(now)}.csv`;
}

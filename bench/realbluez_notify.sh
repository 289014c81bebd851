#!/usr/bin/env bash
# Notifications per second from a real peripheral through bluetoothd to tessaly-cli, beside bluetoothctl's own
# notify, in the real-BlueZ rig's guest (bench/realbluez_notify.py; docs/real-bluez.md). Prints each rate, the goal,
# PASS or MISSED, and the load of this machine and of the guest.
#   bash bench/realbluez_notify.sh [COUNT]    COUNT notifications for each receiver (default 3000)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build default >/dev/null
echo "host load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
exec /usr/bin/python3 tests/realbluez/rig.py -- /usr/bin/python3 bench/realbluez_notify.py \
  "$PWD/build/apps/tessaly-cli/tessaly-cli" "${1:-3000}"

#!/usr/bin/env bash
# Soak: tessaly-dev --simulated with 200 devices and a subscribed sensor notifying 2,000 times a
# second, for ten minutes. Memory of the application and its web processes stays flat after the
# first minute, no entry is lost or reordered, the page keeps answering clicks.
#   TESSALY_SOAK_SECONDS=90 bench/soak.sh     a short run
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/soak.mjs "$@"

#!/usr/bin/env bash
# tessaly-cli's notify --json into a pipe: 100,000 notifications a second from the simulated heart-rate
# sensor, and as many as it can take; then the plain lines, each notification decoded; every line
# delivered, complete and in order.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/cli_notify.mjs "$@"

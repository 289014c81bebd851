#!/usr/bin/env bash
# Session recording under a flood: notifications of a simulated peripheral recorded to the download
# folder while the page receives them too; entries per second written, complete and in order.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_recording_capacity.mjs "$@"

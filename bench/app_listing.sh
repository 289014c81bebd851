#!/usr/bin/env bash
# The device poll over a crowd of 5,000 advertisers through the whole pipeline (page invoke, back end,
# bridge, JSON parse in the page): get_devices and the incremental get_device_listing, per poll.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_listing.mjs "$@"

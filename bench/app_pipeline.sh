#!/usr/bin/env bash
# Notifications from a simulated peripheral through the forwarder, the event channel, the event
# forwarder and the web view to a listener in the page: events per second, complete and in order.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_pipeline.mjs "$@"

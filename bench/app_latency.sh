#!/usr/bin/env bash
# Produced to painted at 2,000 notifications a second: from a value being made in the simulated peripheral to the
# end of the frame that draws its log line, p99.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_latency.mjs "$@"

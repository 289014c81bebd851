#!/usr/bin/env bash
# Memory (USS and PSS) of `tessaly-dev --simulated` and its WebKit processes after a minute of polling 200
# simulated devices, against the reference window (bench/reference_window.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_memory.mjs "$@"

#!/usr/bin/env bash
# A flood of 5,000 notifications per second: the page keeps rendering (no frame gap over 100 ms) and
# logs every entry in order.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_flood.mjs "$@"

#!/usr/bin/env bash
# Cold start of `tessaly-dev --simulated` to the page's first paint, against the reference window
# (bench/reference_window.cpp) launched the same way in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_startup.mjs "$@"

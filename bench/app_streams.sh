#!/usr/bin/env bash
# Ten simulated devices notifying 2,000 times a second each: the web process's main-thread CPU share and the
# longest gap between frames.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_streams.mjs "$@"

#!/usr/bin/env bash
# A crowd of 20,000 advertisers for a minute: frame gaps, a row click, a sort and a filter each drawn by the next
# frame, and the web process's memory against 200 advertisers.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_crowd.mjs "$@"

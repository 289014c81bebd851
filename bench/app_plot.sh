#!/usr/bin/env bash
# The heart-rate sensor notifying 2,000 times a second with its measurement plotted: the page keeps rendering
# (no frame gap over 100 ms) and the chart keeps taking the points.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/app_plot.mjs "$@"

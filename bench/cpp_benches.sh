#!/usr/bin/env bash
# The C++ microbenchmarks (bench/*.cpp on Google Benchmark), each against its goal.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/cpp_benches.mjs "$@"

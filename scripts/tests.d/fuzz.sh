#!/usr/bin/env bash
# Every fuzz target for a bounded time (15 s each by default; TESSALY_FUZZ_SECONDS changes it).
# Fails on any crash, leak, sanitizer report or time-out; scripts/fuzz runs longer sessions.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${TESSALY_FUZZ_SECONDS:-15}
scripts/fuzz build
failed=()
for target in $(scripts/fuzz list); do
  log=build/fuzz/$target.log
  if TESSALY_FUZZ_BUILT=1 scripts/fuzz "$target" "$seconds" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -m1 -E '^Done [0-9]+ runs' "$log" || echo done)"
  else
    echo "fuzz $target: FAILED (log below; inputs in build/fuzz/crashes/)"
    tail -n 60 "$log"
    failed+=("$target")
  fi
done
((${#failed[@]} == 0)) || { echo "fuzz targets failed: ${failed[*]}"; exit 1; }

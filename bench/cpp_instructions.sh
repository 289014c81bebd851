#!/usr/bin/env bash
# Instructions per notification on the C++ path (bench/notification_path.cpp), as callgrind counts them: every
# instruction of every thread, whatever the machine's load. Two runs with different counts; the difference of their
# totals over the difference of the counts leaves out the start-up and the end. Goal: at most 8,000.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${TESSALY_BUILD_DIR:-build}/bench/notification_path
[[ -x $exe ]] || { echo "cpp_instructions: $exe is not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "cpp_instructions: skipped, valgrind is not installed"; exit 0; }
low=20000
high=100000
goal=8000
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" "$1" 2>&1 >/dev/null |
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p'
}
first=$(instructions $low)
second=$(instructions $high)
per=$(( (second - first) / (high - low) ))
verdict=MISSED
(( per <= goal )) && verdict=PASS
load=$(cut -d' ' -f1 /proc/loadavg)
echo "instructions: $first for $low notifications, $second for $high"
echo "cpp_instructions: $per instructions per notification on the C++ path; goal <= $goal: $verdict   (load average $load on $(nproc) cores; callgrind's count does not depend on it)"

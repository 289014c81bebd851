#!/usr/bin/env bash
# tessaly-dev --twin with a file that cannot be read ends with status 2 and the loader's text, before any window
# opens: a read that fails (/proc/self/mem) used to end it with an uncaught std::ios_base::failure, a FIFO or a
# device is refused without being read.
# usage: dev_twin_test.sh TESSALY_DEV
set -euo pipefail
dev=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkfifo "$work/pipe.json"

expect() {
  local file=$1 reason=$2 status=0 err
  err=$("$dev" --twin "$file" 2>&1 >/dev/null) || status=$?
  [[ $status == 2 ]] || fail "--twin $file ended with $status: $err"
  [[ $err == "tessaly-dev: Cannot read device profile $file: $reason" ]] || fail "--twin $file said: $err"
}
expect /proc/self/mem "Input/output error"
expect "$work/pipe.json" "not a regular file"
expect /dev/zero "not a regular file"
expect "$work/absent.json" "No such file or directory"

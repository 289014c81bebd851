# Sourced by the whole-application benchmarks: a private home and runtime folder, no accessibility
# bus, and an X server of their own for the program under test.
app_bench_run() {
  local scratch
  scratch=$(mktemp -d)
  mkdir -m 700 "$scratch/runtime"
  local status=0
  HOME=$scratch XDG_RUNTIME_DIR=$scratch/runtime NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 "$@" || status=$?
  rm -rf "$scratch"
  return "$status"
}

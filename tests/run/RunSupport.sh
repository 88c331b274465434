# Shared by the scripts/run tests (sourced): a work folder, the run's process ended with the
# signal in $run_stop_signal when the test ends, and fail() showing what scripts/run printed.
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
run=""

finish() {
  if [ -n "$run" ] && kill -0 "$run" 2>/dev/null; then
    kill "-${run_stop_signal:-TERM}" "$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "FAILED: $*" >&2
  echo "--- output of scripts/run" >&2
  cat "$work/out" >&2 || true
  exit 1
}

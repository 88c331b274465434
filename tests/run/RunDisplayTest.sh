#!/usr/bin/env bash
# scripts/run as a new user runs it on a display: an empty home without any settings file, and
# the desktop renderer's window comes up on the demo scene.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  echo "SKIPPED: no display (DISPLAY is not set)"
  exit 77
fi
run_stop_signal=KILL
# shellcheck source=RunSupport.sh
source "$(dirname "$0")/RunSupport.sh"

mkdir "$work/home"
env -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/home" NO_AT_BRIDGE=1 \
  GSETTINGS_BACKEND=memory "$root/scripts/run" > "$work/out" 2>&1 &
run=$!

# The script ends in the program itself (exec), so $run is the program once it has started.
window=""
for _ in $(seq 6000); do
  kill -0 "$run" 2>/dev/null || fail "scripts/run ended before the window came"
  window=$(xwininfo -root -tree 2>/dev/null | grep -F '"demo.ovn - orvanta"' || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window \"demo.ovn - orvanta\" within 10 minutes"
grep -q '^== starting .*orvanta on data/demo/demo.ovn' "$work/out" || fail "scripts/run did not say what it starts"
grep -q '^No display' "$work/out" && fail "scripts/run took the display for none"

kill -TERM "$run"
status=0
wait "$run" || status=$?
run=""
[ "$status" -eq 0 ] || fail "orvanta ended with status $status after SIGTERM"
echo "scripts/run with a display: window $(grep -o '0x[0-9a-f]* "demo.ovn - orvanta"' <<< "$window")"

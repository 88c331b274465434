#!/usr/bin/env bash
# scripts/run without a display: it starts the render server headless on the demo scene, and the
# curl lines it prints capture, play and download the rendered sound as a WAV file.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
run=""

finish() {
  if [ -n "$run" ] && kill -0 "$run" 2>/dev/null; then
    kill -TERM "$run" 2>/dev/null || true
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

# An empty profile but for a free loopback port.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/config/Orvanta"
printf '[settings]\nportno=%s\n' "$port" > "$work/config/Orvanta/OrvantaServer.ini"

env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$root/scripts/run" > "$work/out" 2>&1 &
run=$!

for _ in $(seq 6000); do
  grep -q 'The render server is ready' "$work/out" && break
  kill -0 "$run" 2>/dev/null || fail "scripts/run ended before the server was ready"
  sleep 0.1
done
grep -q 'The render server is ready' "$work/out" || fail "the server was not ready within 10 minutes"
grep -q '^No display' "$work/out" || fail "scripts/run did not say that there is no display"

# The printed lines, run as printed.
sed -n 's/^  \(curl .*\|sleep .*\)$/\1/p' "$work/out" > "$work/lines"
grep -q "/set?capture=1'" "$work/lines" || fail "no capture line"
grep -q "/play'" "$work/lines" || fail "no play line"
grep -q "/download'" "$work/lines" || fail "no download line"
grep -q ":$port/" "$work/lines" || fail "the lines do not use the port of the settings ($port)"
(cd "$work" && bash -e lines > replies) || fail "the printed lines did not run"
[ "$(grep -o "<p>OK" "$work/replies" | wc -l)" -eq 4 ] || fail "not every command answered OK: $(cat "$work/replies")"

wav=$work/orvanta-demo.wav
[ "$(sox --i -c "$wav")" -eq 2 ] || fail "the download is not stereo"
[ "$(sox --i -r "$wav")" -eq 44100 ] || fail "the download is not at 44100 Hz"
seconds=$(sox --i -D "$wav")
python3 -c "import sys; sys.exit(0 if 8.0 < $seconds < 12.5 else 1)" \
  || fail "the download holds $seconds s, not about 10 s"
sox "$wav" -n stat 2> "$work/stat"
rms=$(sed -n 's/^RMS *amplitude: *//p' "$work/stat")
peak=$(sed -n 's/^Maximum amplitude: *//p' "$work/stat")
python3 -c "import sys; sys.exit(0 if 0.005 < $rms and $peak < 1.0 else 1)" \
  || fail "the download is silent or clips (RMS $rms, peak $peak)"

kill -TERM "$run"
status=0
wait "$run" || status=$?
run=""
[ "$status" -eq 0 ] || fail "scripts/run ended with status $status after SIGTERM"
echo "scripts/run headless: $seconds s downloaded, RMS $rms, peak $peak"

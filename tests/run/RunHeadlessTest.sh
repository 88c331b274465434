#!/usr/bin/env bash
# scripts/run as a new user runs it: no display, an empty home without any settings file, so the
# server listens on its default port 8080. It starts the render server headless on the demo
# scene, and the curl lines it prints capture, play and download the rendered sound as a WAV file.
#
# The test runs in a network namespace of its own (unshare -n: as root, or as a user where user
# namespaces are allowed), whose loopback port 8080 nothing else on the machine can hold.
set -euo pipefail
if [ -z "${ORVANTA_RUN_TEST_NETNS:-}" ]; then
  export ORVANTA_RUN_TEST_NETNS=1
  for how in "-n" "-r -n"; do
    # shellcheck disable=SC2086
    if unshare $how true 2>/dev/null; then
      # shellcheck disable=SC2086
      exec unshare $how bash "$0" "$@"
    fi
  done
  echo "SKIPPED: no network namespace of its own (unshare -n is not permitted here)"
  exit 77
fi
# The namespace's loopback starts down (SIOCGIFFLAGS, SIOCSIFFLAGS with IFF_UP where there is no
# ip command).
ip link set lo up 2>/dev/null || python3 -c '
import fcntl, socket, struct
s = socket.socket()
flags = struct.unpack("16sH22x", fcntl.ioctl(s, 0x8913, struct.pack("16sH22x", b"lo", 0)))[1]
fcntl.ioctl(s, 0x8914, struct.pack("16sH22x", b"lo", flags | 1))
'

run_stop_signal=TERM
# shellcheck source=RunSupport.sh
source "$(dirname "$0")/RunSupport.sh"

# A new user's home: empty, no settings file anywhere.
port=8080
mkdir "$work/home"
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/home" \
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
grep -q ":$port/" "$work/lines" || fail "the lines do not use the default port $port"
# Each line run as printed, one after the other; each reply ends with a line end, so that the
# shell's prompt does not land on it.
answered=0
started=$(date +%s.%N)
while IFS= read -r line; do
  reply=$(cd "$work" && bash -e -c "$line" && echo .) || fail "the printed line did not run: $line"
  reply=${reply%.}
  if [ -n "$reply" ]; then
    [ "${reply: -1}" = $'\n' ] || fail "the reply to '$line' does not end with a line end: $reply"
    grep -q "<p>OK" <<< "$reply" || fail "'$line' was not answered OK: $reply"
    answered=$((answered + 1))
  fi
done < "$work/lines"
elapsed=$(python3 -c "import time; print(time.time() - $started)")
[ "$answered" -eq 4 ] || fail "$answered of the 4 commands answered"

wav=$work/orvanta-demo.wav
[ "$(sox --i -c "$wav")" -eq 2 ] || fail "the download is not stereo"
[ "$(sox --i -r "$wav")" -eq 44100 ] || fail "the download is not at 44100 Hz"
# Rendered in real time between the capture's start and end: some seconds of it, and never more
# than the time those lines took (a loaded machine may render less).
seconds=$(sox --i -D "$wav")
python3 -c "import sys; sys.exit(0 if 0 < $seconds <= $elapsed + 1 else 1)" \
  || fail "the download holds $seconds s, the lines took $elapsed s"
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

# What the server leaves in the new home: its settings, written as it ended, and its shell
# registration.
share=$work/home/.local/share
for file in "$work/home/.config/Orvanta/OrvantaServer.ini" "$share/applications/orvantaserver.desktop" \
  "$share/mime/packages/orvantaserver.xml"; do
  [ -f "$file" ] || fail "no $file"
done
grep -q ':application/x-orvantaserver-document:\*\.ovn$' "$share/mime/globs2" \
  || fail "the .ovn type is not in $share/mime/globs2"
echo "scripts/run headless: $seconds s downloaded in $elapsed s, RMS $rms, peak $peak"

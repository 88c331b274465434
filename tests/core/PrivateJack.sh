#!/usr/bin/env bash
# Runs a test that starts JACK servers in IPC and mount namespaces of its own, with a /dev/shm of
# its own: JACK keeps one registry of servers and their shared memory for the whole machine, and
# servers of other test runs beside this one (another build's, another clone's) fail its clients
# now and then. Where namespaces are not permitted, the test runs as it is.
if [ -z "${ORVANTA_PRIVATE_JACK:-}" ] && unshare -i -m true 2> /dev/null; then
  export ORVANTA_PRIVATE_JACK=1
  exec unshare -i -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$0" "$@"' "$@"
fi
exec "$@"

#!/bin/sh
# Start of the program to the first frame of its main screen, logged in, under a virtual X server (software
# rendering): median of 10 starts, and the resident memory of the idle main screen (2 s after its first frame).
# One home for every start: a first start logs in by QR code through the stand-in backend (and, in a build
# configured with runtime archives on the stand-in's port, installs the runtimes); the measured starts then
# find the stored login and go straight to the main screen.
# Usage: main_first_frame_bench.sh <dorvane program> <stand-in program> <key file of the build> <stand-in port>
#        [starts]
set -eu

if [ "${1:-}" != --inside-display ]; then
  exec "$(dirname "$0")/../scripts/with-keyring" \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" --inside-display "$@"
fi
. "$(dirname "$0")/first_frame_lib.sh"
host="$2"
standin="$3"
keys="$4"
port="$5"
starts="${6:-10}"
case "$starts" in ''|*[!0-9]*) starts=10 ;; esac  # scripts/bench may pass other benchmarks' options

[ -r "$keys" ] || { echo "main first frame: $keys is missing: the build has no stand-in keys"; exit 0; }
work=$(mktemp -d)
standin_pid=
trap '[ -z "$standin_pid" ] || kill "$standin_pid" 2>/dev/null; rm -rf "$work"' EXIT

# The stand-in on the build's port (the runtime archives' address names it), serving the runtime archives.
"$(dirname "$0")/../scripts/runtime-archives" "$work/archives" >/dev/null
DORVANE_STANDIN_SMS_KEY="$(sed -n 's/^DORVANE_STANDIN_SMS_KEY=//p' "$keys")" \
  DORVANE_STANDIN_AES_KEY="$(sed -n 's/^DORVANE_STANDIN_AES_KEY=//p' "$keys")" \
  "$standin" --port "$port" --archives "$work/archives" --no-console >"$work/standin.out" 2>"$work/standin.log" &
standin_pid=$!
tries=0
until [ -s "$work/standin.out" ]; do
  tries=$((tries + 1)); [ "$tries" -le 100 ] || { echo "the stand-in did not start"; exit 1; }; sleep 0.1
done
api="http://127.0.0.1:$port/standin"
standin_env="DORVANE_STANDIN_PORT=$port"

# The login, once: the phone confirms the QR code the login screen shows.
home="$work/home"
(
  until curl -sf -X POST -d '{"userPhone":"13800138000"}' "$api/qr/confirm" >/dev/null; do sleep 0.2; done
) &
confirm_pid=$!
start_until_frame "$host" "$home" main-frame "$standin_env"
wait "$confirm_pid"
stop_started

i=0
: >"$work/times.txt"
while [ "$i" -le "$starts" ]; do
  start_until_frame "$host" "$home" main-frame "$standin_env"
  # The first start warms the file caches and the fonts; its figure is not counted.
  [ "$i" -eq 0 ] || echo "$elapsed" >>"$work/times.txt"
  if [ "$i" -eq "$starts" ]; then
    sleep 2
    rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status")
  fi
  stop_started
  i=$((i + 1))
done
echo "main first frame, logged in: median $(median <"$work/times.txt") ms of $starts ($(tr '\n' ' ' <"$work/times.txt"))"
echo "resident memory of the idle main screen: $((rss / 1024)) MiB"

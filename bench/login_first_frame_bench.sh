#!/bin/sh
# Start of the program to the first frame of its login screen, under a virtual X server (software rendering),
# median of 10 starts, with the engine library beside the program and without it. The engine starts beside the
# login check, so its presence may slow the first frame by at most 1.2×; the exit status says whether it did.
# Each start has a fresh home with the runtimes installed, so every start is a first start (nothing stored, login
# screen).
# Usage: login_first_frame_bench.sh <dorvane program> <libborvik_c.so> [starts]
set -eu

if [ "${1:-}" != --inside-display ]; then
  exec "$(dirname "$0")/../scripts/with-keyring" \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" --inside-display "$@"
fi
. "$(dirname "$0")/first_frame_lib.sh"
host="$2"
library="$3"
starts="${4:-10}"
case "$starts" in ''|*[!0-9]*) starts=10 ;; esac  # scripts/bench may pass other benchmarks' options

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program alone in a folder of its own: it finds no engine library beside itself.
mkdir -p "$work/without"
cp "$host" "$work/without/dorvane"

# Milliseconds from the start of the program to its first login frame, from a fresh home with the managed
# runtimes in place (else a build with runtime archives shows the runtime download first).
one_start() {
  rm -rf "$work/home"
  "$(dirname "$0")/../host/e2e/install-test-runtimes" "$work/home"
  start_until_frame "$1" "$work/home" login-frame
  stop_started
  echo "$elapsed"
}

measure() {
  one_start "$1" >/dev/null  # a warm-up start: the file caches, the fonts
  i=0
  while [ "$i" -lt "$starts" ]; do
    one_start "$1"
    i=$((i + 1))
  done
}

with=$(measure "$host" | tee "$work/with.txt" | median)
without=$(measure "$work/without/dorvane" | tee "$work/without.txt" | median)
echo "login first frame, with the engine library:    median ${with} ms of $starts ($(tr '\n' ' ' <"$work/with.txt"))"
echo "login first frame, without the engine library: median ${without} ms of $starts ($(tr '\n' ' ' <"$work/without.txt"))"
ratio=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", a / b }')
echo "ratio: $ratio (limit 1.20)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.2) }'

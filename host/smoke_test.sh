#!/bin/sh
# End-to-end smoke test of the host program: under a virtual X server it must show its window and, on
# SIGTERM, end with exit status 0 (sanitizer reports, such as leaks found at exit, make the status non-zero).
# Usage: smoke_test.sh <path of the dorvane program>
set -eu

if [ "${1:-}" != --inside-display ]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "smoke test: $tool is missing (scripts/setup installs it)"; exit 1; }
  done
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" --inside-display "$1"
fi
host="$2"

fail() {
  echo "smoke test: $*"
  kill -KILL "$pid" 2>/dev/null || true
  exit 1
}
# The process has ended (it stays a zombie until reaped by wait).
ended() {
  state=$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null) || return 0
  [ "$state" = Z ]
}

# A home of its own: the program keeps its preferences, log and engine data under it.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The single-instance socket lives in the runtime folder: one of its own, so parallel tests do not meet.
# No OpenGL under the virtual X server: the context WebEngine shares would load Mesa's driver, whose leaks are
# reported at exit from an unloaded library that no suppression can name (the window draws in software anyway).
mkdir -m 700 "$home/run"
# Managed runtimes already installed: the start-up goes on to the login check instead of downloading them.
"$(dirname "$0")/e2e/install-test-runtimes" "$home"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  XDG_RUNTIME_DIR="$home/run" QT_XCB_GL_INTEGRATION=none QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software "$host" &
pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Dorvane$' | head -n 1) || true
[ -n "$window" ] || fail "no visible window named Dorvane within 30 s"
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
echo "$geometry" | grep -q 'Geometry: 1440x800' || fail "unexpected window geometry"

kill -TERM "$pid"
tries=0
until ended; do
  tries=$((tries + 1))
  [ "$tries" -le 150 ] || fail "still running 15 s after SIGTERM"
  sleep 0.1
done
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
echo "smoke test: window shown, clean exit on SIGTERM"

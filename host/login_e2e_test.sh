#!/bin/sh
# End to end: the real program under a virtual X server against the stand-in backend, driven as a user would
# with xdotool. An SMS login and a QR login each reach the main view; with a minimum client version above the
# running one the blocking update dialog comes up. The program reports what it shows through its
# DORVANE_E2E_REPORT hook.
# Usage: login_e2e_test.sh <dorvane program> <stand-in program> <key file of the build>
# Exit status 77 (skipped) when the build has no SMS signing key for the stand-in (see README).
set -eu

if [ "${1:-}" != --inside-display ]; then
  for tool in xvfb-run xdotool curl dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "login e2e: $tool is missing (scripts/setup installs it)"; exit 1; }
  done
  # The login token goes to the Secret Service: give the program one of its own, unlocked, on a private bus.
  exec "$(dirname "$0")/../scripts/with-keyring" \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" --inside-display "$@"
fi
host="$2"
standin="$3"
keys="$4"

[ -r "$keys" ] || { echo "login e2e: $keys is missing: the build has no stand-in keys"; exit 77; }
# Lines NAME=value, read as text (never run); handed to the stand-in only.
sms_key=$(sed -n 's/^DORVANE_STANDIN_SMS_KEY=//p' "$keys")
aes_key=$(sed -n 's/^DORVANE_STANDIN_AES_KEY=//p' "$keys")
[ -n "$sms_key" ] || { echo "login e2e: the build has no SMS signing key"; exit 77; }

work=$(mktemp -d)
standin_pid=
host_pid=
cleanup() {
  [ -z "$host_pid" ] || kill -KILL "$host_pid" 2>/dev/null || true
  [ -z "$standin_pid" ] || kill -TERM "$standin_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "login e2e: $*"
  [ ! -f "$work/report" ] || { echo "--- report"; cat "$work/report"; }
  [ ! -f "$work/host.log" ] || { echo "--- program log (tail)"; tail -n 40 "$work/host.log"; }
  exit 1
}

# ---- the stand-in, on a free port (its first line of output) -------------------------------------------------
DORVANE_STANDIN_SMS_KEY="$sms_key" DORVANE_STANDIN_AES_KEY="$aes_key" \
  "$standin" --port 0 --no-console >"$work/standin.out" 2>"$work/standin.log" &
standin_pid=$!
tries=0
until [ -s "$work/standin.out" ]; do
  tries=$((tries + 1)); [ "$tries" -le 100 ] || fail "the stand-in did not start"; sleep 0.1
done
port=$(head -n 1 "$work/standin.out")
api="http://127.0.0.1:$port/standin"

# ---- helpers -------------------------------------------------------------------------------------------------
# Waits until the report holds a line matching $1 (a grep pattern), at most $2 seconds.
await() {
  tries=0
  until grep -q "$1" "$work/report" 2>/dev/null; do
    tries=$((tries + 1)); [ "$tries" -le $(($2 * 10)) ] || fail "no '$1' within $2 s"; sleep 0.1
  done
}
# Clicks the centre of a part of the login screen that the program reported.
click() {
  set -- $(grep "^item $1 " "$work/report" | tail -n 1)
  [ "$#" -eq 6 ] || fail "no position reported for $1"
  xdotool mousemove --window "$window" $(($3 + $5 / 2)) $(($4 + $6 / 2)) click 1
  sleep 0.2
}
# Starts the program with a home of its own and waits for the login screen. No OpenGL (see smoke_test.sh).
start_host() {
  rm -f "$work/report"
  home="$work/home-$1"
  mkdir -p "$home"
  # Managed runtimes already installed (scripts printing their versions), so the start-up goes to the login
  # check rather than the runtime bootstrap view.
  "$(dirname "$0")/e2e/install-test-runtimes" "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    TMPDIR="$home" DORVANE_STANDIN_PORT="$port" DORVANE_E2E_REPORT="$work/report" \
    QT_XCB_GL_INTEGRATION=none QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software "$host" >"$work/host.log" 2>&1 &
  host_pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Dorvane$' | head -n 1) || true
  [ -n "$window" ] || fail "no visible window named Dorvane within 60 s"
  await '^home Login' 60
}
# Ends the program as the system would and checks that it ends cleanly.
stop_host() {
  kill -TERM "$host_pid"
  tries=0
  while kill -0 "$host_pid" 2>/dev/null && [ "$(cut -d' ' -f3 "/proc/$host_pid/stat" 2>/dev/null)" != Z ]; do
    tries=$((tries + 1)); [ "$tries" -le 300 ] || fail "still running 30 s after SIGTERM"; sleep 0.1
  done
  status=0
  wait "$host_pid" || status=$?
  host_pid=
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}
# Confirms the newest pending QR code for a phone, as the phone would, once the screen shows one.
confirm_qr() {
  tries=0
  until curl -sf -X POST -d "{\"userPhone\":\"$1\"}" "$api/qr/confirm" >/dev/null; do
    tries=$((tries + 1)); [ "$tries" -le 100 ] || fail "no QR code to confirm"; sleep 0.2
  done
}

# ---- an SMS login --------------------------------------------------------------------------------------------
phone=13800138000
start_host sms
await '^item loginButton ' 30
click phoneInput
xdotool type --delay 30 "$phone"
click sendCodeButton
tries=0
code=
while [ -z "$code" ]; do
  code=$(curl -sf "$api/sms?phone=$phone" | sed -n 's/.*"code":"\([0-9]*\)".*/\1/p' | tail -n 1)
  tries=$((tries + 1)); [ -n "$code" ] || [ "$tries" -le 50 ] || fail "no SMS code was sent"; [ -n "$code" ] || sleep 0.2
done
click codeInput
xdotool type --delay 30 "$code"
click agreementCheck
click loginButton
await '^home Main' 60
stop_host
echo "login e2e: SMS login reached the main view"

# ---- a QR login ----------------------------------------------------------------------------------------------
start_host qr
confirm_qr 13900139000
await '^home Main' 60
stop_host
echo "login e2e: QR login reached the main view"

# ---- a minimum client version above the running one ---------------------------------------------------------
curl -sf -X POST -d '{"minClientVersion":"99.0.0","latestVersion":"99.0.0"}' "$api/config" >/dev/null \
  || fail "the stand-in refused the settings"
start_host force
confirm_qr 13700137000
await '^home Main' 60
await '^force-update-dialog shown' 60
stop_host
echo "login e2e: the blocking update dialog came up"

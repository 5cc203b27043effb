# Shared by the start benchmarks (sourced): start the program with a given home and wait for a line of its
# DORVANE_E2E_REPORT file; the median of a list of numbers. Expects $work (a private folder) to be set.

# Starts "$1" with the home "$2" and waits (60 s at most) for the report line starting with "$3 "; sets $pid and
# $elapsed, the milliseconds from the start to the time that line carries (call it directly, not in "$(…)", so
# that both reach the caller). Extra environment: "$4" (NAME=value ...).
start_until_frame() {
  program="$1"
  home="$2"
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  rm -f "$work/report"
  t0=$(date +%s%3N)
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" DORVANE_E2E_REPORT="$work/report" \
    QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software ${4:-} "$program" >/dev/null 2>&1 &
  pid=$!
  tries=0
  until grep -q "^$3 " "$work/report" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le 6000 ] || { echo "no $3 within 60 s" >&2; kill -KILL "$pid"; exit 1; }
    sleep 0.01
  done
  t1=$(sed -n "s/^$3 //p" "$work/report" | head -n 1)
  elapsed=$((t1 - t0))
}

# Ends the program started by start_until_frame as the system would.
stop_started() {
  kill -TERM "$pid"
  wait "$pid" || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

#!/usr/bin/env bash
# Runs a command on a display of its own (Xvfb) managed by openbox, so that the
# windows get real frames. Exits 77, which ctest reports as skipped, only when
# Xvfb is missing or cannot start; every other failure fails the test.
set -u

if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed: skipped"
  exit 77
fi
command -v openbox >/dev/null || { echo "openbox is not installed" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to ten seconds for process $2 to write file $1; fails at once when
# the process has ended.
wait_for() {
  for _ in $(seq 100); do
    [[ -s "$1" ]] && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
if ! wait_for "$work/display" "$!"; then
  echo "Xvfb did not start: skipped"
  cat "$work/xvfb.log"
  exit 77
fi
export DISPLAY=":$(cat "$work/display")"

openbox --sm-disable --startup "sh -c 'echo up > $work/wm'" 2>"$work/openbox.log" &
pids+=($!)
if ! wait_for "$work/wm" "$!"; then
  echo "openbox did not start on $DISPLAY" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

"$@"

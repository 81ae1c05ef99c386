#!/usr/bin/env bash
# Runs a command RUNS times in a row while every core is kept busy by a loop
# of its own, and fails unless every run passes: the windows' placement must
# not depend on how fast the program answers the window manager.
#   frames-under-load.sh RUNS COMMAND...
# The command's exit status 77 (skipped) on its first run ends the script with
# 77; the output of a failing run is printed.
set -u

runs=$1
shift

busy=()
stop_load() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  wait "${busy[@]}" 2>/dev/null
}
trap stop_load EXIT
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  busy+=($!)
done

passed=0
for run in $(seq "$runs"); do
  output=$("$@" 2>&1)
  status=$?
  if [[ $status -eq 77 && $run -eq 1 ]]; then
    echo "$output"
    exit 77
  fi
  if [[ $status -eq 0 ]]; then
    passed=$((passed + 1))
  else
    echo "run $run of $runs failed (exit $status):"
    echo "$output"
  fi
done
echo "$passed of $runs runs passed with $(nproc) cores kept busy"
[[ $passed -eq $runs ]]

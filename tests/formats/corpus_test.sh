#!/usr/bin/env bash
# The format corpus (tests/data/formats, made by its make.sh): each picture
# converted by quorvin-cli to raw RGBA bytes must equal the pixels of the
# independent decoder stored beside it (NAME.rgba). Each damaged file must be
# refused or converted, the same way with the same bytes, on two runs, and
# with no signal.
# usage: corpus_test.sh QUORVIN_CLI DATA_DIR WORK_DIR
set -uo pipefail
cli=${1:?quorvin-cli} data=${2:?data folder} work=${3:?work folder}
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

count=0
for expected in "$data"/*.rgba; do
  base=${expected%.rgba}
  picture=$(ls "$base".* | grep -v '\.rgba$' | head -n 1)
  name=$(basename "$picture")
  "$cli" -q --any-size -F rgba8888 -t"$work/$name.tex" -o /dev/null -f "$picture" \
    2>"$work/$name.err"
  status=$?
  if [[ $status -ne 0 ]]; then
    fail "$name: exit $status: $(cat "$work/$name.err")"
  elif ! cmp -s "$expected" "$work/$name.tex"; then
    fail "$name: pixels differ from $(basename "$expected") ($(cmp "$expected" "$work/$name.tex" | head -1))"
  fi
  count=$((count + 1))
done
echo "$count pictures compared"

count=0
for damaged in "$data"/damaged/*; do
  name=$(basename "$damaged")
  results=()
  for run in 1 2; do
    "$cli" --any-size -F rgba8888 -t"$work/$name.$run.tex" -o /dev/null -f "$damaged" \
      2>"$work/$name.$run.err"
    status=$?
    if [[ $status -gt 2 ]]; then
      fail "$name: exit $status (signal?): $(cat "$work/$name.$run.err")"
    fi
    results+=("$status $(cat "$work/$name.$run.err") $( [[ -f $work/$name.$run.tex ]] && md5sum <"$work/$name.$run.tex")")
  done
  [[ ${results[0]} == "${results[1]}" ]] || fail "$name: two runs differ: ${results[0]} / ${results[1]}"
  count=$((count + 1))
done
echo "$count damaged files run twice"
[[ $failures -eq 0 ]] || { echo "$failures failures"; exit 1; }
echo "all good"

#!/usr/bin/env bash
# Runs the picture loader's fuzzer for a while, starting from the BMP Suite,
# the damaged pictures of the robustness set and some small icons, in a fresh
# working corpus. Exits non-zero on any finding
# (crash, sanitizer report, leak, timeout or out-of-memory).
# usage: scripts/run-fuzzer.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:?seconds}
cd "$(dirname "$0")/.."

fuzzer=$build/fuzz/fuzz_loader
[[ -x $fuzzer ]] || { echo "no fuzzer at $fuzzer: build with -DQUORVIN_FUZZ=ON" >&2; exit 1; }

work=$build/fuzz-work
rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
find tests/data/bmpsuite -name '*.bmp' -exec cp {} "$work/corpus/" \;
cp tests/data/robustness/*.bmp tests/data/robustness/*.ico tests/data/icons/*.ico "$work/corpus/"
# A 2 x 2 icon of 32 bits per pixel: icon directory, its one entry, the
# bitmap header (twice the height: colour rows and mask rows), four colours
# and the mask.
printf '%b' \
  '\x00\x00\x01\x00\x01\x00' \
  '\x02\x02\x00\x00\x01\x00\x20\x00\x40\x00\x00\x00\x16\x00\x00\x00' \
  '\x28\x00\x00\x00\x02\x00\x00\x00\x04\x00\x00\x00\x01\x00\x20\x00' \
  '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  '\x00\x00\x00\x00\x00\x00\x00\x00' \
  '\xff\x00\x00\xff\x00\xff\x00\xff\x00\x00\xff\xff\xff\xff\xff\xff' \
  '\x00\x00\x00\x00\x00\x00\x00\x00' >"$work/corpus/2x2.ico"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "fuzzing for ${seconds}s, corpus $work/corpus"
status=0
"$fuzzer" "$work/corpus" \
  -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
  -artifact_prefix="$work/findings/" -print_final_stats=1 2>"$work/fuzz.log" || status=$?
tail -n 25 "$work/fuzz.log"
if [[ $status -ne 0 ]] || compgen -G "$work/findings/*" >/dev/null; then
  echo "fuzzer found a problem (exit $status); inputs in $work/findings" >&2
  exit 1
fi
echo "no findings"

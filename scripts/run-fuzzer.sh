#!/usr/bin/env bash
# Runs the fuzzers for a while each, two at a time (one per core), each in a
# fresh working corpus: fuzz_loader (the window's loader: BMP and icons) from
# the BMP Suite, the damaged pictures of the robustness set and some small
# icons; fuzz_tga, fuzz_pnm and fuzz_any (the recognising entry point, every
# format) from the format corpus (tests/data/formats and its damaged files).
# Exits non-zero on any finding (crash, sanitizer report, leak, timeout or
# out-of-memory).
# usage: scripts/run-fuzzer.sh BUILD_DIR SECONDS [FUZZER...]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:?seconds}
shift 2
fuzzers=("$@")
[[ ${#fuzzers[@]} -gt 0 ]] || fuzzers=(fuzz_loader fuzz_tga fuzz_pnm fuzz_any)
cd "$(dirname "$0")/.."

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Fills the corpus folder $1 with the seeds of fuzzer $2.
seed() {
  local corpus=$1 fuzzer=$2
  if [[ $fuzzer == fuzz_loader ]]; then
    find tests/data/bmpsuite -name '*.bmp' -exec cp {} "$corpus/" \;
    cp tests/data/robustness/*.bmp tests/data/robustness/*.ico tests/data/icons/*.ico "$corpus/"
    # A 2 x 2 icon of 32 bits per pixel: icon directory, its one entry, the
    # bitmap header (twice the height: colour rows and mask rows), four
    # colours and the mask.
    printf '%b' \
      '\x00\x00\x01\x00\x01\x00' \
      '\x02\x02\x00\x00\x01\x00\x20\x00\x40\x00\x00\x00\x16\x00\x00\x00' \
      '\x28\x00\x00\x00\x02\x00\x00\x00\x04\x00\x00\x00\x01\x00\x20\x00' \
      '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
      '\x00\x00\x00\x00\x00\x00\x00\x00' \
      '\xff\x00\x00\xff\x00\xff\x00\xff\x00\x00\xff\xff\xff\xff\xff\xff' \
      '\x00\x00\x00\x00\x00\x00\x00\x00' >"$corpus/2x2.ico"
    return
  fi
  local pattern='*'
  [[ $fuzzer == fuzz_tga ]] && pattern='*.tga*'
  [[ $fuzzer == fuzz_pnm ]] && pattern='*.p[bgpa]m*'
  find tests/data/formats -type f -name "$pattern" ! -name '*.rgba' ! -name '*.sh' \
    -exec cp {} "$corpus/" \;
  if [[ $fuzzer == fuzz_any ]]; then
    find tests/data/bmpsuite/g -name '*.bmp' -exec cp {} "$corpus/" \;
    cp tests/data/icons/*.ico "$corpus/"
  fi
}

# Runs fuzzer $1 for $seconds; its log in $build/fuzz-work/$1.
run() {
  local fuzzer=$1 work=$build/fuzz-work/$1
  [[ -x $build/fuzz/$fuzzer ]] || { echo "no fuzzer $build/fuzz/$fuzzer: build with -DQUORVIN_FUZZ=ON" >&2; return 1; }
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  seed "$work/corpus" "$fuzzer"
  local status=0
  "$build/fuzz/$fuzzer" "$work/corpus" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
    -artifact_prefix="$work/findings/" -print_final_stats=1 2>"$work/fuzz.log" || status=$?
  if [[ $status -ne 0 ]] || compgen -G "$work/findings/*" >/dev/null; then
    echo "$fuzzer found a problem (exit $status); inputs in $work/findings" >&2
    return 1
  fi
}

echo "fuzzing ${fuzzers[*]} for ${seconds}s each, two at a time"
status=0
pids=()
for fuzzer in "${fuzzers[@]}"; do
  run "$fuzzer" &
  pids+=($!)
  if [[ ${#pids[@]} -eq 2 ]]; then
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    pids=()
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for fuzzer in "${fuzzers[@]}"; do
  echo "== $fuzzer"
  grep -E "^(#[0-9]+ +DONE|stat::|Done)" "$build/fuzz-work/$fuzzer/fuzz.log" | tail -n 6 || true
  tail -n 3 "$build/fuzz-work/$fuzzer/fuzz.log"
done
[[ $status -eq 0 ]] && echo "no findings"
exit $status

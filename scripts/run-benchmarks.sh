#!/usr/bin/env bash
# Runs every benchmark program of a build, then the whole-command comparison,
# the compile cost of the output, the quantiser beside pngquant and dithering
# beside the undithered run and Pillow.
# usage: scripts/run-benchmarks.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for bench in "$build"/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_counters_tabular=true
done
for script in bench/compare.sh bench/compile-cost.sh bench/quantiser-vs-pngquant.sh bench/dither.sh; do
  if [[ -x $script ]]; then
    echo "== $(basename "$script")"
    "$script" "$build"
  fi
done

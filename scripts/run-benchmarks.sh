#!/usr/bin/env bash
# Runs every benchmark program of a build, then the whole-command comparison.
# usage: scripts/run-benchmarks.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for bench in "$build"/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_counters_tabular=true
done
if [[ -x bench/compare.sh ]]; then
  bench/compare.sh "$build"
fi

#!/usr/bin/env bash
# Side by side in one hyperfine run, for one 1024 x 1024 photograph-like PNG
# (ImageMagick's seeded plasma): quorvin-cli writing the C file against
# ImageMagick's `convert picture.png picture.h`. Target: quorvin-cli at least
# 20 times faster. Then quorvin-cli's peak memory for it, and for a
# 4096 x 4096 PNG with --any-size (target: within 2.5 times the decoded
# picture, 64 MB, plus 16 MB). A missed target is reported, not an error.
# usage: bench/formats-compare.sh BUILD_DIR
# Writes BUILD_DIR/formats-compare/{compare.md,compare.csv} and prints them.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
cli=$build/src/quorvin-cli
convert=/usr/bin/convert # not a stand-in of the same name earlier on PATH
[[ -x $cli ]] || { echo "formats-compare.sh: build the quorvin-cli target" >&2; exit 1; }
work=$build/formats-compare
mkdir -p "$work/out"
cd "$work"
[[ -f photo.png ]] || "$convert" -seed 1 -size 1024x1024 plasma:fractal photo.png
[[ -f photo-4096.png ]] || "$convert" -seed 2 -size 4096x4096 plasma:fractal photo-4096.png

hyperfine --warmup 2 --runs 10 --prepare 'rm -f out/*' \
  --export-markdown compare.md --export-csv compare.csv \
  -n 'quorvin-cli photo.png (C file)' "'$cli' -o out/photo.c photo.png" \
  -n 'convert photo.png photo.h' "'$convert' photo.png out/photo.h"
cat compare.md
ratio=$(awk -F, 'NR == 2 { q = $2 } NR == 3 { c = $2 } END { printf "%.1f", c / q }' compare.csv)
echo "quorvin-cli is ${ratio}x faster than convert (target: 20x)"
awk "BEGIN { exit !($ratio < 20) }" && echo "MISSED: quorvin-cli is less than 20x faster"

for picture in photo.png photo-4096.png; do
  kb=$(/usr/bin/time -f '%M' "$cli" -q -f --any-size -o out/p.c "$picture" 2>&1 >/dev/null | tail -n 1)
  echo "peak memory, quorvin-cli --any-size $picture: $((kb / 1024)) MB"
done
echo "(4096 x 4096 target: $((4096 * 4096 * 4 * 5 / 2 / 1048576 + 16)) MB)"

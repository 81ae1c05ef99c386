#!/usr/bin/env bash
# Side by side in one hyperfine run, for one 1024 x 1024 noise picture with
# alpha: quorvin-cli writing an LVGL 9 image (-s lvgl -F rgb565), the same
# with RLE and with LZ4 compression, and the binary image file, against
# ImageMagick's `convert picture.bmp picture.h` (its C header) on the same
# picture. Every run starts from fresh output files.
#
# usage: bench/lvgl-vs-imagemagick.sh BUILD_DIR
# Writes BUILD_DIR/lvgl-bench/{lvgl.md,lvgl.csv} and prints the table.
# Target: -s lvgl -F rgb565 at least 20x faster than ImageMagick. A missed
# target is reported, not an error.
set -euo pipefail

build=$(cd "${1:?build folder}" && pwd)
cli=$build/src/quorvin-cli
magick=/usr/bin/convert # ImageMagick itself, not a stand-in earlier on PATH
[[ -x $cli ]] || { echo "lvgl-vs-imagemagick.sh: $cli is missing: build the quorvin-cli target" >&2; exit 1; }
for tool in hyperfine "$magick"; do
  command -v "$tool" >/dev/null || { echo "lvgl-vs-imagemagick.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$build/lvgl-bench
mkdir -p "$work/out"
cd "$work"

# 32-bit noise with alpha: every byte random, so the C text has its full length.
[[ -f picture.bmp ]] || "$magick" -size 1024x1024 xc: +noise Random -channel A -fx 'rand()' \
  +channel -depth 8 -define bmp:format=bmp4 picture.bmp

rm -f out/*
hyperfine -N --warmup 3 --min-runs 20 \
  --prepare "sh -c 'rm -f out/*'" \
  --export-markdown lvgl.md --export-csv lvgl.csv \
  -n 'quorvin-cli -s lvgl -F rgb565' "'$cli' -s lvgl -F rgb565 -o out/picture.c picture.bmp" \
  -n 'quorvin-cli -s lvgl -F rgb565 --compress=rle' "'$cli' -s lvgl -F rgb565 --compress=rle -o out/rle.c picture.bmp" \
  -n 'quorvin-cli -s lvgl -F rgb565 --compress=lz4' "'$cli' -s lvgl -F rgb565 --compress=lz4 -o out/lz4.c picture.bmp" \
  -n 'quorvin-cli -s lvgl -F bgra8888 --bin' "'$cli' -s lvgl -F bgra8888 -o out/argb.c --bin=out/argb.bin picture.bmp" \
  -n 'convert picture.bmp picture.h (ImageMagick)' "'$magick' picture.bmp out/picture.h"

echo
cat lvgl.md

# Mean wall-clock seconds, and CPU seconds (user + system: what a loaded
# machine does not stretch), of each command by name.
mean() { awk -F, -v name="$1" '$1 == name { print $2 }' lvgl.csv; }
cpu() { awk -F, -v name="$1" '$1 == name { print $5 + $6 }' lvgl.csv; }
awk -v cli="$(mean 'quorvin-cli -s lvgl -F rgb565')" \
    -v magick="$(mean 'convert picture.bmp picture.h (ImageMagick)')" \
    -v cliCpu="$(cpu 'quorvin-cli -s lvgl -F rgb565')" \
    -v magickCpu="$(cpu 'convert picture.bmp picture.h (ImageMagick)')" 'BEGIN {
  printf "\nImageMagick / quorvin-cli -s lvgl -F rgb565: %.1fx wall clock (target >= 20x) %s; %.1fx CPU time\n", magick / cli, (magick / cli >= 20 ? "met" : "MISSED"), magickCpu / cliCpu
}'

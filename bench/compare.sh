#!/usr/bin/env bash
# Side by side, for one 1024 x 1024 noise picture: quorvin-cli writing the C
# file and the texture file, against xxd -i on the raw RGB bytes, ImageMagick
# writing a C header and cat copying a file as large as the C text. Every run
# starts from fresh output files, which quorvin-cli writes directly (only a
# file that replaces an existing one waits for the disk, so cat followed by
# sync is measured too, as the yardstick of a replacing save). Then the peak
# memory of quorvin-cli.
#
# usage: bench/compare.sh BUILD_DIR
# Writes BUILD_DIR/compare/{compare.md,compare.csv} and prints the table.
# Targets: quorvin-cli at least 10x faster than xxd -i, within 2x of cat,
# peak memory below 32 MB. A missed target is reported, not an error.
set -euo pipefail

build=$(cd "${1:?build folder}" && pwd)
cli=$build/src/quorvin-cli
[[ -x $cli ]] || { echo "compare.sh: $cli is missing: build the quorvin-cli target" >&2; exit 1; }
for tool in hyperfine xxd convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$build/compare
mkdir -p "$work/out"
cd "$work"

# 24-bit noise: every byte random, so the C text has its full length.
[[ -f noise.bmp ]] || convert -size 1024x1024 xc: +noise Random -depth 8 BMP3:noise.bmp
[[ -f noise.rgb ]] || convert noise.bmp -depth 8 rgb:noise.rgb
"$cli" -f -o noise.c noise.bmp # the file cat copies: as large as the C text

rm -f out/*
hyperfine --warmup 3 --min-runs 20 \
  --prepare 'rm -f out/*' \
  --export-markdown compare.md --export-csv compare.csv \
  -n 'quorvin-cli -f -t' "'$cli' -f -o out/noise.c --tex=out/noise.tex noise.bmp" \
  -n 'xxd -i' 'xxd -i noise.rgb > out/noise_xxd.h' \
  -n 'convert (ImageMagick h)' 'convert noise.bmp out/noise_magick.h' \
  -n 'cat' 'cat noise.c > out/noise_cat.c' \
  -n 'cat + sync' 'cat noise.c > out/noise_cat.c && sync out/noise_cat.c'

echo
cat compare.md

"$cli" -f -o out/noise.c --tex=out/noise.tex noise.bmp
peak_kb=$(/usr/bin/time -f %M "$cli" -f -o out/noise.c --tex=out/noise.tex noise.bmp 2>&1 >/dev/null | tail -n 1)
echo
echo "quorvin-cli peak memory (1024x1024, -f -t): ${peak_kb} KB"

# Mean seconds of each command, by name.
mean() { awk -F, -v name="$1" '$1 == name { print $2 }' compare.csv; }
awk -v cli="$(mean 'quorvin-cli -f -t')" -v xxd="$(mean 'xxd -i')" -v cat="$(mean 'cat')" \
    -v catsync="$(mean 'cat + sync')" -v peak="$peak_kb" 'BEGIN {
  printf "xxd -i / quorvin-cli: %.1fx (target >= 10x) %s\n", xxd / cli, (xxd / cli >= 10 ? "met" : "MISSED")
  printf "quorvin-cli / cat:    %.2fx (target <= 2x) %s\n", cli / cat, (cli / cat <= 2 ? "met" : "MISSED")
  printf "quorvin-cli / (cat + sync): %.2fx (for comparison)\n", cli / catsync
  printf "peak memory:          %.1f MB (target < 32 MB) %s\n", peak / 1024, (peak < 32 * 1024 ? "met" : "MISSED")
}'

#!/usr/bin/env bash
# Side by side in one hyperfine run, for one 1024 x 1024 noise picture:
# quorvin-cli writing the C file and the texture file, against xxd -i on the
# same pixels (the raw RGB bytes), ImageMagick writing a C header, and cat
# copying as many bytes as quorvin-cli writes (the C text and the texture).
# Every run starts from fresh output files. Then `quorvin-cli --version`
# against /bin/true, and the peak memory of quorvin-cli.
#
# usage: bench/compare.sh BUILD_DIR
# Writes BUILD_DIR/compare/{compare.md,compare.csv,start.md,start.csv} and
# prints the tables.
# Targets: quorvin-cli at least 12x faster than xxd -i, within 1.5x of cat,
# --version within 2x of /bin/true, peak memory below 24 MB. A missed target
# is reported, not an error.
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
# What cat copies: as many bytes as the C text and the texture together.
"$cli" -f -o noise.c noise.bmp
cat noise.c noise.rgb > noise.both

rm -f out/*
hyperfine --warmup 3 --min-runs 30 \
  --prepare 'rm -f out/*' \
  --export-markdown compare.md --export-csv compare.csv \
  -n 'quorvin-cli -t (C file and texture)' "'$cli' -o out/noise.c --tex=out/noise.tex noise.bmp" \
  -n 'xxd -i on the raw RGB bytes' 'xxd -i noise.rgb > out/noise_xxd.h' \
  -n 'convert (ImageMagick C header)' 'convert noise.bmp out/noise_magick.h' \
  -n 'cat of as many bytes' 'cat noise.both > out/noise_cat'

hyperfine --warmup 20 --min-runs 300 -N \
  --export-markdown start.md --export-csv start.csv \
  -n 'quorvin-cli --version' "'$cli' --version" \
  -n '/bin/true' '/bin/true'

echo
cat compare.md
echo
cat start.md

rm -f out/*
peak_kb=$(/usr/bin/time -f %M "$cli" -o out/noise.c --tex=out/noise.tex noise.bmp 2>&1 >/dev/null | tail -n 1)
echo
echo "quorvin-cli peak memory (1024x1024, -t): ${peak_kb} KB"

# Mean seconds of each command, by name.
mean() { awk -F, -v name="$1" '$1 == name { print $2 }' "$2"; }
awk -v cli="$(mean 'quorvin-cli -t (C file and texture)' compare.csv)" \
    -v xxd="$(mean 'xxd -i on the raw RGB bytes' compare.csv)" \
    -v cat="$(mean 'cat of as many bytes' compare.csv)" \
    -v version="$(mean 'quorvin-cli --version' start.csv)" \
    -v truth="$(mean '/bin/true' start.csv)" -v peak="$peak_kb" 'BEGIN {
  printf "xxd -i / quorvin-cli:       %.1fx (target >= 12x) %s\n", xxd / cli, (xxd / cli >= 12 ? "met" : "MISSED")
  printf "quorvin-cli / cat:          %.2fx (target <= 1.5x) %s\n", cli / cat, (cli / cat <= 1.5 ? "met" : "MISSED")
  printf "--version / /bin/true:      %.2fx (target <= 2x) %s\n", version / truth, (version / truth <= 2 ? "met" : "MISSED")
  printf "peak memory:                %.1f MB (target < 24 MB) %s\n", peak / 1024, (peak < 24 * 1024 ? "met" : "MISSED")
}'

#!/usr/bin/env bash
# Side by side in one hyperfine run, on one 1024 x 1024 photo-like picture
# (soft colour clouds, noise, a disc and a block): quorvin-cli writing rgb565
# undithered and with Floyd-Steinberg, and l1 with Floyd-Steinberg against
# Pillow's Image.convert("1") (Debian's python3-pil, which dithers the same
# way) writing a BMP. Every quorvin-cli run writes the C file and the texture.
#
# usage: bench/dither.sh BUILD_DIR
# Writes BUILD_DIR/dither/{dither.md,dither.csv} and prints the table and the
# two ratios. Targets: rgb565 with fs at most 3x the undithered run; l1 with
# fs faster than Pillow. A missed target is reported, not an error.
set -euo pipefail

build=$(cd "${1:?build folder}" && pwd)
cli=$build/src/quorvin-cli
python=/usr/bin/python3
[[ -x $cli ]] || { echo "dither.sh: $cli is missing: build the quorvin-cli target" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "dither.sh: hyperfine is missing" >&2; exit 1; }
"$python" -c 'import PIL' 2>/dev/null || { echo "dither.sh: python3-pil is missing" >&2; exit 1; }

work=$build/dither
mkdir -p "$work/out"
cd "$work"
[[ -f photo.bmp ]] || /usr/bin/convert -seed 4 -size 1024x1024 plasma:'#406080-#e0c090' \
  -attenuate 0.3 +noise Gaussian -fill '#f8f0e0' -draw 'circle 700,300 700,140' \
  -fill '#202020' -draw 'rectangle 80,600 400,900' BMP3:photo.bmp

hyperfine --warmup 3 --min-runs 20 \
  --prepare 'rm -f out/*' \
  --export-markdown dither.md --export-csv dither.csv \
  -n 'rgb565 undithered' "'$cli' -q -F rgb565 -o out/a.c --tex=out/a.tex photo.bmp" \
  -n 'rgb565 fs' "'$cli' -q -F rgb565 --dither=fs -o out/b.c --tex=out/b.tex photo.bmp" \
  -n 'l1 fs' "'$cli' -q -F l1 --dither=fs -o out/c.c --tex=out/c.tex photo.bmp" \
  -n 'Pillow convert 1' \
  "$python -c 'from PIL import Image; Image.open(\"photo.bmp\").convert(\"1\").save(\"out/pil.bmp\")'"

echo
cat dither.md
mean() { awk -F, -v name="$1" '$1 == name { print $2 }' dither.csv; }
awk -v plain="$(mean 'rgb565 undithered')" -v fs="$(mean 'rgb565 fs')" \
    -v l1="$(mean 'l1 fs')" -v pil="$(mean 'Pillow convert 1')" 'BEGIN {
  printf "\nrgb565 fs / undithered: %.2fx (target: at most 3x)%s\n", fs / plain,
         fs / plain <= 3 ? "" : "  MISSED"
  printf "l1 fs / Pillow convert(\"1\"): %.2fx (target: below 1x)%s\n", l1 / pil,
         l1 < pil ? "" : "  MISSED"
}'

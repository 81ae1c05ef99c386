#!/usr/bin/env bash
# The palette quantiser beside pngquant, on the synthetic photograph
# (1024 x 768: gradients, clouds, textured grass, shaded spheres, buildings
# with hard edges, film grain; tests/support/SyntheticPhoto.h):
#  1. time, side by side in one hyperfine run: quantise_tool reading the
#     picture as BMP with Quorvin's decoder, building a palette of 256 colours,
#     mapping every pixel and writing an 8-bit BMP; pngquant without dithering
#     (--nofs) on a PNG of the same pixels, at its default speed (4) and at
#     --speed 3, writing its PNG. pngquant may use both cores (OpenMP);
#     quantise_tool uses one.
#  2. quality: the PSNR of each result against the picture (sRGB, per
#     channel, all three channels), decoded with Pillow (/usr/bin/python3), for
#     256 and for 16 colours.
#
# usage: bench/quantiser-vs-pngquant.sh BUILD_DIR   (the quantise_tool target built)
# Writes BUILD_DIR/quantiser-vs-pngquant/{times.md,times.csv,psnr.txt}.
# Targets: quantise_tool no slower than pngquant at its default speed, and a
# PSNR no lower than pngquant's minus 0.5 dB. A missed target is reported,
# not an error.
set -euo pipefail

build=$(cd "${1:?build folder}" && pwd)
tool=$build/bench/quantise_tool
[[ -x $tool ]] || { echo "quantiser-vs-pngquant.sh: $tool is missing: build the quantise_tool target" >&2; exit 1; }
for program in hyperfine pngquant /usr/bin/python3; do
  command -v "$program" >/dev/null || { echo "quantiser-vs-pngquant.sh: $program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "quantiser-vs-pngquant.sh: python3-pil is missing" >&2; exit 1; }

work=$build/quantiser-vs-pngquant
mkdir -p "$work/out"
cd "$work"

"$tool" photo photo.bmp
/usr/bin/python3 -c 'from PIL import Image; Image.open("photo.bmp").save("photo.png")'

rm -f out/*
hyperfine --warmup 2 --min-runs 10 \
  --export-markdown times.md --export-csv times.csv \
  -n 'quantise_tool map 256 (BMP in and 8-bit BMP out)' "'$tool' map photo.bmp 256 out/ours256.bmp" \
  -n 'pngquant --nofs 256 (default speed 4)' 'pngquant --nofs --force --output out/pq256.png 256 photo.png' \
  -n 'pngquant --nofs --speed 3 256' 'pngquant --nofs --speed 3 --force --output out/pq256s3.png 256 photo.png'

"$tool" map photo.bmp 16 out/ours16.bmp
pngquant --nofs --force --output out/pq16.png 16 photo.png
pngquant --nofs --speed 3 --force --output out/pq16s3.png 16 photo.png

/usr/bin/python3 - > psnr.txt <<'EOF'
import math
from PIL import Image

original = Image.open("photo.bmp").convert("RGB").tobytes()

def psnr(path):
    picture = Image.open(path)
    colours = len(picture.getcolors(1 << 16) or [])
    mapped = picture.convert("RGB").tobytes()
    squares = sum((a - b) * (a - b) for a, b in zip(original, mapped))
    return 10 * math.log10(255 * 255 / (squares / len(original))), colours

for colours in (256, 16):
    rows = [("quantise_tool", f"out/ours{colours}.bmp"),
            ("pngquant --nofs (speed 4)", f"out/pq{colours}.png"),
            ("pngquant --nofs --speed 3", f"out/pq{colours}s3.png")]
    results = {name: psnr(path) for name, path in rows}
    for name, (value, used) in results.items():
        print(f"{colours:3d} colours  {name:27s} PSNR {value:6.3f} dB  ({used} colours used)")
    ours = results["quantise_tool"][0]
    floor = results["pngquant --nofs (speed 4)"][0] - 0.5
    print(f"{colours:3d} colours  target: PSNR >= {floor:.3f} dB (pngquant speed 4 - 0.5): "
          + ("met" if ours >= floor else "MISSED"))
EOF

echo
cat times.md
echo
cat psnr.txt

# A column of times.csv (2: mean seconds, 5: user seconds) for a command.
field() { awk -F, -v name="$1" -v k="$2" '$1 == name { print $k }' times.csv; }
ours='quantise_tool map 256 (BMP in and 8-bit BMP out)'
pq='pngquant --nofs 256 (default speed 4)'
awk -v ours="$(field "$ours" 2)" -v pq="$(field "$pq" 2)" \
    -v oursUser="$(field "$ours" 5)" -v pqUser="$(field "$pq" 5)" 'BEGIN {
  printf "pngquant (speed 4) / quantise_tool, wall time: %.2fx (target >= 1x) %s\n", pq / ours, (ours <= pq ? "met" : "MISSED")
  printf "pngquant (speed 4) / quantise_tool, user time: %.2fx\n", pqUser / oursUser
}'

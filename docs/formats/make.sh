#!/bin/sh
# Makes the pictures of docs/formats.md: a ramp and a photo-like picture,
# each dithered to l1 in every way, as quorvin-cli's --preview shows them.
# Needs ImageMagick (/usr/bin/convert) and a built quorvin-cli (its path as
# the first argument, else the one on PATH). The PNGs are committed; run this
# again only to change them.
set -eu
cli=${1:-quorvin-cli}
case $cli in /*) ;; */*) cli=$(pwd)/$cli ;; esac
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert
# ramp.bmp: 128 x 32, black to white from left to right.
"$convert" -size 32x128 gradient:white-black -rotate 90 BMP3:"$work/ramp.bmp"
# photo.bmp: 128 x 96, soft colour clouds, a bright disc and a dark block.
"$convert" -seed 4 -size 128x96 plasma:'#406080-#e0c090' -blur 0x1 \
  -fill '#f8f0e0' -draw 'circle 92,38 92,18' -fill '#202020' -draw 'rectangle 10,58 44,88' \
  BMP3:"$work/photo.bmp"
for picture in ramp photo; do
  for dither in none fs atkinson ordered; do
    (cd "$work" && "$cli" -q -f -F l1 --dither=$dither --preview="$here/$picture-$dither.png" \
      -o /dev/null $picture.bmp)
  done
done
# docs/result.png, the README's picture: the photo, and beside it what a 1-bit
# OLED shows of it (SSD1306 pages, Floyd-Steinberg in linear light), and what
# an RGB565 TFT shows, each enlarged 3 times without smoothing.
(cd "$work" && "$cli" -q -f --preset=ssd1306 --dither=fs --preview=oled.png -o /dev/null photo.bmp &&
  "$cli" -q -f -F rgb565 --dither=fs --preview=tft.png -o /dev/null photo.bmp &&
  "$convert" photo.bmp oled.png tft.png -filter point -resize 300% -bordercolor white -border 6 \
    +append "$here/../result.png")

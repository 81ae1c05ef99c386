#!/bin/sh
# Makes the pictures that the README's examples convert (tests/cli/readme_test.cpp).
# Needs ImageMagick (Debian's imagemagick package). The files are committed; run
# this again only to change them.
set -eu
cd "$(dirname "$0")"
convert=/usr/bin/convert
# logo.png: 64 x 64, a disc with soft edges on a transparent ground (RGBA).
"$convert" -size 64x64 xc:none -fill '#e04020' -draw 'circle 32,32 32,4' \
  -fill '#20a0e0' -draw 'rectangle 20,26 44,38' -blur 0x1 PNG32:logo.png
# icon.png: 128 x 64, a grey ramp with a dark frame (for 1-bit panels).
"$convert" -size 64x128 gradient:white-black -rotate 90 -bordercolor black -border 2 \
  -resize '128x64!' -colorspace Gray PNG24:icon.png
# wood.jpg: 256 x 256, stripes and noise.
"$convert" -size 256x256 xc: -seed 7 +noise Random -blur 0x8 -fill '#8a5a2b' -colorize 60 \
  -quality 90 wood.jpg
# photo.jpg: 300 x 200, a colour gradient.
"$convert" -size 300x200 gradient:'#3060c0'-'#f0d080' -quality 90 photo.jpg
# wood.bmp: 64 x 64, for the CMake example.
"$convert" wood.jpg -resize 64x64 BMP3:wood.bmp

#!/usr/bin/env bash
# Makes the format corpus: small pictures of every variant that quorvin-cli
# reads, each with the pixels an independent decoder gives (NAME.rgba: R, G,
# B, A bytes, rows from the top), and damaged files (damaged/) that must be
# refused or decoded the same on every run.
#
# Tools (Debian): /usr/bin/python3 with python3-pil (Pillow), ImageMagick's
# /usr/bin/convert, netpbm, cjpeg and djpeg (libjpeg-turbo-progs), cwebp
# (webp). The .rgba files come from Pillow's decode of each file, except:
# JPEG from djpeg (libjpeg-turbo's own decode; CMYK from Pillow's inks, made
# RGB below), PAM and 16-bit netpbm/PNG grey from the values the script wrote.
# usage: tests/data/formats/make.sh   (rewrites the folder's files)
set -euo pipefail
cd "$(dirname "$0")"
rm -rf ./*.png ./*.jpg ./*.gif ./*.webp ./*.tga ./*.p?m ./*.pam ./*.rgba damaged
mkdir -p damaged
export PYTHONHASHSEED=0
PY=/usr/bin/python3
# ImageMagick without its time-stamped text chunks, so that the files are the
# same on every run: the settings go before the output name.
CONVERT=im
im() { /usr/bin/convert "${@:1:$#-1}" -define png:exclude-chunks=date,time,tEXt,zTXt "${@: -1}"; }

# The source picture: 24 x 16 colours and alpha that every format can hold,
# and a 13 x 7 one for interlacing (passes of odd sizes).
$PY - <<'PY'
from PIL import Image
def make(w, h, name):
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), ((x * 37 + y * 11) % 256, (y * 29 + 7 * x) % 256,
                                 (x * y * 13) % 256, 255 if (x + y) % 5 else (x * 17) % 256))
    im.save(name)
make(24, 16, "src.png")
make(13, 7, "src-odd.png")
PY

# PNG: every colour type and depth, tRNS, interlaced.
$PY - <<'PY'
from PIL import Image
src = Image.open("src.png")
rgb = src.convert("RGB")
src.save("png-rgba8.png")
rgb.save("png-rgb8.png")
src.convert("L").save("png-grey8.png")
src.convert("LA").save("png-greyalpha8.png")
src.convert("1").save("png-grey1.png")
for bits in (1, 2, 4, 8):
    p = rgb.quantize(colors=2 ** bits)
    p.save(f"png-palette{bits}.png", bits=bits)
p = rgb.quantize(colors=16)
p.save("png-palette4-trns.png", bits=4, transparency=3)
rgb.save("png-rgb8-trns.png", transparency=(rgb.getpixel((0, 0))))
src.convert("L").save("png-grey8-trns.png", transparency=src.convert("L").getpixel((1, 1)))
PY
# Grey at 2 and 4 bits, 16-bit channels (each value v * 257, so that
# rounding to 8 bits is exact), interlacing: netpbm and ImageMagick.
$PY -c 'from PIL import Image; Image.open("src.png").convert("L").save("grey.pgm")'
pamdepth 3 grey.pgm | pnmtopng > png-grey2.png
pamdepth 15 grey.pgm | pnmtopng > png-grey4.png
$CONVERT src.png PNG64:png-rgba16.png
$CONVERT src.png -alpha off PNG48:png-rgb16.png
$CONVERT grey.pgm -define png:bit-depth=16 -define png:color-type=0 png-grey16.png
$CONVERT png-greyalpha8.png -define png:bit-depth=16 -define png:color-type=4 png-greyalpha16.png
$CONVERT src-odd.png -interlace PNG png-rgba8-interlaced.png
$CONVERT src-odd.png -alpha off -interlace PNG png-rgb8-interlaced.png
$PY -c 'from PIL import Image; Image.open("src-odd.png").convert("1").save("odd.pbm")'
pnmtopng -interlace odd.pbm > png-grey1-interlaced.png
rm -f odd.pbm
$PY -c 'from PIL import Image; Image.open("src-odd.png").convert("RGB").quantize(colors=16).convert("RGB").save("odd.ppm")'
pnmtopng -interlace odd.ppm > png-palette4-interlaced.png
rm -f odd.ppm grey.pgm

# JPEG: baseline, progressive, grey (cjpeg), CMYK and YCCK (Pillow and
# ImageMagick, Adobe marker), EXIF orientations 2 to 8.
$PY -c 'from PIL import Image; Image.open("src.png").convert("RGB").save("src.ppm")'
cjpeg -quality 90 src.ppm > jpeg-baseline.jpg
cjpeg -quality 85 -progressive src.ppm > jpeg-progressive.jpg
cjpeg -quality 90 -grayscale src.ppm > jpeg-grey.jpg
cjpeg -quality 90 -sample 1x1 -optimize src.ppm > jpeg-444.jpg
$PY - <<'PY'
from PIL import Image
rgb = Image.open("src.ppm")
rgb.convert("CMYK").save("jpeg-cmyk.jpg", quality=90)  # Adobe marker, inverted inks
base = open("jpeg-baseline.jpg", "rb").read()
for o in range(2, 9):
    exif = Image.Exif()
    exif[0x0112] = o
    Image.open("src.ppm").save(f"jpeg-orientation{o}.jpg", quality=90, exif=exif.tobytes())
PY
$CONVERT src.ppm -colorspace CMYK -quality 90 jpeg-ycck.jpg # Adobe marker, YCCK

# GIF: interlaced (Pillow's default) and not, with a transparent colour.
$PY - <<'PY'
from PIL import Image
rgb = Image.open("src.png").convert("RGB")
p = rgb.quantize(colors=64)
p.save("gif-interlaced.gif")
p.save("gif-plain.gif", interlace=False)
p.save("gif-transparent.gif", transparency=5, interlace=False)
Image.open("src-odd.png").convert("RGB").quantize(colors=7).save("gif-odd.gif")
PY

# WebP: lossy, lossless, lossy with alpha (cwebp).
cwebp -quiet -q 80 src.ppm -o webp-lossy.webp
cwebp -quiet -lossless src.png -o webp-lossless.webp
cwebp -quiet -q 80 -alpha_q 100 src.png -o webp-alpha.webp

# TGA: Pillow writes true colour, grey, grey+alpha, colour-mapped, plain and
# RLE, from the bottom or the top; the rest by hand below.
$PY - <<'PY'
from PIL import Image
src = Image.open("src.png")
variants = {"rgb24": src.convert("RGB"), "rgba32": src, "grey8": src.convert("L"),
            "greyalpha16": src.convert("LA"), "mapped8": src.convert("RGB").quantize(colors=200)}
for name, im in variants.items():
    for rle in (False, True):
        for orientation in (-1, 1):
            tail = ("-rle" if rle else "") + ("-top" if orientation == 1 else "")
            im.save(f"tga-{name}{tail}.tga", rle=rle, orientation=orientation)
PY
# By hand: 16-bit true colour and a 16-bit colour map (channels 0 or 31, which
# every widening gives alike), right-to-left rows, RLE packets across rows.
$PY - <<'PY'
import struct
from PIL import Image
w, h = 9, 5
pix = [[((x * 3 + y) % 2 * 31, (x + y) % 3 // 2 * 31, (x * y) % 2 * 31) for x in range(w)]
       for y in range(h)]
def word(c):
    return struct.pack("<H", c[0] << 10 | c[1] << 5 | c[2])
def header(kind, bits, desc, maplen=0, mapbits=0):
    return struct.pack("<BBBHHBHHHHBB", 0, 1 if maplen else 0, kind, 0, maplen, mapbits,
                       0, 0, w, h, bits, desc)
def expect(name, rows):
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            r, g, b = rows[y][x]
            im.putpixel((x, y), (r * 255 // 31, g * 255 // 31, b * 255 // 31, 255))
    open(name, "wb").write(im.tobytes())
# 16-bit true colour, bottom-up, right to left.
body = b"".join(word(pix[y][w - 1 - x]) for y in reversed(range(h)) for x in range(w))
open("tga-rgb16-right.tga", "wb").write(header(2, 16, 0x10) + body)
expect("tga-rgb16-right.rgba", pix)
# 15-bit colour map, 8-bit indices, top-down.
colours = sorted({c for row in pix for c in row})
cmap = b"".join(word(c) for c in colours)
body = bytes(colours.index(pix[y][x]) for y in range(h) for x in range(w))
open("tga-map15.tga", "wb").write(header(1, 8, 0x20, len(colours), 15) + cmap + body)
expect("tga-map15.rgba", pix)
# RLE true colour 16-bit, top-down: one run across the first two rows, then raw packets.
flat = [pix[y][x] for y in range(h) for x in range(w)]
flat[: w + 3] = [(31, 0, 31)] * (w + 3)
rows = [flat[y * w:(y + 1) * w] for y in range(h)]
body = bytes([0x80 | (w + 3 - 1)]) + word((31, 0, 31))
rest = flat[w + 3:]
while rest:
    chunk, rest = rest[:7], rest[7:]
    body += bytes([len(chunk) - 1]) + b"".join(word(c) for c in chunk)
open("tga-rgb16-rle-across.tga", "wb").write(header(10, 16, 0x20) + body)
expect("tga-rgb16-rle-across.rgba", rows)
PY

# PNM: P1 to P6 (netpbm's plain and raw forms), maxval 15 and 1023, PAM with
# and without alpha.
$PY - <<'PY'
from PIL import Image
src = Image.open("src.png")
src.convert("1").save("pnm-p4.pbm")
src.convert("L").save("pnm-p5.pgm")
src.convert("RGB").save("pnm-p6.ppm")
PY
pnmtoplainpnm pnm-p4.pbm > pnm-p1.pbm
pnmtoplainpnm pnm-p5.pgm > pnm-p2.pgm
pnmtoplainpnm pnm-p6.ppm > pnm-p3.ppm
pamdepth 15 pnm-p5.pgm > pnm-p5-max15.pgm
pamdepth 15 pnm-p6.ppm > pnm-p6-max15.ppm
pnmtoplainpnm pnm-p6-max15.ppm > pnm-p3-max15.ppm
pamdepth 1023 pnm-p6.ppm > pnm-p6-max1023.ppm
pamdepth 1023 pnm-p5.pgm > pnm-p5-max1023.pgm
pngtopam -alphapam src.png > pnm-rgba.pam
pamtopam < pnm-p6.ppm > pnm-rgb.pam
pamtopam < pnm-p5.pgm > pnm-grey.pam
$PY -c 'from PIL import Image; Image.open("src.png").convert("LA").save("la.png")'
pngtopam -alphapam la.png > pnm-greyalpha.pam
pamtopam < pnm-p4.pbm > pnm-bw.pam
rm -f la.png

# The expected pixels.
$PY - <<'PY'
import glob, subprocess, io
from PIL import Image, ImageOps

def save(name, im):
    open(name.rsplit(".", 1)[0] + ".rgba", "wb").write(im.convert("RGBA").tobytes())

def netpbm(name):
    """A netpbm file as Pillow-free values: (w, h, depth, maxval, tuples)."""
    data = open(name, "rb").read()
    if data[:2] == b"P7":
        head, _, body = data.partition(b"ENDHDR\n")
        fields = dict(l.split(None, 1) for l in head.decode().splitlines()[1:] if l.strip())
        w, h, d, m = (int(fields[k]) for k in ("WIDTH", "HEIGHT", "DEPTH", "MAXVAL"))
    else:
        tokens = data.split(None, 4)
        w, h, m = int(tokens[1]), int(tokens[2]), int(tokens[3])
        d = 3 if data[:2] in (b"P3", b"P6") else 1
        body = tokens[4] if data[:2] in (b"P5", b"P6") else None
        if body is None:
            vals = [int(v) for v in data.split()[4:]]
            return w, h, d, m, vals
    step = 2 if m > 255 else 1
    vals = [int.from_bytes(body[i:i + step], "big") for i in range(0, w * h * d * step, step)]
    return w, h, d, m, vals

def from_values(w, h, d, m, vals):
    out = bytearray()
    for i in range(w * h):
        s = [(v * 255 + m // 2) // m for v in vals[i * d:(i + 1) * d]]
        if m == 1 and d <= 2:
            s[0] = 255 * (vals[i * d] != 0)
        if d == 1:
            out += bytes([s[0], s[0], s[0], 255])
        elif d == 2:
            out += bytes([s[0], s[0], s[0], s[1]])
        elif d == 3:
            out += bytes(s + [255])
        else:
            out += bytes(s)
    return bytes(out)

for name in sorted(glob.glob("*.png") + glob.glob("*.gif") + glob.glob("*.webp") +
                   glob.glob("*.tga") + glob.glob("pnm-p[1-6]*") ):
    if name.startswith("src"):
        continue
    if name.endswith(".rgba") or glob.glob(name.rsplit(".", 1)[0] + ".rgba"):
        continue
    im = Image.open(name)
    if im.mode in ("I", "I;16", "I;16B"):  # 16-bit grey: v / 257
        im = im.point(lambda v: v / 257).convert("L")
    save(name, im)
for name in sorted(glob.glob("pnm-*.p?m")):
    if "1023" in name:  # Pillow keeps 16-bit grey as 'I': scale the values ourselves
        open(name.rsplit(".", 1)[0] + ".rgba", "wb").write(from_values(*netpbm(name)))
for name in sorted(glob.glob("*.pam")):
    w, h, d, m, vals = netpbm(name)
    data = from_values(w, h, d, m, vals)
    if "bw" in name:  # PAM BLACKANDWHITE: 1 is white
        pass
    open(name.rsplit(".", 1)[0] + ".rgba", "wb").write(data)
for name in sorted(glob.glob("jpeg-*.jpg")):
    im = Image.open(name)
    if im.mode == "CMYK":  # libjpeg's inks (Pillow undoes Adobe's inversion), made RGB
        out = bytearray()
        for c, m, y, k in im.getdata():
            out += bytes([((255 - c) * (255 - k) + 127) // 255, ((255 - m) * (255 - k) + 127) // 255,
                          ((255 - y) * (255 - k) + 127) // 255, 255])
        open(name.rsplit(".", 1)[0] + ".rgba", "wb").write(out)
        continue
    ppm = subprocess.run(["djpeg", "-pnm", name], capture_output=True, check=True).stdout
    ref = Image.open(io.BytesIO(ppm))
    ref.info["exif"] = im.info.get("exif")
    if im.getexif().get(0x0112):
        ref = ref.transpose({2: Image.Transpose.FLIP_LEFT_RIGHT, 3: Image.Transpose.ROTATE_180,
                             4: Image.Transpose.FLIP_TOP_BOTTOM, 5: Image.Transpose.TRANSPOSE,
                             6: Image.Transpose.ROTATE_270, 7: Image.Transpose.TRANSVERSE,
                             8: Image.Transpose.ROTATE_90}[im.getexif()[0x0112]])
    save(name, ref)
PY
rm -f src.ppm

# Damaged and lying files: every picture cut in half, and one of each format
# whose header claims 16384 x 16384 (the sides patched, the data unchanged).
$PY - <<'PY'
import glob, struct, zlib
for name in sorted(glob.glob("*.png") + glob.glob("*.jpg") + glob.glob("*.gif") +
                   glob.glob("*.webp") + glob.glob("*.tga") + glob.glob("*.p?m") +
                   glob.glob("*.pam")):
    if name.startswith("src"):
        continue
    data = open(name, "rb").read()
    open(f"damaged/{name}.half", "wb").write(data[: len(data) // 2])
def patch(name, out, at, value, fmt):
    data = bytearray(open(name, "rb").read())
    struct.pack_into(fmt, data, at, *value)
    open(out, "wb").write(bytes(data[:1024]))
patch("png-rgba8.png", "damaged/claims-16384.png", 16, (16384, 16384), ">II")
data = bytearray(open("damaged/claims-16384.png", "rb").read())  # the header's CRC made right
struct.pack_into(">I", data, 29, zlib.crc32(bytes(data[12:29])))
open("damaged/claims-16384.png", "wb").write(bytes(data))
patch("gif-plain.gif", "damaged/claims-16384.gif", 6, (16384, 16384), "<HH")
patch("tga-rgb24.tga", "damaged/claims-16384.tga", 12, (16384, 16384), "<HH")
patch("tga-rgb24-rle.tga", "damaged/claims-16384-rle.tga", 12, (16384, 16384), "<HH")
data = open("jpeg-baseline.jpg", "rb").read()
sof = data.index(b"\xff\xc0")
patch("jpeg-baseline.jpg", "damaged/claims-16384.jpg", sof + 5, (16384, 16384), ">HH")
data = open("jpeg-progressive.jpg", "rb").read()
sof = data.index(b"\xff\xc2")
patch("jpeg-progressive.jpg", "damaged/claims-16384-progressive.jpg", sof + 5, (16384, 16384), ">HH")
body = open("pnm-p6.ppm", "rb").read().split(b"\n", 3)[3]
open("damaged/claims-16384.ppm", "wb").write((b"P6\n16384 16384\n255\n" + body)[:1024])
data = bytearray(open("webp-lossless.webp", "rb").read())
# VP8L: 14-bit sides minus one after the signature byte at 20.
bits = struct.unpack_from("<I", data, 21)[0]
bits = (bits & ~0xFFFFFFF) | (16383) | (16383 << 14)
struct.pack_into("<I", data, 21, bits)
open("damaged/claims-16384.webp", "wb").write(bytes(data[:1024]))
PY
rm -f src.png src-odd.png
echo "made $(ls *.rgba | wc -l) pictures with their pixels and $(ls damaged | wc -l) damaged files"

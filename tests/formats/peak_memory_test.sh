#!/usr/bin/env bash
# Peak memory of whole quorvin-cli runs (GNU time's maximum resident set):
#  - a 1 KB file of each format claiming 16384 x 16384 (tests/data/formats/
#    damaged/claims-*): below 64 MB, with --any-size;
#  - a 1 MB PNG made of compressed text chunks, alone and inside an icon:
#    below 64 MB;
#  - a real 4096 x 4096 PNG with --any-size: within 2.5 times the decoded
#    picture (64 MB) plus 16 MB.
# usage: peak_memory_test.sh QUORVIN_CLI DATA_DIR WORK_DIR
set -uo pipefail
cli=${1:?quorvin-cli} data=${2:?data folder} work=${3:?work folder}
rm -rf "$work" && mkdir -p "$work"
failures=0

# Runs quorvin-cli on PICTURE with ARGS; fails when its peak passes LIMIT_KB.
peak() {
  local limit=$1 picture=$2
  shift 2
  local kb
  kb=$(/usr/bin/time -f '%M' "$cli" -q -f -o /dev/null "$@" "$picture" 2>&1 >/dev/null | tail -n 1)
  printf '%-40s %8s KB (limit %s KB)\n' "$(basename "$picture")" "$kb" "$limit"
  if ! [[ $kb =~ ^[0-9]+$ ]] || ((kb > limit)); then
    echo "FAIL: $picture: peak $kb KB"
    failures=$((failures + 1))
  fi
}

for claim in "$data"/damaged/claims-*; do
  peak 65536 "$claim" --any-size
done

/usr/bin/python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
text = zlib.compress(b"\0" * (1 << 20), 9)  # 1 MB of text in 1 KB
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
while len(png) < 1 << 20:
    png += chunk(b"zTXt", b"Comment\0\0" + text)
png += chunk(b"IDAT", zlib.compress(b"".join(b"\0" + b"\x80" * 64 for _ in range(16))))
png += chunk(b"IEND", b"")
open(f"{work}/text-chunks.png", "wb").write(png)
icon = struct.pack("<HHHBBBBHHII", 0, 1, 1, 16, 16, 0, 0, 1, 32, len(png), 22) + png
open(f"{work}/text-chunks.ico", "wb").write(icon)
# 4096 x 4096 RGBA, like a photograph: smooth colours with some noise.
import random
random.seed(1)
noise = bytes(random.randrange(8) for _ in range(1 << 16))
rows = []
for y in range(4096):
    row = bytearray(4 * 4096)
    row[0::4] = bytes((x >> 4) & 255 for x in range(4096))
    row[1::4] = bytes([y >> 4 & 255]) * 4096
    row[2::4] = bytes(((x + y) >> 5) & 255 for x in range(4096))
    row[3::4] = b"\xff" * 4096
    n = noise[(y * 97) % 4096:][:4096] if False else noise[y % 16 * 4096:(y % 16 + 1) * 4096]
    row[0::4] = bytes((a + b) & 255 for a, b in zip(row[0::4], n))
    rows.append(b"\1" + bytes(row))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4096, 4096, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
open(f"{work}/photo-4096.png", "wb").write(png)
PY
peak 65536 "$work/text-chunks.png" --any-size
peak 65536 "$work/text-chunks.ico" --any-size
peak $((4096 * 4096 * 4 * 5 / 2 / 1024 + 16384)) "$work/photo-4096.png" --any-size -t"$work/photo.tex"
[[ $failures -eq 0 ]] || exit 1

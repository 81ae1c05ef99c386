#!/usr/bin/env bash
# What syncing new output files costs on the file system at hand: quorvin-cli
# writing new files, against the same run followed by `sync -d` of every
# output and `sync` of their folder (what a sync before naming adds, done
# afterwards by another process). Two workloads, each run in one hyperfine
# run side by side, every run starting from fresh (absent) outputs:
#   - one 1024 x 1024 noise picture, C text and texture (about 17 MB);
#   - a batch of 100 pictures of 64 x 64 (C text and texture each), where
#     the wait for the disk per file weighs most.
#
# usage: bench/fsync-cost.sh BUILD_DIR [WORK_DIR]
# WORK_DIR (default BUILD_DIR/fsync-cost) must be on the file system to be
# measured. Writes WORK_DIR/{one,batch}.md and prints the tables.
set -euo pipefail

build=$(cd "${1:?build folder}" && pwd)
cli=$build/src/quorvin-cli
[[ -x $cli ]] || { echo "fsync-cost.sh: $cli is missing: build the quorvin-cli target" >&2; exit 1; }
for tool in hyperfine /usr/bin/convert sync; do
  command -v "$tool" >/dev/null || { echo "fsync-cost.sh: $tool is missing" >&2; exit 1; }
done

work=${2:-$build/fsync-cost}
mkdir -p "$work/out" "$work/batch"
cd "$work"
df -T . | tail -1

[[ -f noise.bmp ]] || /usr/bin/convert -size 1024x1024 xc: +noise Random -depth 8 BMP3:noise.bmp
[[ -f small.bmp ]] || /usr/bin/convert -size 64x64 xc: +noise Random -depth 8 BMP3:small.bmp
pictures=()
for i in $(seq -w 1 100); do
  ln -f small.bmp "batch/p$i.bmp"
  pictures+=("batch/p$i.bmp")
done

hyperfine --warmup 2 --min-runs 15 \
  --prepare 'rm -f out/*' --export-markdown one.md \
  -n 'one 1024x1024: write' "'$cli' -o out/n.c --tex=out/n.tex noise.bmp" \
  -n 'one 1024x1024: write, sync files and folder' \
  "'$cli' -o out/n.c --tex=out/n.tex noise.bmp && sync -d out/n.c out/n.tex && sync out"

hyperfine --warmup 1 --min-runs 8 \
  --prepare 'rm -f out/*' --export-markdown batch.md \
  -n 'batch of 100 64x64: write' "cd out && '$cli' -t ${pictures[*]/#/../}" \
  -n 'batch of 100 64x64: write, sync files and folder' \
  "cd out && '$cli' -t ${pictures[*]/#/../} && sync -d *.c *.tex && sync ."

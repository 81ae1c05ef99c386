#!/usr/bin/env bash
# What compiling quorvin-cli's output costs, side by side in one run: gcc and
# clang compiling (-c -O2) the C file of one 1024 x 1024 noise picture in each
# style (window, array, string), against xxd -i's output of the same 3 MB of
# RGB bytes; hyperfine times the compiles, /usr/bin/time gives the peak memory
# (largest resident set of the compiler's processes) of each.
#
# usage: bench/compile-cost.sh BUILD_DIR
# Environment: RUNS (default 5) timed runs per compile, after one warm-up run.
# Writes BUILD_DIR/compile-cost/{compile-cost.md,compile-cost.csv,summary.md}
# and prints the summary.
# Then whole builds of a small program with gcc, in the same run: xxd -i's
# output compiled and linked, against the object style (the conversion, then
# the link) and the asm style (the conversion, then assembling and linking).
# Targets: string at least 10x faster than xxd -i's output under gcc and at
# most a third of its peak memory; array no slower than xxd -i's output (under
# either compiler); the object build at most 1/100 of the xxd -i build's time
# and 1/20 of its peak memory, the asm build at most 1/50 of its time. A
# missed target is reported, not an error.
set -euo pipefail

build=$(cd "${1:?build folder}" && pwd)
runs=${RUNS:-5}
cli=$build/src/quorvin-cli
[[ -x $cli ]] || { echo "compile-cost.sh: $cli is missing: build the quorvin-cli target" >&2; exit 1; }
for tool in hyperfine xxd convert gcc clang /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compile-cost.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$build/compile-cost
mkdir -p "$work/obj"
cd "$work"

# 24-bit noise: every byte random, so every byte is written out in full.
[[ -f noise.bmp ]] || convert -size 1024x1024 xc: +noise Random -depth 8 BMP3:noise.bmp
[[ -f noise.rgb ]] || convert noise.bmp -depth 8 rgb:noise.rgb

styles=(window array string)
for style in "${styles[@]}"; do
  "$cli" -q -f -s "$style" -n noise -o "noise_$style.c" noise.bmp
done
xxd -i noise.rgb >noise_xxd.c
# The program built around the pixels: it reads one byte of them.
echo 'extern const unsigned char DATA[]; int main(void) { return DATA[0]; }' >main.c
gcc -c -O2 -DDATA=noise_rgb -o obj/main-xxd.o main.c
gcc -c -O2 -DDATA=noise -o obj/main.o main.c
inputs=("${styles[@]}" xxd)
label() { [[ $1 == xxd ]] && echo 'xxd -i' || echo "$1"; }

commands=()
for compiler in gcc clang; do
  for input in "${inputs[@]}"; do
    commands+=(-n "$compiler $(label "$input")" "$compiler -c -O2 -o obj/$input-$compiler.o noise_$input.c")
  done
done
builds=(xxd object asm)
build_command() {
  case $1 in
  xxd) echo "gcc -O2 -o obj/prog-xxd obj/main-xxd.o noise_xxd.c" ;;
  # As in a clean build, the conversion writes new files (replacing one
  # would first wait for the new content to reach the disk).
  object) echo "rm -f obj/noise.o && $cli -q -s object -n noise -o obj/noise.o noise.bmp && gcc -o obj/prog-object obj/main.o obj/noise.o" ;;
  asm) echo "rm -f obj/noise.s obj/noise.tex && $cli -q -s asm -n noise -o obj/noise.s --tex=obj/noise.tex noise.bmp && gcc -o obj/prog-asm obj/main.o obj/noise.s" ;;
  esac
}
for build in "${builds[@]}"; do
  commands+=(-n "build $build" "$(build_command "$build")")
done
hyperfine --warmup 1 --runs "$runs" \
  --export-markdown compile-cost.md --export-csv compile-cost.csv "${commands[@]}"

# Peak memory in KB, by compiler and input.
declare -A peak
for compiler in gcc clang; do
  for input in "${inputs[@]}"; do
    peak[$compiler $input]=$(/usr/bin/time -f %M "$compiler" -c -O2 -o "obj/$input-$compiler.o" \
      "noise_$input.c" 2>&1 >/dev/null | tail -n 1)
  done
done

for build in "${builds[@]}"; do
  peak[build $build]=$(/usr/bin/time -f %M sh -c "$(build_command "$build")" 2>&1 >/dev/null | tail -n 1)
done

# Seconds of a command, by name: the median of the wall-clock times, and the
# mean processor time (user + system), which a busy machine disturbs less.
wall() { awk -F, -v name="$1" '$1 == name { print $4 }' compile-cost.csv; }
cpu() { awk -F, -v name="$1" '$1 == name { print $5 + $6 }' compile-cost.csv; }

{
  echo "$(gcc --version | head -n 1); $(clang --version | head -n 1); -c -O2, $runs runs each;"
  echo "time: median wall clock (processor time, user + system); peak: largest resident set"
  echo
  echo "| C file | bytes | gcc time | gcc peak memory | clang time | clang peak memory |"
  echo "|:---|---:|---:|---:|---:|---:|"
  for input in "${inputs[@]}"; do
    printf '| %s | %s |' "$(label "$input")" "$(stat -c %s "noise_$input.c")"
    for compiler in gcc clang; do
      name="$compiler $(label "$input")"
      awk -v s="$(wall "$name")" -v c="$(cpu "$name")" -v kb="${peak[$compiler $input]}" \
        'BEGIN { printf " %.2f s (%.2f s) | %.0f MB |", s, c, kb / 1024 }'
    done
    echo
  done
  echo
  for compiler in gcc clang; do
    awk -v c="$compiler" -v gcc=$([[ $compiler == gcc ]] && echo 1 || echo 0) \
        -v xxd="$(wall "$compiler xxd -i")" -v str="$(wall "$compiler string")" \
        -v arr="$(wall "$compiler array")" -v xcpu="$(cpu "$compiler xxd -i")" \
        -v scpu="$(cpu "$compiler string")" -v acpu="$(cpu "$compiler array")" \
        -v xpeak="${peak[$compiler xxd]}" -v speak="${peak[$compiler string]}" 'BEGIN {
      t = gcc ? " (target >= 10x: " (xxd / str >= 10 ? "met" : "MISSED") ")" : ""
      m = gcc ? " (target >= 3x: " (xpeak / speak >= 3 ? "met" : "MISSED") ")" : ""
      a = " (target <= 1: " (arr <= xxd ? "met" : "MISSED") ")"
      printf "- %s: string %.1fx faster than xxd -i%s, by processor time %.1fx; %.1fx less peak memory%s\n", \
        c, xxd / str, t, xcpu / scpu, xpeak / speak, m
      printf "- %s: array / xxd -i time %.2f%s, by processor time %.2f\n", c, arr / xxd, a, acpu / xcpu
    }'
  done
  echo
  echo "| program built with gcc (default linker) | time | peak memory |"
  echo "|:---|---:|---:|"
  for build in "${builds[@]}"; do
    awk -v what="$build" -v s="$(wall "build $build")" -v c="$(cpu "build $build")" \
        -v kb="${peak[build $build]}" 'BEGIN {
      label = what == "xxd" ? "xxd -i output, compiled (-O2) and linked" : \
              what == "object" ? "-s object: converted, linked" : "-s asm: converted, assembled, linked"
      printf "| %s | %.3f s (%.3f s) | %.1f MB |\n", label, s, c, kb / 1024 }'
  done
  echo
  awk -v xxd="$(wall "build xxd")" -v obj="$(wall "build object")" -v asm="$(wall "build asm")" \
      -v xcpu="$(cpu "build xxd")" -v ocpu="$(cpu "build object")" -v acpu="$(cpu "build asm")" \
      -v xpeak="${peak[build xxd]}" -v opeak="${peak[build object]}" -v apeak="${peak[build asm]}" 'BEGIN {
    printf "- object build: %.0fx faster than the xxd -i build (target >= 100x: %s), by processor time %.0fx; %.0fx less peak memory (target >= 20x: %s)\n", \
      xxd / obj, (xxd / obj >= 100 ? "met" : "MISSED"), xcpu / ocpu, xpeak / opeak, (xpeak / opeak >= 20 ? "met" : "MISSED")
    printf "- asm build: %.0fx faster than the xxd -i build (target >= 50x: %s), by processor time %.0fx; %.0fx less peak memory\n", \
      xxd / asm, (xxd / asm >= 50 ? "met" : "MISSED"), xcpu / acpu, xpeak / apeak
  }'
} >summary.md

echo
cat summary.md

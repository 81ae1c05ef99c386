#!/bin/bash
# quorvin_add_texture(... STYLE object) writes the object for the machine
# CMake builds for: a project without languages, configured for each
# CMAKE_SYSTEM_NAME and CMAKE_SYSTEM_PROCESSOR of the table, gives the
# --target of the table; a processor the object writer lacks stops the
# configuration with a message that names STYLE asm.
# usage: object_target_test.sh BUILD WORK   (BUILD: Quorvin's build tree)
set -euo pipefail

build=$(realpath "$1")
work=$2
cmake=${CMAKE:-cmake}
here=$(dirname "$(realpath "$0")")
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(TargetCheck LANGUAGES NONE)
find_package(Quorvin REQUIRED)
add_custom_target(viewer)
quorvin_add_texture(TARGET viewer PICTURE ${PICTURE} NAME wood STYLE object)
CMAKE

failures=0
#     system  processor   --target
rows=("Linux   x86_64      x86_64"
      "Windows AMD64       x86_64"
      "Linux   i686        i386"
      "Linux   aarch64     aarch64"
      "Darwin  arm64       aarch64"
      "Linux   armv7l      arm"
      "Generic cortex-m4   arm-none-eabi"
      "Generic arm         arm-none-eabi"
      "Linux   riscv64     riscv64"
      "Linux   riscv32     riscv32"
      "Generic riscv32     riscv32-none-elf"
      "Linux   mips        -")
for row in "${rows[@]}"; do
    read -r system processor target <<<"$row"
    rm -rf "$work/build"
    status=0
    "$cmake" -S "$work" -B "$work/build" -G Ninja -DCMAKE_SYSTEM_NAME="$system" \
        -DCMAKE_SYSTEM_PROCESSOR="$processor" -DQuorvin_DIR="$build" \
        -DPICTURE="$here/../data/install/gradient.bmp" >"$work/log" 2>&1 || status=$?
    if [[ $target == - ]]; then
        [[ $status != 0 ]] && grep -q "not for \"$processor\": use STYLE asm" "$work/log" ||
            { echo "FAIL: $system $processor: configured, or without the hint" >&2; failures=$((failures + 1)); }
        continue
    fi
    got=$(grep -o -- '--target=[a-z0-9_-]*' "$work/build/build.ninja" 2>/dev/null | head -n 1 || true)
    [[ $status == 0 && $got == "--target=$target" ]] ||
        { echo "FAIL: $system $processor: '$got', expected --target=$target" >&2; cat "$work/log" >&2; failures=$((failures + 1)); }
done
[[ $failures == 0 ]] || exit 1
echo "PASS"

#!/bin/bash
# The object (-s object) and assembler (-s asm) styles as linkers take them: a
# small C program and a small C++ program that include the header and write
# the array's bytes to a file are built against the object or assembler file,
# run (natively, or under qemu-user with the cross toolchain's libraries) and
# their output compared with the texture quorvin-cli wrote beside it. Every
# compile and link must be silent (no warning: empty standard error, and
# --fatal-warnings). readelf checks each object: class, byte order, machine,
# flags, the data section's flags and alignment, the symbol's type, binding
# and size, the stack note.
#
# usage: link_test.sh GROUP WORK
#   host   gcc and clang with ld.bfd, gold and lld, C and C++
#   cross  Debian's cross compilers (aarch64, armhf, i686, riscv64), a
#          Cortex-M4 hard-float image (arm-none-eabi, link only), riscv32
#          with clang and ld.lld and with ld.bfd (link only)
#   asm    the assembler file with gcc and clang, and the aarch64 cross gcc
# QUORVIN_CLI names quorvin-cli. WORK is emptied first and left for a look.
set -euo pipefail

group=$1
work=$2
cli=${QUORVIN_CLI:?QUORVIN_CLI names quorvin-cli}
here=$(dirname "$(realpath "$0")")
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The host's objects are written without --target, and i686 programs run
# natively: the expectations are those of an x86_64 machine.
[[ $(uname -m) == x86_64 ]] || { echo "SKIP: the link tests run on x86_64 machines"; exit 77; }

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Runs a command that must succeed without a word on standard error.
silent() {
    local err
    if ! err=$("$@" 2>&1 >/dev/null); then
        fail "$* failed: $err"
        return 1
    fi
    [[ -z $err ]] || { fail "$* warned: $err"; return 1; }
}

# A 24 x 16 picture of noise (rows of 72 bytes in rgb888): made by the test's
# own generator, written as a 24-bit BMP.
/usr/bin/python3 - <<'PY'
import random, struct
random.seed(19)
w, h = 24, 16
row = (w * 3 + 3) & ~3
pixels = bytes(random.randrange(256) for _ in range(row * h))
head = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open('wood.bmp', 'wb').write(head + info + pixels)
PY

convert() { # STYLE OUTPUT [more options]: the header and the texture beside it
    local style=$1 out=$2
    shift 2
    "$cli" -q -f -s "$style" -n wood -H"${out%.*}.h" -t"${out%.*}.tex" -o "$out" "$@" wood.bmp ||
        fail "quorvin-cli -s $style $* failed"
}

# The C program and the C++ program: write wood's bytes to argv[1].
cat >main.c <<'C'
#include "wood.h"
#include <stdio.h>
int main(int argc, char** argv) {
    FILE* out = argc == 2 ? fopen(argv[1], "wb") : NULL;
    if (!out || fwrite(wood, 1, wood_SIZE, out) != wood_SIZE)
        return 1;
    return fclose(out) != 0 || wood_STRIDE * wood_HEIGHT != wood_SIZE;
}
C
cat >main.cpp <<'CPP'
#include "wood.h"
#include <cstdio>
static_assert(wood_STRIDE * wood_HEIGHT == wood_SIZE, "rows");
int main(int argc, char** argv) {
    std::FILE* out = argc == 2 ? std::fopen(argv[1], "wb") : nullptr;
    if (!out || std::fwrite(wood, 1, wood_SIZE, out) != wood_SIZE)
        return 1;
    return std::fclose(out) != 0;
}
CPP

# check_object FILE CLASS MACHINE FLAGS ALIGN NOTE: what readelf shows of it.
check_object() {
    local file=$1 class=$2 machine=$3 flags=$4 align=$5 note=$6 size
    size=$(stat -c %s "${file%.*}.tex")
    local header sections symbols
    header=$(readelf -h "$file") sections=$(readelf -S -W "$file") symbols=$(readelf -s -W "$file")
    grep -q "Class: *$class\$" <<<"$header" || fail "$file: not $class"
    grep -q "Data: *2's complement, little endian" <<<"$header" || fail "$file: not little-endian"
    grep -q "Type: *REL " <<<"$header" || fail "$file: not relocatable"
    grep -q "Machine: *$machine\$" <<<"$header" || fail "$file: machine is not $machine"
    grep -q "Flags: *$flags\$" <<<"$header" || fail "$file: flags: $(grep Flags <<<"$header")"
    # [Nr] Name Type Address Off Size ES Flg Lk Inf Al: only A, aligned as asked.
    grep -qE "\.rodata\.wood +PROGBITS +[0-9a-f]+ [0-9a-f]+ 0*$(printf %x "$size") 00 +A +0 +0 +$align\$" \
        <<<"$sections" ||
        fail "$file: .rodata.wood is not PROGBITS, flags A, align $align, $size bytes: $sections"
    if [[ $note == yes ]]; then
        grep -qE '\.note\.GNU-stack +PROGBITS +[0-9a-f]+ [0-9a-f]+ 0+ ' <<<"$sections" ||
            fail "$file: no empty .note.GNU-stack: $sections"
    else
        ! grep -q GNU-stack <<<"$sections" || fail "$file: a stack note on bare metal"
    fi
    grep -qE "^ +[0-9]+: 0+ +$size OBJECT +GLOBAL DEFAULT +[0-9]+ wood\$" <<<"$symbols" ||
        fail "$file: no global object symbol wood of $size bytes: $symbols"
}

# run_program EXE [LAUNCHER...]: runs it, compares its bytes with the texture.
run_program() {
    local exe=$1 texture=$2
    shift 2
    rm -f out.bin
    "$@" "./$exe" out.bin || { fail "$exe did not run"; return; }
    cmp -s out.bin "$texture" || fail "$exe: the bytes differ from $texture"
}

# build_and_run NAME OBJECT CC CXX [LAUNCHER...] -- [FLAGS...]
build_and_run() {
    local name=$1 object=$2 cc=$3 cxx=$4
    shift 4
    local launcher=()
    while [[ $1 != -- ]]; do launcher+=("$1"); shift; done
    shift
    local dir
    dir=$(dirname "$object")
    silent "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -I"$dir" "$@" -Wl,--fatal-warnings \
        -o "$name-c" main.c "$object" && run_program "$name-c" "${object%.*}.tex" "${launcher[@]}"
    silent "$cxx" -std=c++17 -Wall -Wextra -pedantic -Werror -I"$dir" "$@" -Wl,--fatal-warnings \
        -o "$name-cxx" main.cpp "$object" && run_program "$name-cxx" "${object%.*}.tex" "${launcher[@]}"
}

# The data of a linked program lies in a section neither writable nor executable.
check_linked() {
    local exe=$1 ndx flags
    ndx=$(readelf -s -W "$exe" | awk '$8 == "wood" { print $7; exit }')
    # "[Nr] Name Type Address Off Size ES Flg ..." as "Nr Name Type ...".
    flags=$(readelf -S -W "$exe" | sed -E 's/^ *\[ *([0-9]+)\]/\1/' |
        awk -v n="$ndx" '$1 == n && $3 == "PROGBITS" { print $8 }')
    [[ $flags == *A* && $flags != *[WX]* ]] ||
        fail "$exe: wood ($ndx) is not in a read-only, not executable section: '$flags'"
}

case $group in
host)
    mkdir -p x86_64
    convert object x86_64/wood.o
    check_object x86_64/wood.o ELF64 "Advanced Micro Devices X86-64" 0x0 16 yes
    mkdir -p aligned
    convert object aligned/wood.o -F rgba8888 --align=64
    check_object aligned/wood.o ELF64 "Advanced Micro Devices X86-64" 0x0 64 yes
    for compiler in gcc:g++ clang:clang++; do
        for linker in bfd gold lld; do
            build_and_run "${compiler%%:*}-$linker" x86_64/wood.o "${compiler%%:*}" "${compiler##*:}" \
                -- -fuse-ld=$linker
        done
    done
    check_linked gcc-bfd-c
    check_linked clang-lld-cxx
    build_and_run aligned aligned/wood.o gcc g++ --
    # A section of its own: --gc-sections drops pixels that nothing uses.
    echo 'int main(void) { return 0; }' >unused.c
    silent gcc -Wl,--gc-sections -Wl,--fatal-warnings -o unused unused.c x86_64/wood.o &&
        ! nm unused | grep -qw wood || fail "--gc-sections kept the unused pixels"
    # The same program, built against the C array, holds the same bytes.
    mkdir -p array
    convert array array/wood.c
    silent gcc -Iarray -o array-c main.c array/wood.c && run_program array-c x86_64/wood.tex
    ;;
cross)
    #        target   class machine                               flags
    targets=("i386    ELF32 Intel 80386                           0x0"
             "aarch64 ELF64 AArch64                               0x0"
             "arm     ELF32 ARM                                   0x5000000, Version5 EABI"
             "riscv64 ELF64 RISC-V                                0x4, double-float ABI")
    for row in "${targets[@]}"; do
        read -r target class rest <<<"$row"
        machine=$(sed -E 's/ +0x.*//' <<<"$rest")
        flags=$(grep -oE '0x.*' <<<"$rest")
        mkdir -p "$target"
        convert object "$target/wood.o" --target="$target"
        check_object "$target/wood.o" "$class" "$machine" "$flags" 16 yes
    done
    build_and_run i686 i386/wood.o i686-linux-gnu-gcc i686-linux-gnu-g++ --
    build_and_run aarch64 aarch64/wood.o aarch64-linux-gnu-gcc aarch64-linux-gnu-g++ \
        qemu-aarch64 -L /usr/aarch64-linux-gnu --
    build_and_run armhf arm/wood.o arm-linux-gnueabihf-gcc arm-linux-gnueabihf-g++ \
        qemu-arm -L /usr/arm-linux-gnueabihf --
    build_and_run riscv64 riscv64/wood.o riscv64-linux-gnu-gcc riscv64-linux-gnu-g++ \
        qemu-riscv64 -L /usr/riscv64-linux-gnu --
    check_linked armhf-c

    # Bare metal: no stack note, which would make ld.bfd warn of the
    # toolchain's own start files.
    mkdir -p m4 rv32 rv32-bare
    convert object m4/wood.o --target=arm-none-eabi
    check_object m4/wood.o ELF32 ARM "0x5000000, Version5 EABI" 16 no
    cat >m4.c <<'C'
#include "wood.h"
volatile unsigned sum;
int main(void) {
    for (unsigned i = 0; i < wood_SIZE; ++i)
        sum += wood[i];
    return 0;
}
C
    silent arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16 \
        --specs=nosys.specs -Wall -Werror -Im4 -Wl,--fatal-warnings -o m4.elf m4.c m4/wood.o &&
        check_linked m4.elf
    readelf -h m4.elf | grep -q "hard-float ABI" || fail "m4.elf is not a hard-float image"

    # riscv32: no Debian toolchain; clang compiles, ld.lld and ld.bfd link.
    convert object rv32/wood.o --target=riscv32
    check_object rv32/wood.o ELF32 RISC-V "0x0" 16 yes
    convert object rv32-bare/wood.o --target=riscv32-none-elf
    check_object rv32-bare/wood.o ELF32 RISC-V "0x0" 16 no
    cat >start.c <<'C'
#include "wood.h"
unsigned sum;
void _start(void) {
    for (unsigned i = 0; i < wood_SIZE; ++i)
        sum += wood[i];
    for (;;) {
    }
}
C
    silent clang --target=riscv32-unknown-elf -march=rv32imac -mabi=ilp32 -Irv32 -c start.c -o start32.o
    for object in rv32/wood.o rv32-bare/wood.o; do
        silent ld.lld --fatal-warnings -o rv32-lld.elf start32.o "$object" && check_linked rv32-lld.elf
        silent riscv64-linux-gnu-ld -m elf32lriscv --fatal-warnings -o rv32-bfd.elf start32.o "$object" &&
            check_linked rv32-bfd.elf
    done
    ;;
asm)
    mkdir -p asm
    convert asm asm/wood.s
    grep -q '\.incbin "asm/wood.tex", 0, 1152' asm/wood.s || fail "asm/wood.s reads no asm/wood.tex"
    for compiler in gcc:g++ clang:clang++; do
        cc=${compiler%%:*}
        silent "$cc" -c asm/wood.s -o "asm/$cc.o" || continue
        cp asm/wood.tex "asm/$cc.tex"
        check_object "asm/$cc.o" ELF64 "Advanced Micro Devices X86-64" 0x0 16 yes
        build_and_run "asm-$cc" "asm/$cc.o" "$cc" "${compiler##*:}" --
    done
    # One cross assembler, and -I instead of the path as written.
    mkdir -p elsewhere && cp asm/wood.tex elsewhere/
    sed 's#"asm/wood.tex"#"wood.tex"#' asm/wood.s >elsewhere/wood.s
    silent aarch64-linux-gnu-gcc -c -Ielsewhere elsewhere/wood.s -o asm/aarch64.o &&
        cp asm/wood.tex asm/aarch64.tex &&
        check_object asm/aarch64.o ELF64 AArch64 0x0 16 yes &&
        build_and_run asm-aarch64 asm/aarch64.o aarch64-linux-gnu-gcc aarch64-linux-gnu-g++ \
            qemu-aarch64 -L /usr/aarch64-linux-gnu --
    # A texture shorter than the assembler file says is an error, not a
    # silently shorter array.
    head -c 100 asm/wood.tex >short.tex
    sed 's#"asm/wood.tex"#"short.tex"#' asm/wood.s >short.s
    ! gcc -c short.s -o short.o 2>/dev/null || fail "a short texture assembled"
    ;;
*)
    fail "unknown group $group"
    ;;
esac

[[ $failures == 0 ]] || { echo "$failures failures" >&2; exit 1; }
echo "PASS: $group"

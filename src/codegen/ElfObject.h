#pragma once

#include "common/ByteSink.h"
#include "common/EncodedPicture.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

// The machines an object file can be written for.
enum class ElfTarget : std::uint8_t {
    X86_64,
    I386,
    Aarch64,
    Arm,
    Riscv64,
    Riscv32,
    ArmNoneEabi,
    Riscv32NoneElf,
};

// What an ELF header says of a target.
struct ElfTargetInfo {
    std::string_view name; // as --target spells it
    bool is64;             // ELFCLASS64, else ELFCLASS32
    bool bigEndian;        // ELFDATA2MSB, else ELFDATA2LSB
    std::uint16_t machine; // e_machine
    // e_flags. ARM: EABI version 5 and no float ABI, which hard-float and
    // soft-float programs both link. RISC-V: the float ABI of the usual
    // toolchain (riscv64: lp64d, as Debian's; riscv32: ilp32, as the
    // microcontrollers'); lld refuses a different one, ld.bfd takes an object
    // without code whatever its flags.
    std::uint32_t flags;
    // An empty .note.GNU-stack: on systems whose programs have one in every
    // object (Linux), ld.bfd warns of an executable stack for an object
    // without it; in a bare-metal toolchain's program, where no object has
    // one, its presence makes ld.bfd warn of the toolchain's own objects.
    bool stackNote = true;
};

inline constexpr std::array<ElfTargetInfo, 8> kElfTargets{{
    {"x86_64", true, false, 62, 0},
    {"i386", false, false, 3, 0},
    {"aarch64", true, false, 183, 0},
    {"arm", false, false, 40, 0x05000000}, // EF_ARM_EABI_VER5
    {"riscv64", true, false, 243, 0x4},    // EF_RISCV_FLOAT_ABI_DOUBLE
    {"riscv32", false, false, 243, 0},     // EF_RISCV_FLOAT_ABI_SOFT
    {"arm-none-eabi", false, false, 40, 0x05000000, false},
    {"riscv32-none-elf", false, false, 243, 0, false},
}};

constexpr const ElfTargetInfo& Info(ElfTarget target) {
    return kElfTargets[std::size_t(target)];
}

constexpr std::optional<ElfTarget> ElfTargetNamed(std::string_view name) {
    for (std::size_t i = 0; i < kElfTargets.size(); ++i)
        if (kElfTargets[i].name == name)
            return ElfTarget(i);
    return std::nullopt;
}

// The machine this program was built for, when it is one of the targets.
std::optional<ElfTarget> HostElfTarget();

// What decides an object or assembler file besides the picture.
struct ObjectRequest {
    std::string_view name; // a C identifier: the data's symbol
    unsigned align = 16;   // a power of two: the data's alignment
    ElfTarget target = ElfTarget::X86_64;
    std::string_view texture; // assembler file: the file that .incbin reads
};

// The ELF relocatable object holding `picture`: its bytes in the section
// .rodata.NAME (allocated, neither writable nor executable, aligned as asked)
// under the global object symbol NAME with their size, the palette (when
// there is one) likewise as NAME_palette in .rodata.NAME_palette, and (but
// for bare-metal targets) an empty .note.GNU-stack so that no linker asks for
// an executable stack. The pixels
// are handed to `sink` as they stand in `picture`, never copied.
void WriteElfObject(const EncodedPicture& picture, const ObjectRequest& request,
                    const ByteSink& sink);

// The GNU assembler file that makes the same object on any target: the
// sections, alignment, symbols and sizes of WriteElfObject, the pixels read by
// .incbin from `request.texture`, the palette as .byte lines. LF line ends.
std::string AssemblyText(const EncodedPicture& picture, const ObjectRequest& request);

} // namespace quorvin

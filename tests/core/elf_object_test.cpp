// The object and assembler files as binutils read them: readelf (a program
// of its own, sharing nothing with the writer) shows each target's header,
// the data and palette sections and their symbols. The link tests
// (tests/link) link and run them.
#include "codegen/ElfObject.h"

#include "support/PlainFixtures.h"

#include <gtest/gtest.h>

#include <string>

#include <regex.h>

using namespace quorvin;

namespace {

// A picture of 5 x 3 l8 pixels (the bytes 0..14) with a palette of 3 bytes,
// as an indexed format would leave it.
EncodedPicture Indexed() {
    EncodedPicture picture;
    picture.width = 5;
    picture.height = 3;
    picture.layout.format = PixelFormat::L8;
    for (int i = 0; i < 15; ++i)
        picture.data.push_back(std::uint8_t(i));
    picture.planes.push_back({0, 5, 3});
    picture.palette = {0xAA, 0xBB, 0xCC};
    picture.paletteCount = 1;
    return picture;
}

class ElfObjectTest : public plain::SandboxTest {
protected:
    // readelf's view of the object written for `request`.
    std::string Readelf(const EncodedPicture& picture, const ObjectRequest& request) {
        std::string bytes;
        WriteElfObject(picture, request, [&](std::string_view block) { bytes += block; });
        plain::WriteBytes(Path("t.o"), bytes);
        const fixtures::Spawned run =
            plain::RunProcess("readelf", {"-h", "-S", "-s", "-W", "t.o"}, Dir());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << "readelf finds fault with the object";
        return run.out;
    }
};

// Some line of `text` matches the extended regular expression `pattern`
// (^ and $ at the line's ends).
void ExpectLine(const std::string& text, const std::string& pattern) {
    regex_t re;
    ASSERT_EQ(regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NEWLINE | REG_NOSUB), 0) << pattern;
    const bool found = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    EXPECT_TRUE(found) << "no line matches " << pattern << " in\n" << text;
}

TEST_F(ElfObjectTest, EveryTargetsHeader) {
    struct Case {
        const char* target;
        const char* elfClass;
        const char* machine;
        const char* flags;
        bool note;
    };
    constexpr Case kCases[] = {
        {"x86_64", "ELF64", "Advanced Micro Devices X86-64", "0x0", true},
        {"i386", "ELF32", "Intel 80386", "0x0", true},
        {"aarch64", "ELF64", "AArch64", "0x0", true},
        {"arm", "ELF32", "ARM", "0x5000000, Version5 EABI", true},
        {"riscv64", "ELF64", "RISC-V", "0x4, double-float ABI", true},
        {"riscv32", "ELF32", "RISC-V", "0x0", true},
        {"arm-none-eabi", "ELF32", "ARM", "0x5000000, Version5 EABI", false},
        {"riscv32-none-elf", "ELF32", "RISC-V", "0x0", false},
    };
    for (const auto& [target, elfClass, machine, flags, note] : kCases) {
        SCOPED_TRACE(target);
        const auto named = ElfTargetNamed(target);
        ASSERT_TRUE(named);
        const std::string text =
            Readelf(Indexed(), {.name = "wood", .align = 32, .target = *named, .texture = {}});
        ExpectLine(text, std::string("Class: +") + elfClass + "$");
        ExpectLine(text, "Data: +2's complement, little endian$");
        ExpectLine(text, "Type: +REL ");
        ExpectLine(text, std::string("Machine: +") + machine + "$");
        ExpectLine(text, std::string("Flags: +") + flags + "$");
        // Name, type, address, offset, size, entry size, flags (A alone), link, info, align.
        ExpectLine(text, R"(\.rodata\.wood +PROGBITS +0+ [0-9a-f]+ 0+f 00 +A +0 +0 +32$)");
        ExpectLine(text, R"(\.rodata\.wood_palette +PROGBITS +0+ [0-9a-f]+ 0+3 00 +A +0 +0 +32$)");
        ExpectLine(text, R"(^ +[0-9]+: 0+ +15 OBJECT +GLOBAL DEFAULT +[0-9]+ wood$)");
        ExpectLine(text, R"(^ +[0-9]+: 0+ +3 OBJECT +GLOBAL DEFAULT +[0-9]+ wood_palette$)");
        EXPECT_EQ(text.find("GNU-stack") != std::string::npos, note);
    }
}

TEST(AssemblyText, SectionsSymbolsPaletteAndStackNote) {
    const std::string text = AssemblyText(Indexed(), {.name = "wood",
                                                      .align = 64,
                                                      .target = ElfTarget::X86_64,
                                                      .texture = "out/wood \"1\".tex"});
    for (const char* line : {
             "\t.section .rodata.wood,\"a\",%progbits\n\t.balign 64\n\t.globl wood\n"
             "\t.type wood, %object\n\t.size wood, 15\nwood:\n"
             "\t.incbin \"out/wood \\\"1\\\".tex\", 0, 15\n",
             "\t.section .rodata.wood_palette,\"a\",%progbits\n\t.balign 64\n"
             "\t.globl wood_palette\n\t.type wood_palette, %object\n\t.size wood_palette, 3\n"
             "wood_palette:\n\t.byte 0xAA, 0xBB, 0xCC\n",
             "\t.section .note.GNU-stack,\"\",%progbits\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

} // namespace

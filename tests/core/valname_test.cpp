/*
 * Tests how a path becomes a file name, an extension and a value name under Windows rules, POSIX
 * rules, and Windows rules with Shift-JIS-style lead bytes. The extension starts at the last dot
 * of the file name, and the value name is the file name without it. Each blank in the value name
 * becomes an underscore, and each byte above 0x7F becomes its two hex digits; other bytes pass
 * unchanged. Under the lead-byte style, the byte after a lead byte is taken as part of it, so a
 * trail byte of 0x5C or 0x3A is not a delimiter.
 */
#include "intake/ValName.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

using namespace quorvin;

namespace {

// Lead bytes of a Shift-JIS style double-byte code page.
bool IsShiftJisLead(unsigned char c) {
    // The two lead-byte ranges, 0x81 to 0x9F and 0xE0 to 0xFC.
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

enum class Style { Windows, Posix, ShiftJis };

PathStyle Make(Style style) {
    switch (style) {
    case Style::Windows:
        return PathStyle::Windows();
    case Style::Posix:
        return PathStyle::Posix();
    case Style::ShiftJis:
        // Windows delimiters plus the lead-byte test, which is the only difference from plain
        // Windows rules.
        return PathStyle::Windows(IsShiftJisLead);
    }
    // Reached only for a value outside the enum; the switch covers all three styles.
    return {};
}

} // namespace

TEST(ValName, FromPath) {
    struct Case {
        std::string_view path;
        Style style;
        std::string_view fileName, ext, valName;
    };
    using enum Style;
    // Under POSIX, only '/' delimits, so a backslash or colon stays in the name. Under Windows, a
    // drive colon also delimits. A dot in a directory never makes an extension. A lead byte 0x81
    // before '.' takes the dot as its trail, so "x\x81.bmp" has no extension. A lead byte at the
    // end, as in "end\x81", is still written in hex.
    static constexpr std::array cases{
        Case{"C:\\tex\\wood floor.bmp", Windows, "wood floor.bmp", ".bmp", "wood_floor"},
        Case{"/tex/wood floor.bmp", Posix, "wood floor.bmp", ".bmp", "wood_floor"},
        Case{"C:\\tex\\brick-01 (old).BMP", Windows, "brick-01 (old).BMP", ".BMP",
             "brick-01_(old)"},
        Case{"/tex/brick-01 (old).BMP", Posix, "brick-01 (old).BMP", ".BMP", "brick-01_(old)"},
        Case{"C:\\tex\\x.tar.bmp", Windows, "x.tar.bmp", ".bmp", "x.tar"},
        Case{"/tex/x.tar.bmp", Posix, "x.tar.bmp", ".bmp", "x.tar"},
        Case{"C:\\tex.old\\noext", Windows, "noext", "", "noext"},
        Case{"/tex.old/noext", Posix, "noext", "", "noext"},
        Case{"C:\\tex\\name.", Windows, "name.", ".", "name"},
        Case{"/tex/name.", Posix, "name.", ".", "name"},
        Case{"C:\\tex\\.bmp", Windows, ".bmp", ".bmp", ""},
        Case{"/tex/.bmp", Posix, ".bmp", ".bmp", ""},
        Case{"C:\\tex\\caf\xE9.bmp", Windows, "caf\xE9.bmp", ".bmp", "cafE9"},
        Case{"/tex/caf\xE9.bmp", Posix, "caf\xE9.bmp", ".bmp", "cafE9"},
        // Blanks: each one on its own, wherever it stands.
        Case{"C:\\tex\\a  b.bmp", Windows, "a  b.bmp", ".bmp", "a__b"},
        Case{"/tex/a  b.bmp", Posix, "a  b.bmp", ".bmp", "a__b"},
        Case{"C:\\tex\\ wood .bmp", Windows, " wood .bmp", ".bmp", "_wood_"},
        Case{"/tex/ wood .bmp", Posix, " wood .bmp", ".bmp", "_wood_"},
        // Every delimiter counts, and nothing else does.
        Case{"C:wood.bmp", Windows, "wood.bmp", ".bmp", "wood"},
        Case{"wood.bmp", Windows, "wood.bmp", ".bmp", "wood"},
        Case{"C:\\tex.d\\", Windows, "", "", ""},
        Case{"/tex/a\\b.c:d.bmp", Posix, "a\\b.c:d.bmp", ".bmp", "a\\b.c:d"},
        Case{"C:\\tex\\1st+#;~.bmp", Windows, "1st+#;~.bmp", ".bmp", "1st+#;~"},
        // A double-byte character: its trail byte is never a delimiter, and
        // its lead byte is written in hex like any byte above 0x7F.
        Case{"C:\\tex\\\x83\x5C.bmp", ShiftJis, "\x83\x5C.bmp", ".bmp", "83\\"},
        Case{"C:\\tex\\\x83\x5C.bmp", Windows, ".bmp", ".bmp", ""},
        Case{"C:\\\x95\x5C\\wood.bmp", ShiftJis, "wood.bmp", ".bmp", "wood"},
        Case{"C:\\tex\\x\x81.bmp", ShiftJis, "x\x81.bmp", "", "x81.bmp"},
        Case{"C:\\tex\\a\x81:b.bmp", ShiftJis, "a\x81:b.bmp", ".bmp", "a81:b"},
        Case{"C:\\tex\\\xC6\x41.bmp", ShiftJis, "\xC6\x41.bmp", ".bmp", "C6A"},
        Case{"C:\\tex\\\x88\x9F\x81.bmp", ShiftJis, "\x88\x9F\x81.bmp", "", "889F81.bmp"},
        Case{"C:\\tex\\end\x81", ShiftJis, "end\x81", "", "end81"},
    };
    for (const auto& [path, style, fileName, ext, valName] : cases) {
        const PathStyle paths = Make(style);
        EXPECT_EQ(ExtractFileName(path, paths), fileName) << path;
        EXPECT_EQ(ExtractFileExt(path, paths), ext) << path;
        EXPECT_EQ(ValNameFromPath(path, paths), valName) << path;
    }
}

TEST(ValName, EveryByteOnItsOwn) {
    struct Case {
        std::string_view stem, valName;
    };
    using namespace std::string_view_literals;
    // MakeValName on a stem alone, with no lead-byte pairing: 0xC6 0xA9 gives C6A9, 0x41 stays
    // 'A', and control bytes, an embedded 0 and punctuation pass unchanged.
    static constexpr std::array cases{
        Case{"", ""},
        Case{"  ", "__"},
        Case{"\x80\xFF\x7F", "80FF\x7F"},
        Case{"\xC6\x41", "C6A"},
        Case{"\xC6\xA9", "C6A9"},
        Case{"\x01\t\x1F!", "\x01\t\x1F!"},
        Case{"a\0b"sv, "a\0b"sv},
        Case{"9.-()+,'&#$%=;[]{}~", "9.-()+,'&#$%=;[]{}~"},
    };
    for (const auto& [stem, valName] : cases)
        EXPECT_EQ(MakeValName(stem), valName) << stem;
}

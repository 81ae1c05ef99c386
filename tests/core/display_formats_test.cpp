// The display formats byte by byte: an oracle of this test computes every
// new format's bytes from its description (levels, bit order, pages, row
// alignment, planes, palette) for pictures of odd sizes; the encoder must
// give exactly those bytes, and the C text and header of a share of the
// cases, compiled as C and as C++ with their NAME_STRIDE, NAME_SIZE and
// palette macros checked by the preprocessor, must hold them too.
#include "codegen/CArrayGenerator.h"
#include "codegen/CHeader.h"
#include "codegen/Encoder.h"
#include "support/PlainFixtures.h"
#include "support/TestPictures.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace quorvin;

namespace {

// ---- the oracle ----

using testpics::Pic;

// How a format's bytes are derived: levels from luma or alpha, palette indices, or whole-colour
// layouts.
enum class What { Luma, Alpha, Index, Bgrx, Argb8565, Rgb565a8 };

struct OracleFormat {
    // The name that Describe prints for a failing case.
    const char* name;
    PixelFormat format; // the enum the request names
    What what;
    int bits; // per pixel, 1 to 8 for levels and indices
};

// There are fourteen formats; 24 and 32 bits are whole bytes per pixel, and Rgb565a8 counts its
// colour word and alpha byte together.
constexpr OracleFormat kFormats[] = {
    {"l1", PixelFormat::L1, What::Luma, 1},
    {"l2", PixelFormat::L2, What::Luma, 2},
    {"l4", PixelFormat::L4, What::Luma, 4},
    {"a1", PixelFormat::A1, What::Alpha, 1},
    {"a2", PixelFormat::A2, What::Alpha, 2},
    {"a4", PixelFormat::A4, What::Alpha, 4},
    {"a8", PixelFormat::A8, What::Alpha, 8},
    {"i1", PixelFormat::I1, What::Index, 1},
    {"i2", PixelFormat::I2, What::Index, 2},
    {"i4", PixelFormat::I4, What::Index, 4},
    {"i8", PixelFormat::I8, What::Index, 8},
    {"bgrx8888", PixelFormat::Bgrx8888, What::Bgrx, 32},
    {"argb8565", PixelFormat::Argb8565, What::Argb8565, 24},
    {"rgb565a8", PixelFormat::Rgb565a8, What::Rgb565a8, 24},
};

unsigned Round(unsigned v, int bits) {
    // Scales 0..255 to 0..2^bits - 1 to the nearest value, halves away from zero: 0x10 at 5 bits
    // is 16 x 31 / 255 = 1.95, so 2.
    const unsigned max = (1u << bits) - 1;
    return unsigned(std::lround(v * double(max) / 255.0));
}

unsigned Luma(std::uint32_t p) {
    // The weights add up to 256 and the added 128 rounds the division, so white gives 255 and
    // black 0.
    return (77 * ((p >> 16) & 255) + 150 * ((p >> 8) & 255) + 29 * (p & 255) + 128) / 256;
}

unsigned Rgb565(std::uint32_t p) {
    // Red and blue go to 5 bits and green to 6: 0x102030 gives 2, 8 and 6, and so the word 0x1106.
    return Round((p >> 16) & 255, 5) << 11 | Round((p >> 8) & 255, 6) << 5 | Round(p & 255, 5);
}

// One encoding layout and picture size; as Cases builds them, lsb and pages appear only with
// formats under 8 bits, and big only with the 565 formats.
struct Case {
    const OracleFormat* format;
    bool lsb = false, pages = false, big = false;
    int align = 1;
    int w = 0, h = 0;
    bool flip = false; // rows (bands) from the bottom: the picture mirrored, then packed
};

// The palette: the picture's colours in order of first appearance, rows from
// the top, then 0 entries up to 2^bits.
std::vector<std::uint32_t> OraclePalette(const Pic& pic, int bits) {
    // Exact colours in first-seen order; resize pads with zero entries, and Picture never draws
    // more than 2^bits colours, so nothing is cut off.
    std::vector<std::uint32_t> palette;
    for (const std::uint32_t p : pic.px)
        if (std::find(palette.begin(), palette.end(), p) == palette.end())
            palette.push_back(p);
    palette.resize(std::size_t(1) << bits, 0);
    return palette;
}

std::string PaletteBytes(const std::vector<std::uint32_t>& palette) {
    std::string bytes;
    for (const std::uint32_t p : palette) // bgra8888
        bytes += {char(p & 255), char((p >> 8) & 255), char((p >> 16) & 255), char(p >> 24)};
    return bytes;
}

// The level (or index) of a pixel in a format of at most 8 bits.
unsigned Level(const Case& c, const Pic& pic, const std::vector<std::uint32_t>& palette,
               std::uint32_t p) {
    (void)pic;
    // One-bit levels are a threshold at 128 and wider ones round. An index is the position of the
    // exact colour in the palette, which holds every colour of the picture.
    switch (c.format->what) {
    case What::Luma:
        return c.format->bits == 1 ? (Luma(p) >= 128 ? 1 : 0) : Round(Luma(p), c.format->bits);
    case What::Alpha:
        return c.format->bits == 1 ? ((p >> 24) >= 128 ? 1 : 0) : Round(p >> 24, c.format->bits);
    default:
        return unsigned(std::find(palette.begin(), palette.end(), p) - palette.begin());
    }
}

void Pad(std::string& bytes, std::size_t rowStart, int align) {
    // Adds zero bytes until the row's length from rowStart is a multiple of align: a 7-byte row at
    // align 4 gets one more byte, and align 1 never pads.
    while ((bytes.size() - rowStart) % std::size_t(align) != 0)
        bytes += '\0';
}

std::string Word(unsigned word, bool big) {
    // A 16-bit word in the order asked for: big puts the high byte first.
    const char lo = char(word & 255), hi = char(word >> 8);
    return big ? std::string{hi, lo} : std::string{lo, hi};
}

Pic Mirrored(const Pic& pic) {
    Pic out = pic;
    // Row y takes source row h - 1 - y and the columns stay in place, so flip is a vertical mirror
    // only.
    for (int y = 0; y < pic.h; ++y)
        std::copy_n(pic.px.begin() + std::ptrdiff_t((pic.h - 1 - y) * pic.w), pic.w,
                    out.px.begin() + std::ptrdiff_t(y * pic.w));
    return out;
}

std::string OracleBytes(const Case& c, const Pic& upright) {
    const Pic pic = c.flip ? Mirrored(upright) : upright;
    // The palette comes from the upright picture, first appearance counted from the top, so a flip
    // moves indices but leaves the palette as it is.
    const std::vector<std::uint32_t> palette = c.format->what == What::Index
                                                   ? OraclePalette(upright, c.format->bits)
                                                   : std::vector<std::uint32_t>{};
    const auto at = [&](int x, int y) { return pic.px[std::size_t(y * pic.w + x)]; };
    std::string bytes;
    // Pages: each band of 8 rows gives one byte per column, with row r of the band in bit r (lsb)
    // or bit 7 - r. Any nonzero level sets the bit, rows past the bottom leave their bits 0, and
    // each band is padded like a row. Cases gives pages only to 1-bit formats.
    if (c.pages) {
        for (int band = 0; band < (pic.h + 7) / 8; ++band) {
            const std::size_t start = bytes.size();
            for (int x = 0; x < pic.w; ++x) {
                unsigned byte = 0;
                for (int r = 0; r < 8 && band * 8 + r < pic.h; ++r)
                    if (Level(c, pic, palette, at(x, band * 8 + r)))
                        byte |= 1u << (c.lsb ? r : 7 - r);
                bytes += char(byte);
            }
            Pad(bytes, start, c.align);
        }
        return bytes;
    }
    switch (c.format->what) {
    case What::Bgrx:
    case What::Argb8565:
        for (int y = 0; y < pic.h; ++y) {
            const std::size_t start = bytes.size();
            for (int x = 0; x < pic.w; ++x) {
                const std::uint32_t p = at(x, y);
                // Bgrx drops alpha and writes 255 in its place; Argb8565 writes the 565 word and
                // then the alpha byte, 3 bytes per pixel.
                if (c.format->what == What::Bgrx)
                    bytes +=
                        {char(p & 255), char((p >> 8) & 255), char((p >> 16) & 255), char(255)};
                else
                    bytes += Word(Rgb565(p), c.big) + char(p >> 24);
            }
            Pad(bytes, start, c.align);
        }
        return bytes;
    case What::Rgb565a8:
        // Two planes: every row of 565 words, each padded, and then every row of alpha bytes, each
        // padded to the same alignment.
        for (int y = 0; y < pic.h; ++y) {
            const std::size_t start = bytes.size();
            for (int x = 0; x < pic.w; ++x)
                bytes += Word(Rgb565(at(x, y)), c.big);
            Pad(bytes, start, c.align);
        }
        for (int y = 0; y < pic.h; ++y) {
            const std::size_t start = bytes.size();
            for (int x = 0; x < pic.w; ++x)
                bytes += char(at(x, y) >> 24);
            Pad(bytes, start, c.align);
        }
        return bytes;
    default:
        break;
    }
    // Packed levels: each row starts on a fresh byte, and bits are 1, 2, 4 or 8, so a byte fills
    // exactly. For 2 bits and levels 1, 2, 3, msb gives 01 10 11 00 = 0x6C, and lsb gives 1 | 2 <<
    // 2 | 3 << 4 = 0x39.
    const int bits = c.format->bits;
    for (int y = 0; y < pic.h; ++y) {
        const std::size_t start = bytes.size();
        unsigned byte = 0;
        int used = 0;
        for (int x = 0; x < pic.w; ++x) {
            const unsigned level = Level(c, pic, palette, at(x, y));
            byte |= c.lsb ? level << used : level << (8 - used - bits);
            used += bits;
            if (used == 8) {
                bytes += char(byte);
                byte = 0;
                used = 0;
            }
        }
        // A part-filled last byte is written with its unused bits left at 0.
        if (used)
            bytes += char(byte);
        Pad(bytes, start, c.align);
    }
    return bytes;
}

// The stride the header must give: bytes per row (per band with pages).
std::size_t OracleStride(const Case& c) {
    // Pages count 8 bits per column and Rgb565a8 the 16 bits of its colour plane. For example, 13
    // columns at 1 bit are 2 bytes, or 3 at align 3; 9 pixels of 24 bits are 27 bytes, or 28 at
    // align 4.
    const int bits = c.pages ? 8 : c.format->what == What::Rgb565a8 ? 16 : c.format->bits;
    const std::size_t row = (std::size_t(c.w) * std::size_t(bits) + 7) / 8;
    return (row + std::size_t(c.align) - 1) / std::size_t(c.align) * std::size_t(c.align);
}

// Random pixels; for indexed formats drawn from 2^bits colours (some
// translucent), so that the palette is exact.
Pic Picture(const Case& c, std::uint32_t seed) {
    // The seed makes each case's picture repeatable.
    std::mt19937 random(seed);
    Pic pic{c.w, c.h, {}};
    std::vector<std::uint32_t> colours;
    // Indexed formats draw from at most min(2^bits, 24) colours, none with alpha 0, so the oracle
    // palette never needs more entries than the format has. Other formats take any 32-bit word.
    if (c.format->what == What::Index)
        for (int i = 0; i < std::min(1 << c.format->bits, 24); ++i)
            colours.push_back(std::uint32_t(random()) | 0x01000000u);
    for (int i = 0; i < c.w * c.h; ++i) {
        std::uint32_t p = std::uint32_t(random());
        if (!colours.empty())
            p = colours[random() % colours.size()];
        pic.px.push_back(p);
    }
    return pic;
}

std::vector<Case> Cases() {
    // For each of the 48 size and alignment pairs, formats under 8 bits get both bit orders, and
    // 1-bit ones also get pages in each order. The 565 formats get both byte orders and the rest
    // one case each. That is 31 cases per pair, 1488 in all.
    std::vector<Case> cases;
    for (const OracleFormat& format : kFormats)
        for (const int align : {1, 3, 4})
            for (const int w : {1, 7, 9, 13})
                for (const int h : {1, 7, 9, 17}) {
                    const Case base{&format, false, false, false, align, w, h};
                    if (format.bits < 8) {
                        for (const bool lsb : {false, true}) {
                            Case c = base;
                            c.lsb = lsb;
                            cases.push_back(c);
                            if (format.bits == 1) {
                                c.pages = true;
                                cases.push_back(c);
                            }
                        }
                    } else if (format.what == What::Argb8565 || format.what == What::Rgb565a8) {
                        for (const bool big : {false, true}) {
                            Case c = base;
                            c.big = big;
                            cases.push_back(c);
                        }
                    } else {
                        cases.push_back(base);
                    }
                }
    // Rows from the bottom, for a share of the layouts.
    const std::size_t count = cases.size();
    // count is taken before appending, so flipped copies are not flipped again: every fifth case
    // is copied, 298 more, 1786 in all.
    for (std::size_t i = 0; i < count; i += 5) {
        Case c = cases[i];
        c.flip = true;
        cases.push_back(c);
    }
    return cases;
}

EncodeRequest RequestOf(const Case& c) {
    // Only the layout is set; every other field of the request keeps its default.
    EncodeRequest request;
    request.layout.format = c.format->format;
    request.layout.bitOrder = c.lsb ? BitOrder::Lsb : BitOrder::Msb;
    request.layout.pages = c.pages;
    request.layout.byteOrder = c.big ? ByteOrder::Big : ByteOrder::Little;
    request.layout.rowAlign = c.align;
    request.layout.flip = c.flip;
    return request;
}

std::string Describe(const Case& c) {
    // Printed with each failure to name the case.
    return std::string(c.format->name) + (c.lsb ? " lsb" : " msb") + (c.pages ? " pages" : "") +
           (c.big ? " big" : "") + (c.flip ? " flip" : "") + " align " + std::to_string(c.align) +
           " " + std::to_string(c.w) + "x" + std::to_string(c.h);
}

std::string Str(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

using testpics::Fill;

using DisplayFormatsTest = plain::SandboxTest;

TEST(DisplayFormats, EveryLayoutGivesTheOraclesBytes) {
    int checked = 0;
    for (const Case& c : Cases()) {
        // checked + 1 seeds a different picture for each case.
        const Pic pic = Picture(c, std::uint32_t(checked + 1));
        const EncodedPicture encoded = Encode(pic.Rows(), RequestOf(c));
        // ASSERT stops at the first case whose bytes differ, before its stride and palette are
        // checked.
        ASSERT_EQ(Str(encoded.Bytes()), OracleBytes(c, pic)) << Describe(c);
        EXPECT_EQ(encoded.Stride(), OracleStride(c)) << Describe(c);
        if (c.format->what == What::Index) {
            EXPECT_EQ(Str(encoded.palette), PaletteBytes(OraclePalette(pic, c.format->bits)))
                << Describe(c);
            // The palette keeps all 2^bits entries, the zero padding included.
            EXPECT_EQ(encoded.paletteCount, 1 << c.format->bits);
        }
        ++checked;
    }
    // With 1786 cases, this fails if Cases loses most of its layouts.
    EXPECT_GT(checked, 1000);
}

TEST_F(DisplayFormatsTest, CompiledAsCAndCppTheArraysAndMacrosHoldTheBytes) {
    // Every seventh case: all formats, orders, pages and alignments among them.
    std::vector<Case> cases;
    const std::vector<Case> all = Cases();
    // Takes every seventh of the 1786 cases, 256 in all.
    for (std::size_t i = 0; i < all.size(); i += 7)
        cases.push_back(all[i]);
    std::string mainText = "#include <stdio.h>\n#include <string.h>\n";
    std::string dataText;
    std::map<std::string, std::string> expected; // file -> bytes
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // pN names the files, the array and every macro of case N.
        const std::string n = Fill("p{}", {std::to_string(i)});
        const Pic pic = Picture(c, std::uint32_t(1000 + i));
        const EncodedPicture encoded = Encode(pic.Rows(), RequestOf(c));
        CodeRequest request = WindowRequest(n);
        // Odd cases use the string style and even ones the array style, so both styles meet the
        // same checks.
        request.style = i % 2 ? CodeStyle::String : CodeStyle::Array;
        request.layout = RequestOf(c).layout;
        std::string code;
        StreamCode(encoded, request, [&](std::string_view b) { code += b; });
        plain::WriteBytes(Path(n + ".c"), code);
        plain::WriteBytes(Path(n + ".h"), HeaderText(c.w, c.h, request));
        const std::string bytes = OracleBytes(c, pic);
        // The #if lines make the preprocessor check each header's sizes against the oracle, so a
        // wrong macro stops the compile with #error.
        mainText +=
            Fill("#include \"{}.h\"\n#if {}_WIDTH != {} || {}_HEIGHT != {} || {}_SIZE != {} "
                 "|| {}_STRIDE != {}\n#error \"{}: sizes\"\n#endif\n",
                 {n, n, std::to_string(c.w), n, std::to_string(c.h), n,
                  std::to_string(bytes.size()), n, std::to_string(OracleStride(c)), n});
        // data.c includes every generated .c file, so all the arrays compile in one unit, apart
        // from main.
        dataText += Fill("#include \"{}.c\"\n", {n});
        // Each .out file must equal the oracle bytes once the program has written it.
        expected[n + ".out"] = bytes;
        if (c.format->what == What::Index) {
            const std::string palette = PaletteBytes(OraclePalette(pic, c.format->bits));
            mainText += Fill(
                "#if {}_PALETTE_SIZE != {} || {}_PALETTE_COUNT != {}\n"
                "#error \"{}: palette\"\n#endif\n",
                {n, std::to_string(palette.size()), n, std::to_string(1 << c.format->bits), n});
            expected[n + ".pal"] = palette;
        } else {
            // Formats without a palette must not define a palette size.
            mainText += Fill("#ifdef {}_PALETTE_SIZE\n#error \"{}: no palette\"\n#endif\n", {n, n});
        }
    }
    // dump writes size bytes to a file and returns 1 if it cannot open the file, write every byte
    // or close it, so main fails on any of these.
    mainText += R"(
static int dump(const char* file, const unsigned char* data, size_t size) {
    FILE* f = fopen(file, "wb");
    size_t written;
    if (!f)
        return 1;
    written = fwrite(data, 1, size, f);
    return (fclose(f) != 0 || written != size) ? 1 : 0;
}

int main(void) {
    int failed = 0;
)";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string n = Fill("p{}", {std::to_string(i)});
        // Each array is written out with its own SIZE macro, so a size that disagrees with the
        // data shows up in the file.
        mainText += Fill("    failed |= dump(\"{}.out\", {}, {}_SIZE);\n", {n, n, n});
        if (cases[i].format->what == What::Index)
            mainText +=
                Fill("    failed |= dump(\"{}.pal\", {}_palette, {}_PALETTE_SIZE);\n", {n, n, n});
    }
    mainText += "    return failed;\n}\n";
    plain::WriteBytes(Path("main.c"), mainText);
    plain::WriteBytes(Path("data.c"), dataText);

    struct Compiler {
        const char* program;
        const char* language;
        const char* standard;
    };
    for (const Compiler& cc :
         {Compiler{"gcc", "c", "-std=c99"}, Compiler{"g++", "c++", "-std=c++17"}}) {
        SCOPED_TRACE(cc.program);
        const std::string program = plain::FindExecutable(cc.program);
        ASSERT_FALSE(program.empty()) << cc.program << " is not installed";
        const std::string folder = Path(cc.program);
        // Each compiler gets its own folder for objects, program and dumped files, so one run
        // cannot feed the other's check.
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(std::filesystem::is_directory(folder));
        for (const std::string unit : {"main", "data"}) {
            const fixtures::Spawned run = plain::RunProcess(
                program,
                {"-x", cc.language, cc.standard, "-Wall", "-Wextra", "-pedantic-errors", "-Werror",
                 "-I", Dir(), "-c", Path(unit + ".c"), "-o", unit + ".o"},
                folder);
            ASSERT_EQ(run.status, 0) << run.err.substr(0, 3000);
        }
        const fixtures::Spawned link =
            plain::RunProcess(program, {"main.o", "data.o", "-o", "dump"}, folder);
        ASSERT_EQ(link.status, 0) << link.err;
        // The program runs in the folder, where dump writes its relative file names.
        ASSERT_EQ(plain::RunProcess(folder + "/dump", {}, folder).status, 0);
        for (const auto& [file, bytes] : expected)
            EXPECT_TRUE(plain::ReadBytes(folder + "/" + file) == bytes) << file;
    }
}

TEST(DisplayFormats, PaletteInEachFormat) {
    // Three colours, one translucent: i2 holds them exactly.
    const Pic pic{3, 1, {0xFF102030u, 0x80405060u, 0xFFF0E0D0u}};
    struct Expect {
        PixelFormat format;
        bool big;
        std::vector<std::uint8_t> first; // the first entry's bytes
    };
    // Argb4444 rounds 0xFF102030 to 15, 1, 2, 3, which is the word 0xF123, written low byte first.
    const Expect cases[] = {
        {PixelFormat::Rgb888, false, {0x10, 0x20, 0x30}},
        {PixelFormat::Rgba8888, false, {0x10, 0x20, 0x30, 0xFF}},
        {PixelFormat::Argb8888, false, {0xFF, 0x10, 0x20, 0x30}},
        // 0x10 -> 2 of 31, 0x20 -> 8 of 63, 0x30 -> 6 of 31: 0001 0001 0000 0110
        {PixelFormat::Rgb565, false, {0x06, 0x11}},
        {PixelFormat::Rgb565, true, {0x11, 0x06}},
        {PixelFormat::Argb4444, false, {0x23, 0xF1}},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(Info(e.format).name);
        EncodeRequest request;
        request.layout.format = PixelFormat::I2;
        request.layout.paletteFormat = e.format;
        request.layout.byteOrder = e.big ? ByteOrder::Big : ByteOrder::Little;
        const EncodedPicture encoded = Encode(pic.Rows(), request);
        // The entry size comes from the palette format's bits, so i2's four entries fill 4 x entry
        // bytes, the fourth one padding.
        const std::size_t entry = std::size_t(Info(e.format).bitsPerPixel / 8);
        ASSERT_EQ(encoded.palette.size(), 4 * entry);
        EXPECT_EQ(std::vector<std::uint8_t>(encoded.palette.begin(),
                                            encoded.palette.begin() + std::ptrdiff_t(entry)),
                  e.first);
        EXPECT_EQ(encoded.data,
                  std::vector<std::uint8_t>{0b00011000}); // indices 0, 1, 2, msb first
    }
    EncodeRequest bad;
    bad.layout.format = PixelFormat::I4;
    bad.layout.paletteFormat = PixelFormat::L8;
    // L8 as the palette format is refused with invalid_argument.
    EXPECT_THROW(Encode(pic.Rows(), bad), std::invalid_argument);
}

TEST(DisplayFormats, BackgroundComposesWhereTheFormatHasNoAlpha) {
    // Clear, half-covered and opaque pixels over a background of 0x204080.
    const Pic pic{3, 1, {0x00FFFFFFu, 0x80FFFFFFu, 0xFF000000u}};
    EncodeRequest request;
    request.layout.format = PixelFormat::Rgb888;
    request.background = 0x204080;
    // (255 x 128 + 0x20 x 127) / 255 = 143.9, and so on, rounded.
    const std::vector<std::uint8_t> composed{0x20, 0x40, 0x80, 0x90, 0xA0, 0xC0, 0, 0, 0};
    EXPECT_EQ(Encode(pic.Rows(), request).data, composed);
    // Formats with alpha keep the pixels as they are.
    request.layout.format = PixelFormat::Rgba8888;
    // The background is ignored here: clear white stays white, with alpha 0.
    EXPECT_EQ(Encode(pic.Rows(), request).data,
              (std::vector<std::uint8_t>{255, 255, 255, 0, 255, 255, 255, 0x80, 0, 0, 0, 255}));
    // Without a background the colour is taken as it is.
    request.layout.format = PixelFormat::Rgb888;
    request.background.reset();
    // Alpha is dropped, so the clear pixel comes out white.
    EXPECT_EQ(Encode(pic.Rows(), request).data,
              (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255, 0, 0, 0}));
}

} // namespace

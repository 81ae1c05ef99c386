/*
 * Tests two entry points: LoadPicture, which reads a file and picks a decoder by extension, and
 * DecodePicture, which decodes bytes held in memory. Test files are either built field by field
 * with the bmpbytes helpers (Dib, BmpFile, IconFile, Rows) or written by the plain fixtures into
 * the sandbox directory of SandboxTest. Each decoded Picture is checked for its size, its pixel
 * words (0xAARRGGBB, rows from the top), Decoded() and its damage text. Unreadable input throws
 * LoadError or FileFailure carrying the text the user sees. Damaged but readable data instead
 * gives a picture with black where data is missing and a damage message.
 */
#include "intake/PictureLoader.h"

#include "common/Errors.h"
#include "common/FileError.h"
#include "common/PixelRows.h"
#include "support/BmpBytes.h"
#include "support/PlainFixtures.h"
#include "support/PngPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace quorvin;
using bmpbytes::Dib;
using bmpbytes::Rows;

namespace {

using LoaderTest = plain::SandboxTest;

// Full alpha and zero colour; it is ORed into expected words wherever a pixel must come out
// opaque.
constexpr std::uint32_t kBlack = 0xFF000000u;

// The colour value (0x00BBGGRR) of pixel (x, y).
std::uint32_t Color(const Picture& picture, int x, int y) {
    // Takes row y counted from the top, then column x. The result is in 0x00BBGGRR order, so a
    // pixel written as red 0xFF0000 reads back as 0x0000FF.
    return ColorValue(picture.Rows().Row(y)[x]);
}

// Every pixel word (0xAARRGGBB), rows from the top.
std::vector<std::uint32_t> Words(const Picture& picture) {
    std::vector<std::uint32_t> words;
    const PixelRows rows = picture.Rows();
    // Appends width words per row, top row first, so a 3 x 2 picture gives six words with the top
    // row's three first.
    for (int y = 0; y < rows.height; ++y)
        words.insert(words.end(), rows.Row(y), rows.Row(y) + rows.width);
    return words;
}

Picture Decode(const std::string& file, std::string_view ext = "bmp") {
    // Views the string's bytes as unsigned bytes without copying; ext has no dot and defaults to
    // bmp, and the icon tests pass ico.
    return DecodePicture({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, ext);
}

std::string Patched(std::string bytes, std::size_t offset, std::initializer_list<char> patch) {
    // Works on the copy taken by value, so the caller's bytes stay whole; offset plus the patch
    // length must lie inside the string, since operator[] does no bounds check.
    for (const char c : patch)
        bytes[offset++] = c;
    return bytes;
}

// A PNG file of the opaque pixel values (0xRRGGBB, w per row).
std::string Png(const std::vector<std::uint32_t>& values, int w) {
    std::vector<std::uint32_t> argb;
    for (const std::uint32_t v : values)
        argb.push_back(0xFF000000u | v);
    return plain::PngBytes(w, int(values.size()) / w, argb);
}

// Gives back to the heap blocks of `size` bytes that are all 0xAB, so that
// a buffer allocated next of that size finds them unless it writes them all.
void SoilHeap(std::size_t size) {
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(std::malloc(size));
        // A word of 0xAB bytes is 0xABABABAB, a value no test expects, so rows a decoder leaves
        // unwritten show as neither black nor the file's colours.
        std::memset(blocks.back(), 0xAB, size);
    }
    for (void* block : blocks)
        std::free(block);
}

} // namespace

TEST_F(LoaderTest, ErrorsCarryTheMessageTheUserReads) {
    const std::string bmp =
        plain::ReadBytes(plain::WriteBmp(Path("good.bmp"), plain::Noise(8, 8), 8));
    // 14-byte file header, 40-byte info header, then 8 rows of 8 pixels at 3 bytes each. A 24-byte
    // row is already a multiple of 4, so there is no padding and the total is 246 bytes; the patch
    // offsets below depend on this layout.
    ASSERT_EQ(bmp.size(), std::size_t(14 + 40 + 8 * 8 * 3));
    const std::string png = Png(plain::Noise(8, 8), 8);
    ASSERT_FALSE(png.empty());
    // Both names are directories, so the loop never writes them. folder.bmp must fail to open, and
    // dotted.bmp holds the file noext, whose extension must come from the last path part, not the
    // directory's dot.
    ASSERT_TRUE(std::filesystem::create_directories(Path("folder.bmp")));
    ASSERT_TRUE(std::filesystem::create_directories(Path("dotted.bmp")));
    // RLE8 (compression 1) with a negative, top-down height, which the table expects to be
    // refused.
    const Dib rle{.width = 8, .height = -8, .bits = 8, .compression = 1, .data = "\0\1"};
    // A 4-bit icon claiming 2^31 colours, far past the 16 that 4 bits can index.
    const Dib icon4{
        .height = 2, .bits = 4, .colorsUsed = 0x80000000u, .data = std::string(8, '\0')};

    struct Case {
        std::string name;
        std::string bytes; // written to the file unless the name is taken
        std::string message;
    };
    const std::string path = Dir() + '/';
    // Patch offsets follow the little-endian BMP layout: 14 header size, 18 width, 22 height, 26
    // planes, 28 bits per pixel, 30 compression. So {0, 0, 1, 0} at 18 is a width of 65536 and
    // {-8, -1, -1, -1} is -8. Thirteen bytes fall short of the 14-byte file header and give a read
    // error. Fourteen bytes read the header but fail validation.
    const std::vector<Case> cases{
        {"photo.png", png, "Unknown picture file extension (.png)"},
        {"photo.PnG", bmp, "Unknown picture file extension (.PnG)"},
        {"x.bmp.txt", bmp, "Unknown picture file extension (.txt)"},
        {"noext", bmp, "Unknown picture file extension (.)"},
        {"dotted.bmp/noext", bmp, "Unknown picture file extension (.)"},
        {"name.", bmp, "Unknown picture file extension (.)"},
        {"folder.bmp", {}, "open: Is a directory"},
        {"missing.bmp", {}, "open: No such file or directory"},
        {"missing.ico", {}, "open: No such file or directory"},
        {"one.bmp", "B", "Stream read error"},
        {"two.bmp", "BM", "Stream read error"},
        {"thirteen.bmp", bmp.substr(0, 13), "Stream read error"},
        {"fourteen.bmp", bmp.substr(0, 14), "Bitmap image is not valid"},
        {"header cut.bmp", bmp.substr(0, 40), "Bitmap image is not valid"},
        {"no BM.bmp", std::string(64, 'x'), "Bitmap image is not valid"},
        {"mb.bmp", Patched(bmp, 0, {'M', 'B'}), "Bitmap image is not valid"},
        {"png.bmp", png, "Bitmap image is not valid"},
        {"bits 7.bmp", Patched(bmp, 28, {7}), "Bitmap image is not valid"},
        {"bits 64.bmp", Patched(bmp, 28, {64}), "Bitmap image is not valid"},
        {"planes 2.bmp", Patched(bmp, 26, {2}), "Bitmap image is not valid"},
        {"compression 9.bmp", Patched(bmp, 30, {9}), "Bitmap image is not valid"},
        {"jpeg inside.bmp", Patched(bmp, 30, {4}), "Bitmap image is not valid"},
        {"png inside.bmp", Patched(bmp, 30, {5}), "Bitmap image is not valid"},
        {"rle 24 bits.bmp", Patched(bmp, 30, {1}), "Bitmap image is not valid"},
        {"bitfields 24 bits.bmp", Patched(bmp, 30, {3}), "Bitmap image is not valid"},
        {"rle top-down.bmp", bmpbytes::BmpFile(rle), "Bitmap image is not valid"},
        {"header 0.bmp", Patched(bmp, 14, {0}), "Bitmap image is not valid"},
        {"header 41.bmp", Patched(bmp, 14, {41}), "Bitmap image is not valid"},
        {"width 0.bmp", Patched(bmp, 18, {0}), "Bitmap image is not valid"},
        {"height 0.bmp", Patched(bmp, 22, {0}), "Bitmap image is not valid"},
        {"width 65536.bmp", Patched(bmp, 18, {0, 0, 1, 0}), "Bitmap image is not valid"},
        {"huge.bmp", Patched(bmp, 18, {0, 0, 0, 0x40}), "Bitmap image is not valid"},
        {"negative width.bmp", Patched(bmp, 18, {-8, -1, -1, -1}), "Bitmap image is not valid"},
        {"bmp.ico", bmp, "Icon image is not valid"},
        {"empty.ico", "", "Icon image is not valid"},
        {"colours 2^31.ico", bmpbytes::IconFile(icon4.Head() + icon4.data),
         "Icon image is not valid"},
        {"vector.wmf", bmp, "Metafile pictures cannot be converted (.wmf)"},
        {"vector.EMF", bmp, "Metafile pictures cannot be converted (.EMF)"},
    };
    for (const auto& [name, bytes, message] : cases) {
        // Paths already on disk (the two directories) and names starting with missing are left
        // alone; every other case writes its bytes fresh.
        if (!std::filesystem::exists(path + name) && !name.starts_with("missing"))
            plain::WriteBytes(path + name, bytes);
        try {
            const Picture picture = LoadPicture(path + name);
            // Any case that loads is a failure, reported with the size it loaded as.
            ADD_FAILURE() << name << " loaded as " << picture.Width() << "x" << picture.Height();
        } catch (const LoadError& e) {
            EXPECT_EQ(e.what(), message) << name;
        } catch (const FileFailure& e) { // the window words these itself
            EXPECT_EQ(e.Error().path, path + name);
            // The stage picks the open or read prefix, so file errors compare against the same
            // message column as LoadError text.
            EXPECT_EQ(std::string(e.Error().stage == FileStage::Open ? "open: " : "read: ") +
                          e.what(),
                      message)
                << name;
        }
    }
}

TEST_F(LoaderTest, EmptyBmpIsAnEmptyPicture) {
    // A zero-byte .bmp is accepted as a 0 x 0 picture with no damage, while one to thirteen bytes
    // give a read error above.
    const Picture picture = LoadPicture(plain::WriteBytes(Path("empty.bmp"), {}));
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    EXPECT_EQ(picture.Rows().PixelCount(), 0);
    EXPECT_EQ(picture.damage, "");
}

TEST_F(LoaderTest, PixelsKeepTheirColoursAndPlaces) {
    const std::vector<std::uint32_t> image = plain::Make(24, 16, [](int x, int y) -> std::uint32_t {
        if (x == 0 && y == 0)
            return 0xFF0000;
        if (x == 23 && y == 15)
            return 0x0000FF;
        // Tracing (7, 3): red 70 is 0x46, green 45 is 0x2D and blue is 0x33, so Color reads
        // 0x332D46. At (23, 0), red 230 is 0xE6, giving 0x3300E6.
        return std::uint32_t(x * 10) << 16 | std::uint32_t(y * 15) << 8 | 0x33;
    });
    // The same picture under three spellings of its extension must load alike.
    for (const std::string name : {"pic.bmp", "PIC.BMP", "pic.Bmp"}) {
        const std::string path = plain::WriteBmp(Path(name), image, 24);
        ASSERT_EQ(plain::ReadBytes(path)[28], 24) << "a 24-bit file";
        const Picture picture = LoadPicture(path);
        ASSERT_EQ(picture.Width(), 24) << name;
        ASSERT_EQ(picture.Height(), 16) << name;
        EXPECT_EQ(Color(picture, 0, 0), 0x0000FFu) << "red top left";
        EXPECT_EQ(Color(picture, 23, 15), 0xFF0000u) << "blue bottom right";
        EXPECT_EQ(Color(picture, 7, 3), 0x332D46u);
        EXPECT_EQ(Color(picture, 23, 0), 0x3300E6u);
        // The top byte is alpha; a 24-bit file has none, so it must read 0xFF.
        EXPECT_EQ(picture.Rows().Row(5)[5] >> 24, 0xFFu) << "opaque";
        EXPECT_EQ(picture.damage, "");
    }
}

// Every header the format knows, with every depth it allows there: a 3 x 2
// picture whose pixels are known.
TEST(BmpDecoder, EveryHeaderAndDepthGivesThePicture) {
    const std::vector<std::uint32_t> palette{0x000000, 0xFFFFFF, 0x3366CC, 0xC08040};
    const std::vector<std::uint32_t> indices{0, 1, 2, 3, 2, 1};
    const std::vector<std::uint32_t> rgb{0x102030, 0xFFFFFF, 0x000000,
                                         0xA0B0C0, 0x7F8081, 0x010203};
    // 16 bits, 5-5-5: 31 becomes 255, 16 becomes 132.
    const std::vector<std::uint32_t> rgb555{0x7FFF, 0x0000, 0x7C00, 0x03E0, 0x001F, 0x4210};
    const std::vector<std::uint32_t> rgb555Expected{0xFFFFFF, 0x000000, 0xFF0000,
                                                    0x00FF00, 0x0000FF, 0x848484};
    struct Case {
        std::uint32_t header;
        int bits;
        bool topDown = false;
    };
    std::vector<Case> cases;
    // Eight header sizes by seven depths give 56 cases; three top-down ones follow.
    for (const std::uint32_t header : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
        for (const int bits : {1, 2, 4, 8, 16, 24, 32})
            cases.push_back({header, bits});
    cases.push_back({40, 8, true});
    cases.push_back({124, 24, true});
    cases.push_back({40, 32, true});
    for (const auto& [header, bits, topDown] : cases) {
        SCOPED_TRACE(testing::Message() << header << "-byte header, " << bits << " bits"
                                        << (topDown ? ", top-down" : ""));
        Dib dib{.headerSize = header, .width = 3, .height = topDown ? -2 : 2, .bits = bits};
        std::vector<std::uint32_t> expected;
        if (bits <= 8) {
            // At 1 bit only two colours exist, so the indices are taken modulo 2 (0 1 0 1 0 1).
            // From 2 bits on, all four palette entries are reachable.
            const std::size_t colours = std::min<std::size_t>(palette.size(), 1u << bits);
            dib.palette.assign(palette.begin(), palette.end());
            // The palette holds exactly 2^bits entries: cut to 2 at one bit, padded with black up
            // to 256 at eight.
            dib.palette.resize(std::size_t(1) << bits, 0x000000);
            std::vector<std::uint32_t> stored;
            for (const std::uint32_t i : indices) {
                stored.push_back(i % colours);
                expected.push_back(palette[i % colours]);
            }
            // The stored values are listed top row first; topDown matches the file's row order to
            // the sign of its height.
            dib.data = Rows(stored, 3, bits, topDown);
        } else if (bits == 16) {
            dib.data = Rows(rgb555, 3, 16, topDown);
            expected = rgb555Expected;
        } else {
            std::vector<std::uint32_t> stored = rgb;
            if (bits == 32) // the fourth byte is no alpha without an alpha mask
                for (std::uint32_t& v : stored)
                    v |= 0x5A000000u;
            dib.data = Rows(stored, 3, bits, topDown);
            expected = rgb;
        }
        const Picture picture = Decode(bmpbytes::BmpFile(dib));
        ASSERT_EQ(picture.Width(), 3);
        ASSERT_EQ(picture.Height(), 2);
        EXPECT_EQ(picture.damage, "");
        // Whatever the depth, no format here carries alpha, so every expected word is opaque.
        for (std::uint32_t& v : expected)
            v |= kBlack;
        EXPECT_EQ(Words(picture), expected);
    }
}

// A mask of n bits is widened to 0-255 by v * 255 / (2^n - 1), rounded: 0
// stays 0 and the largest value becomes 255.
TEST(BmpDecoder, BitfieldsScaleEveryMaskWidth) {
    struct Case {
        int width;     // bits of the mask
        int bitsPerPx; // 16 or 32
    };
    static constexpr std::array cases{
        Case{1, 16}, Case{2, 16}, Case{3, 16}, Case{4, 16},  Case{5, 16},  Case{6, 16},
        Case{7, 16}, Case{8, 32}, Case{9, 32}, Case{10, 32}, Case{12, 32}, Case{16, 32},
    };
    for (const auto& [width, bitsPerPx] : cases) {
        SCOPED_TRACE(testing::Message() << width << "-bit mask");
        // For a 5-bit mask this is 31; the mask sits at bit 0 for red and at bit width for green.
        const std::uint32_t largest = (1u << width) - 1;
        // Red in the lowest bits, green above it, blue unused (always 0).
        const std::uint32_t red = largest, green = largest << width;
        std::vector<std::uint32_t> values, expected;
        // For 3 bits, largest is 7 and largest / 3 is 2, which widens to round(2 * 255 / 7) =
        // round(72.86) = 73.
        for (const std::uint32_t v : {0u, 1u, largest / 3, largest / 2, largest - 1, largest}) {
            // Red holds v and green its complement largest - v, so each pixel checks two values of
            // the same width at once.
            values.push_back(v | (largest - v) << width);
            const auto scaled = [&](std::uint32_t c) {
                return std::uint32_t(std::lround(c * 255.0 / largest));
            };
            expected.push_back(kBlack | scaled(v) << 16 | scaled(largest - v) << 8);
        }
        const Dib dib{.width = int(values.size()),
                      .bits = bitsPerPx,
                      .compression = 3,
                      .masks = {red, green, 0, 0},
                      .data = Rows(values, int(values.size()), bitsPerPx)};
        const Picture picture = Decode(bmpbytes::BmpFile(dib));
        EXPECT_EQ(Words(picture), expected);
        // The first value is v = 0: red stays 0 and green holds the largest value, which must
        // widen to exactly 255.
        EXPECT_EQ(Words(picture).front(), kBlack | 0x00FF00u) << "0 and the largest value";
    }

    // White in the common 16-bit layouts is FF FF FF.
    for (const auto& [masks, compression, white] :
         {std::tuple{std::array<std::uint32_t, 4>{}, 0u, 0x7FFFu},
          std::tuple{std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0}, 3u, 0xFFFFu},
          std::tuple{std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}, 3u, 0x7FFFu}}) {
        // With compression 0 a 16-bit file is read as 5-5-5, so 0x7FFF is white there, as with
        // explicit 5-5-5 masks; 5-6-5 needs 0xFFFF.
        const Dib dib{.width = 1,
                      .bits = 16,
                      .compression = compression,
                      .masks = masks,
                      .data = Rows({white}, 1, 16)};
        EXPECT_EQ(Words(Decode(bmpbytes::BmpFile(dib))), std::vector<std::uint32_t>{0xFFFFFFFFu})
            << compression;
    }
}

// Alpha comes from an alpha mask; without one every pixel is opaque.
TEST(BmpDecoder, AlphaOnlyWhereTheFileHasAnAlphaMask) {
    // Alphas of 0x80, 0 and 0xFF let the test tell kept alpha from forced opacity.
    const std::vector<std::uint32_t> argb{0x80FF0000u, 0x00123456u, 0xFF00FF00u};
    struct Case {
        const char* what;
        std::uint32_t header, compression;
        std::array<std::uint32_t, 4> masks;
        bool alpha;
    };
    // As the table shows, the fourth mask counts only with bitfields and a header of 56 bytes or
    // more, or with compression 6 at any size. A V5 header with compression 0 ignores its alpha
    // mask, and a 52-byte header is expected to give no alpha.
    static constexpr std::array cases{
        Case{"BI_RGB, 40", 40, 0, {}, false},
        Case{"BI_RGB, V5 with an alpha mask", 124, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false},
        Case{"BI_BITFIELDS, 40 (no alpha mask)", 40, 3, {0xFF0000, 0xFF00, 0xFF, 0}, false},
        Case{"BI_BITFIELDS, 52", 52, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false},
        Case{"BI_BITFIELDS, 56", 56, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
        Case{"BI_BITFIELDS, V4", 108, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
        Case{"BI_BITFIELDS, V5", 124, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
        Case{"BI_ALPHABITFIELDS, 40", 40, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
    };
    for (const auto& [what, header, compression, masks, alpha] : cases) {
        const Dib dib{.headerSize = header,
                      .width = 3,
                      .bits = 32,
                      .compression = compression,
                      .masks = masks,
                      .data = Rows(argb, 3, 32)};
        std::vector<std::uint32_t> expected = argb;
        if (!alpha)
            for (std::uint32_t& v : expected)
                v |= kBlack;
        EXPECT_EQ(Words(Decode(bmpbytes::BmpFile(dib))), expected) << what;
    }
    // 16 bits, 4-4-4-4: alpha 8 of 15 is 136.
    const Dib dib{.headerSize = 56,
                  .width = 1,
                  .bits = 16,
                  .compression = 3,
                  .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
                  .data = Rows({0x8F0Fu}, 1, 16)};
    // 0x8F0F splits into alpha 8, red 0xF, green 0 and blue 0xF; 15 of 15 widens to 0xFF, giving
    // 0x88FF00FF.
    EXPECT_EQ(Words(Decode(bmpbytes::BmpFile(dib))), std::vector<std::uint32_t>{0x88FF00FFu});
}

// End of line, end of picture, delta and absolute runs; what no code reaches
// is black, and the picture says so.
TEST(BmpDecoder, RunLengthCodes) {
    // Index 0 is not black, so a pixel no code reaches (B) can be told apart from index 0.
    const std::vector<std::uint32_t> palette{0x101010, 0xFF0000, 0x00FF00, 0x0000FF};
    const std::uint32_t B = kBlack, i1 = kBlack | 0xFF0000, i2 = kBlack | 0x00FF00,
                        i3 = kBlack | 0x0000FF, i0 = kBlack | 0x101010;
    using namespace std::string_literals;
    struct Case {
        const char* what;
        int bits, width, height;
        std::string codes;
        std::vector<std::uint32_t> expected; // rows from the top
        const char* damage;
    };
    // First case, rows counted from the bottom: 03 01 paints three of index 1. 00 03 is an
    // absolute run 2 3 2 plus one pad byte, and 00 00 ends the line. 00 02 02 00 moves two right,
    // then 02 03 paints x 2 and 3 of the middle row. After the next 00 00, 01 02 puts index 2 at
    // the top left, and 00 01 ends the picture, leaving gaps black and skip damage.
    const std::vector<Case> cases{
        {"RLE8: runs, absolute, delta, end of line, end of picture",
         8,
         6,
         3,
         "\x03\x01"
         "\x00\x03\x02\x03\x02\x00"
         "\x00\x00"
         "\x00\x02\x02\x00"
         "\x02\x03"
         "\x00\x00"
         "\x01\x02"
         "\x00\x01"s,
         {i2, B, B, B, B, B, B, B, i3, i3, B, B, i1, i1, i1, i2, i3, i2},
         "picture data skips pixels"},
        {"RLE8: whole, a run past the right edge is dropped",
         8,
         2,
         2,
         "\x03\x01\x00\x00\x02\x03\x00\x01"s,
         {i3, i3, i1, i1},
         ""},
        {"RLE8: delta upwards keeps the column",
         8,
         3,
         2,
         "\x01\x01\x00\x02\x01\x01\x02\x02\x00\x01"s,
         {B, B, i2, i1, B, B},
         "picture data skips pixels"},
        {"RLE8: the last run stops before its colour",
         8,
         2,
         1,
         "\x01\x03\x01"s,
         {i3, B},
         "picture data ends early"},
        {"RLE8: an absolute run cut short",
         8,
         4,
         1,
         "\x00\x04\x01\x02"s,
         {i1, i2, B, B},
         "picture data ends early"},
        {"RLE8: no end of picture",
         8,
         2,
         2,
         "\x02\x01"s,
         {B, B, i1, i1},
         "picture data ends early"},
        {"RLE4: alternating runs and an absolute run",
         4,
         5,
         2,
         "\x04\x12\x00\x03\x30\x10\x00\x00\x05\x21\x00\x01"s,
         {i2, i1, i2, i1, i2, i1, i2, i1, i2, i3},
         ""},
        {"RLE4: odd absolute run padded to 16 bits",
         4,
         4,
         1,
         "\x00\x03\x12\x30\x01\x00"s,
         {i1, i2, i3, i0},
         ""},
    };
    // In the RLE4 case, 04 12 alternates nibbles 1 and 2 over four pixels. The absolute run 00 03
    // 30 10 gives 3 0 1, but only the 3 fits at x 4. As in the second RLE8 case, pixels dropped
    // past the right edge add no damage, while unreached pixels do.
    for (const auto& [what, bits, width, height, codes, expected, damage] : cases) {
        // Compression 1 (RLE8) goes with 8 bits and 2 (RLE4) with 4, matched to the depth.
        Dib dib{.width = width,
                .height = height,
                .bits = bits,
                .compression = bits == 8 ? 1u : 2u,
                .palette = palette,
                .data = codes};
        // The palette must hold 2^bits entries; extra entries repeat index 0's colour, never
        // black.
        dib.palette.resize(std::size_t(1) << bits, 0x101010);
        const Picture picture = Decode(bmpbytes::BmpFile(dib));
        EXPECT_EQ(Words(picture), expected) << what;
        EXPECT_EQ(picture.damage, damage) << what;
    }
}

// Colour indices past a short palette, and the palette a file header's data
// offset cuts short, give black.
TEST(BmpDecoder, IndicesPastThePaletteAreBlack) {
    // colorsUsed of 2 limits the palette to two entries, so indices 2 and 255 fall past it.
    Dib dib{.width = 4,
            .bits = 8,
            .colorsUsed = 2,
            .palette = {0x112233, 0x445566},
            .data = Rows({0, 1, 2, 255}, 4, 8)};
    Picture picture = Decode(bmpbytes::BmpFile(dib));
    EXPECT_EQ(Words(picture),
              (std::vector<std::uint32_t>{0xFF112233u, 0xFF445566u, kBlack, kBlack}));
    EXPECT_EQ(picture.damage, "colour index past the palette");

    // Only one of four colours lies before the data (an OS/2 file with a
    // short palette): the others are missing.
    dib = Dib{
        .headerSize = 12, .width = 2, .bits = 2, .palette = {0x112233}, .data = Rows({0, 3}, 2, 2)};
    picture = Decode(bmpbytes::BmpFile(dib));
    EXPECT_EQ(Words(picture), (std::vector<std::uint32_t>{0xFF112233u, kBlack}));
    EXPECT_EQ(picture.damage, "colour index past the palette");
}

// A file that ends before its last row gives opaque black for the rows it
// lacks, the same on every load, never what the memory held before.
TEST_F(LoaderTest, RowsAShortFileLacksAreBlack) {
    const std::string bmp =
        plain::ReadBytes(plain::WriteBmp(Path("whole.bmp"), plain::Solid(32, 32, 0x405060), 32));
    // Rows are stored from the bottom: keep the bottom two and half a pixel.
    const std::string path =
        plain::WriteBytes(Path("cut.bmp"), bmp.substr(0, 14 + 40 + 2 * 32 * 3 + 1));
    for (int load = 0; load < 3; ++load) {
        // Soils blocks the size of the 32 x 32 four-byte pixel buffer before each of three loads,
        // so stale bytes anywhere in it would show.
        SoilHeap(32 * 32 * 4);
        const Picture picture = LoadPicture(path);
        ASSERT_EQ(picture.Width(), 32);
        ASSERT_EQ(picture.Height(), 32);
        EXPECT_EQ(picture.damage, "picture data ends early");
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(picture.Rows().Row(y)[x], y >= 30 ? 0xFF405060u : kBlack)
                    << x << "," << y;
    }
}

// A picture larger than the largest texture keeps its size, for the size
// check's message, and its pixels are never decoded.
TEST_F(LoaderTest, LargePicturesCarryTheirSizeOnly) {
    struct Case {
        std::int32_t width, height;
        int bits;
        bool whole; // the file holds every row
    };
    // 1025 wide and 1032 high each pass 1024 on one side only. The last three files hold headers
    // alone, yet their sizes must still come through, including 65535 from a top-down height of
    // -65535.
    static constexpr std::array cases{
        Case{2048, 2048, 24, true}, Case{1025, 8, 8, true},         Case{8, 1032, 1, true},
        Case{5792, 5792, 8, false}, Case{65535, -65535, 32, false}, Case{65535, 65535, 24, false},
    };
    for (const auto& [width, height, bits, whole] : cases) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << ", " << bits << " bits");
        Dib dib{.width = width, .height = height, .bits = bits};
        if (bits <= 8)
            dib.palette.assign(std::size_t(1) << bits, 0x808080);
        std::string file = bmpbytes::BmpFile(dib);
        if (whole)
            file.resize(file.size() +
                        std::size_t((width * bits + 31) / 32 * 4) * std::size_t(std::abs(height)));
        const Picture picture = LoadPicture(plain::WriteBytes(Path("large.bmp"), file));
        EXPECT_EQ(picture.Width(), width);
        EXPECT_EQ(picture.Height(), std::abs(height));
        EXPECT_FALSE(picture.Decoded());
        EXPECT_EQ(picture.Rows().PixelCount(), 0);
    }
    // 1024 on each side is still decoded.
    const Dib dib{.width = 1024, .height = 1024, .bits = 24};
    // Even with no pixel data at all this picture is decoded, so the limit lies above 1024, not at
    // it.
    EXPECT_TRUE(Decode(bmpbytes::BmpFile(dib)).Decoded());
}

TEST_F(LoaderTest, IconBecomesABitmapOfItsSize) {
    // A 32-bit opaque icon bitmap (twice the height) and its AND mask, all shown.
    const std::vector<std::uint32_t> image = plain::Make(
        48, 16, [](int x, int) -> std::uint32_t { return x < 24 ? 0x00FF00 : 0x123456; });
    std::vector<std::uint32_t> opaque;
    for (const std::uint32_t rgb : image)
        opaque.push_back(0xFF000000u | rgb);
    // An icon DIB's height counts the colour rows and the mask rows together, so 32 here gives a
    // 48 x 16 picture.
    const Dib dib{.width = 48, .height = 32, .bits = 32, .data = Rows(opaque, 48, 32)};
    // An all-zero 1-bit AND mask hides no pixel.
    const std::string mask = Rows(std::vector<std::uint32_t>(48 * 16, 0), 48, 1);
    plain::WriteBytes(Path("leaf.ico"), bmpbytes::IconFile(dib.Head() + dib.data + mask, 48, 16));
    for (const std::string name : {"leaf.ico", "LEAF.ICO"}) {
        if (name != "leaf.ico")
            std::filesystem::copy_file(Path("leaf.ico"), Path(name));
        const Picture picture = LoadPicture(Path(name));
        ASSERT_EQ(picture.Width(), 48);
        ASSERT_EQ(picture.Height(), 16);
        EXPECT_EQ(Color(picture, 0, 0), 0x00FF00u);
        // The right half is 0x123456, read back in Color's order.
        EXPECT_EQ(Color(picture, 47, 15), 0x563412u);
    }
}

// Icon bitmaps take their alpha from the AND mask, or from their own fourth
// bytes when a 32-bit icon has any; PNG pictures come through libpng.
TEST(IconDecoder, MaskAlphaAndPng) {
    // 4 bits, 2 x 2: colours 1 2 / 3 1; the mask hides the top-right pixel.
    const std::vector<std::uint32_t> palette{0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // Height 4 is two colour rows plus two mask rows; values are listed top row first, so 1 2 over
    // 3 1.
    Dib dib{
        .width = 2, .height = 4, .bits = 4, .palette = palette, .data = Rows({1, 2, 3, 1}, 2, 4)};
    // At 4 bits the palette must hold 16 entries.
    dib.palette.resize(16, 0);
    // The set bit hides the top-right pixel: it keeps its green but gets alpha 0.
    const std::string mask = Rows({0, 1, 0, 0}, 2, 1);
    Picture picture = Decode(bmpbytes::IconFile(dib.Head() + dib.data + mask), "ico");
    EXPECT_EQ(Words(picture),
              (std::vector<std::uint32_t>{0xFFFF0000u, 0x0000FF00u, 0xFF0000FFu, 0xFFFF0000u}));
    EXPECT_EQ(picture.damage, "");

    // Without its mask the colours stay, opaque, and the picture is damaged.
    picture = Decode(bmpbytes::IconFile(dib.Head() + dib.data), "ico");
    EXPECT_EQ(Words(picture),
              (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u}));
    EXPECT_EQ(picture.damage, "picture data ends early");

    // 32 bits with alpha of their own: the mask is not used.
    dib = Dib{.width = 2,
              .height = 4,
              .bits = 32,
              .data = Rows({0x80102030u, 0xFF405060u, 0, 0x01FFFFFFu}, 2, 32)};
    // An all-ones mask would hide every pixel, yet the words come back exactly as stored, alphas
    // 0x80, 0xFF, 0 and 0x01.
    picture = Decode(bmpbytes::IconFile(dib.Head() + dib.data + Rows({1, 1, 1, 1}, 2, 1)), "ico");
    EXPECT_EQ(Words(picture),
              (std::vector<std::uint32_t>{0x80102030u, 0xFF405060u, 0u, 0x01FFFFFFu}));
    // 32 bits whose fourth bytes are all 0: the mask gives the alpha.
    dib.data = Rows({0x102030u, 0x405060u, 0, 0xFFFFFFu}, 2, 32);
    // The set bit clears alpha at the top left; the clear bits make the other three opaque, the
    // stored 0 included.
    picture = Decode(bmpbytes::IconFile(dib.Head() + dib.data + Rows({1, 0, 0, 0}, 2, 1)), "ico");
    EXPECT_EQ(Words(picture),
              (std::vector<std::uint32_t>{0x00102030u, 0xFF405060u, 0xFF000000u, 0xFFFFFFFFu}));

    // A PNG picture, with alpha; cut short, its missing rows are black.
    const std::vector<std::uint32_t> argb{0xFF112233u, 0x80445566u, 0x00000000u,
                                          0xFFFFFFFFu, 0xFF000000u, 0x7F010203u};
    const std::string png = plain::PngBytes(3, 2, argb);
    ASSERT_FALSE(png.empty());
    picture = Decode(bmpbytes::IconFile(png), "ico");
    EXPECT_EQ(Words(picture), argb);
    EXPECT_EQ(picture.damage, "");
    // With its last 20 bytes gone, the picture still reports its width from the header but must
    // carry damage.
    picture = Decode(bmpbytes::IconFile(png.substr(0, png.size() - 20)), "ico");
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_NE(picture.damage, "");

    // A large PNG picture keeps its size only.
    const std::string large = Png(plain::Solid(1100, 8, 0x808080), 1100);
    ASSERT_FALSE(large.empty());
    picture = Decode(bmpbytes::IconFile(large), "ico");
    EXPECT_EQ(picture.Width(), 1100);
    EXPECT_FALSE(picture.Decoded());
}

TEST(DecodePicture, ReadsFromMemory) {
    // The same 24-bit layout read from memory: 0xFF8000 at the bottom right reads 0x0080FF in
    // Color's order.
    const Dib dib{
        .width = 16, .height = 8, .bits = 24, .data = Rows(plain::Solid(16, 8, 0xFF8000), 16, 24)};
    const Picture picture = Decode(bmpbytes::BmpFile(dib));
    ASSERT_EQ(picture.Width(), 16);
    ASSERT_EQ(picture.Height(), 8);
    EXPECT_EQ(Color(picture, 15, 7), 0x0080FFu);
}

// quorvin-cli's geometry options as processes: --rotate, --mirror and
// --resize on small pictures made here, the size rules applied to the shaped
// picture, and bad values refused as usage errors.

#include "support/BmpBytes.h"
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Pixels as 0xRRGGBB, rows from the top.
struct Raster {
    // Width and height give the layout of pixels, which holds width * height entries row by row.
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // Pixels are stored row by row; in an 8-wide raster, (3, 2) is entry 2 * 8 + 3 = 19.
    std::uint32_t At(int x, int y) const { return pixels[std::size_t(y * width + x)]; }
    // Equality compares width, height and every pixel, so a wrong size fails even when the pixels
    // match.
    friend bool operator==(const Raster&, const Raster&) = default;
};

// The pixel function is called row by row, matching the order At reads.
template <class Pixel> Raster Make(int w, int h, const Pixel& pixel) {
    Raster r{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.pixels.push_back(pixel(x, y));
    return r;
}

// The oracle: pixels carried forward to where a clockwise quarter turn, or a
// mirror, puts them.
Raster QuarterTurns(Raster r, int quarters) {
    for (int q = 0; q < quarters; ++q) {
        // The sides are swapped; the copied pixels only give the vector its size before every
        // entry is overwritten.
        Raster turned{r.height, r.width, r.pixels};
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                turned.pixels[std::size_t(x * turned.width + (r.height - 1 - y))] = r.At(x, y);
        // Each pass turns the result of the previous one, so zero quarters returns the picture
        // unchanged.
        r = turned;
    }
    return r;
}

Raster Mirror(Raster r) {
    Raster m = r;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            m.pixels[std::size_t(y * r.width + (r.width - 1 - x))] = r.At(x, y);
    return m;
}

// Red depends only on x and green only on y, so every pixel is distinct and a misplaced one shows;
// the largest values, 204, 197 and 154, each fit in a byte.
const Raster kNumbered = Make(8, 16, [](int x, int y) {
    return std::uint32_t(x * 29 + 1) << 16 | std::uint32_t(y * 13 + 2) << 8 |
           std::uint32_t((x + y) * 7);
});

// A single colour survives resampling unchanged, so resized results can be compared exactly.
Raster Flat(int w, int h, std::uint32_t rgb) {
    return Make(w, h, [rgb](int, int) { return rgb; });
}

std::string Bmp(const Raster& r) {
    bmpbytes::Dib dib;
    dib.width = r.width;
    dib.height = r.height;
    dib.data = bmpbytes::Rows(r.pixels, r.width, 24);
    return bmpbytes::BmpFile(dib);
}

class ShapeOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds the process id and the test name, so tests do not share files.
        dir_ = fs::temp_directory_path() /
               ("quorvin-shape-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier run with the same name are cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Converts `picture` with `args` into an RGBA texture; the run and the
    // texture's pixels at the size the header gives.
    fixtures::Spawned Convert(const Raster& picture, std::vector<std::string> args,
                              Raster* out = nullptr) const {
        // The picture is rewritten on every call, so each conversion reads only the picture given
        // to it.
        std::ofstream(dir_ / "pic.bmp", std::ios::binary) << Bmp(picture);
        const char* cli = std::getenv("QUORVIN_CLI");
        // The options under test come last, so that a missing value is missing.
        args.insert(args.begin(), {cli ? cli : "", "-f", "-F", "rgba8888", "-t", "-H", "pic.bmp"});
        const fixtures::Spawned run = fixtures::Spawn(args, {.folder = dir_.string()});
        // Size and pixels are read only after a successful run; on failure `out` is left as it
        // was.
        if (out && run.status == 0) {
            std::ifstream header(dir_ / "pic.h");
            // The header is read word by word, and the number after the macro name is its value,
            // as in "pic_WIDTH 8".
            for (std::string word; header >> word;) {
                if (word == "pic_WIDTH")
                    header >> out->width;
                if (word == "pic_HEIGHT")
                    header >> out->height;
            }
            std::ifstream tex(dir_ / "pic.tex", std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(tex), {}};
            out->pixels.clear();
            // The texture holds 4 bytes per pixel in R, G, B, A order; trailing bytes that do not
            // make a whole pixel are ignored.
            for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
                const auto byte = [&](std::size_t k) {
                    return std::uint32_t(static_cast<unsigned char>(bytes[i + k]));
                };
                EXPECT_EQ(byte(3), 0xFFu) << "opaque in, opaque out";
                // Alpha is dropped once checked, and the rest is packed as 0xRRGGBB to match
                // Raster.
                out->pixels.push_back(byte(0) << 16 | byte(1) << 8 | byte(2));
            }
        }
        return run;
    }

    fs::path dir_;
};

TEST_F(ShapeOptionsTest, OptionsGiveTheSizeAndPixels) {
    struct Case {
        std::vector<std::string> args;
        Raster picture;
        Raster expected;
    };
    // Without '!', resize keeps the ratio and fits the box: 48 x 24 in 16 x 16 shrinks by 3 to 16
    // x 8, 8 x 8 in 24 x 16 doubles to 16 x 16, and the turned 16 x 8 in 32 x 16 doubles to 32 x
    // 16; with '!', the box size is used exactly.
    const std::vector<Case> cases{
        {{"--rotate=90"}, kNumbered, QuarterTurns(kNumbered, 1)},
        {{"--rotate=180"}, kNumbered, QuarterTurns(kNumbered, 2)},
        {{"--rotate=270"}, kNumbered, QuarterTurns(kNumbered, 3)},
        {{"--rotate=0"}, kNumbered, kNumbered},
        {{"--mirror"}, kNumbered, Mirror(kNumbered)},
        // Turned first, then mirrored, in whichever order they are given.
        {{"--rotate=90", "--mirror"}, kNumbered, Mirror(QuarterTurns(kNumbered, 1))},
        {{"--mirror", "--rotate=270"}, kNumbered, Mirror(QuarterTurns(kNumbered, 3))},
        {{"--resize=8x16"}, kNumbered, kNumbered}, // the same size: not resampled
        {{"--resize=64x64!"}, Flat(135, 240, 0x336699), Flat(64, 64, 0x336699)},
        {{"--resize=16x16"}, Flat(48, 24, 0xFF8000), Flat(16, 8, 0xFF8000)},
        {{"--resize=24x16"}, Flat(8, 8, 0x010203), Flat(16, 16, 0x010203)},
        // The box is the size after the turn.
        {{"--rotate=270", "--resize=32x16"}, Flat(8, 16, 0xFEDCBA), Flat(32, 16, 0xFEDCBA)},
    };
    // The options are joined into one label, so a failure names its case.
    for (const auto& [args, picture, expected] : cases) {
        std::string what;
        for (const std::string& arg : args)
            what += arg + " ";
        Raster out;
        const fixtures::Spawned run = Convert(picture, args, &out);
        ASSERT_EQ(run.status, 0) << what << run.err;
        EXPECT_EQ(out.width, expected.width) << what;
        EXPECT_EQ(out.height, expected.height) << what;
        EXPECT_TRUE(out == expected) << what;
    }
}

TEST_F(ShapeOptionsTest, ResizeComesAfterTheTurn) {
    // Red above, blue below; turned clockwise, blue is on the left.
    const Raster picture = Make(16, 32, [](int, int y) { return y < 16 ? 0xFF0000u : 0x0000FFu; });
    Raster out;
    // Resize is given first, but the turn still comes first: 32 x 16 fitted into 16 x 8 halves to
    // 16 x 8. Resized first, the result would be 4 x 8, turned to 8 x 4.
    const fixtures::Spawned run = Convert(picture, {"--resize=16x8", "--rotate=90"}, &out);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(out.width, 16);
    ASSERT_EQ(out.height, 8);
    // After the turn the blue half is columns 0 to 7 and the red half columns 8 to 15; only
    // columns away from that border are checked.
    for (int y = 0; y < 8; ++y) {
        // Farther from the edge than the filter reaches (3 output pixels).
        for (int x = 0; x <= 4; ++x)
            EXPECT_EQ(out.At(x, y), 0x0000FFu) << x << "," << y;
        for (int x = 11; x < 16; ++x)
            EXPECT_EQ(out.At(x, y), 0xFF0000u) << x << "," << y;
    }
}

TEST_F(ShapeOptionsTest, SizeRulesApplyToTheShapedPicture) {
    struct Case {
        std::vector<std::string> args;
        Raster picture;
        int status;
        std::string message;
    };
    // 135 x 240 fitted into 64 x 64 scales by 64/240 to 36 x 64; 8 x 8 in 2048 x 2048 grows past
    // 1024; an 8 x 1024 picture turned to 1024 x 8 is still accepted.
    const std::vector<Case> cases{
        {{}, Flat(135, 240, 0x808080), 1, "pic.bmp: 135 x 240: the sides must be multiples of 8"},
        {{"--resize=64x64!"}, Flat(135, 240, 0x808080), 0, ""},
        // Fitted inside 64 x 64, the picture is 36 x 64.
        {{"--resize=64x64"},
         Flat(135, 240, 0x808080),
         1,
         "pic.bmp: 36 x 64 (shaped from 135 x 240): the sides must be multiples of 8"},
        {{"--resize=2048x2048"},
         Flat(8, 8, 0x808080),
         1,
         "pic.bmp: 2048 x 2048 (shaped from 8 x 8): larger than 1024"},
        {{"--rotate=90"}, Flat(8, 1024, 0x808080), 0, ""},
    };
    for (const auto& [args, picture, status, message] : cases) {
        const fixtures::Spawned run = Convert(picture, args);
        // Status 1 marks a picture that breaks the size rules, apart from the usage errors tested
        // below.
        EXPECT_EQ(run.status, status) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        // A C file is expected only on success, and it is removed so the next case starts without
        // it.
        EXPECT_EQ(fs::exists(dir_ / "pic.c"), status == 0);
        fs::remove(dir_ / "pic.c");
    }
}

TEST_F(ShapeOptionsTest, BadValuesAreUsageErrors) {
    struct Case {
        std::string arg;
        std::string message;
    };
    // The refused values include angles that are not multiples of 90 or lie outside 0 to 270,
    // sizes with a zero, a missing side, a sign, a capital X or a second '!', one above 16384, and
    // a number too large to parse.
    const std::vector<Case> cases{
        {"--rotate=45", "invalid rotation '45'"},
        {"--rotate=-90", "invalid rotation '-90'"},
        {"--rotate=360", "invalid rotation '360'"},
        {"--rotate=", "invalid rotation ''"},
        {"--rotate", "option '--rotate' requires an argument"},
        {"--mirror=yes", "option '--mirror' doesn't allow an argument"},
        {"--resize=0x8", "invalid size '0x8'"},
        {"--resize=8", "invalid size '8'"},
        {"--resize=8x8!!", "invalid size '8x8!!'"},
        {"--resize=-8x8", "invalid size '-8x8'"},
        {"--resize=8X8", "invalid size '8X8'"},
        {"--resize=16385x8", "invalid size '16385x8'"},
        {"--resize=99999999999x8", "invalid size '99999999999x8'"},
    };
    for (const auto& [arg, message] : cases) {
        const fixtures::Spawned run = Convert(kNumbered, {arg});
        // Status 2 marks a usage error, apart from the status 1 of the size rules.
        EXPECT_EQ(run.status, 2) << arg;
        EXPECT_NE(run.err.find("quorvin-cli: " + message), std::string::npos) << run.err;
        // A refused option stops the run before any C file is written.
        EXPECT_FALSE(fs::exists(dir_ / "pic.c")) << arg;
    }
}

} // namespace

// quorvin-cli for displays: each preset's bytes read back by the rule its
// library documents (written here) give the picture, an option beside a
// preset overrides it, --preview writes exactly the decode of the bytes
// written, and the new options refuse what they cannot do.
#include "codegen/Decoder.h"
#include "codegen/Encoder.h"
#include "support/BmpBytes.h"
#include "support/PlainFixtures.h"
#include "support/PngPixels.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quorvin;
using namespace std::string_literals;

// A picture as the tests build it: px holds w * h pixels, row after row, and every index below is
// y * w + x.
struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px; // 0xAARRGGBB, rows from the top
};

// A 32-bit BMP whose masks include alpha.
std::string Bmp(const Pixels& pic) {
    return bmpbytes::AlphaBmpFile(pic.px, pic.w);
}

// Fills a w by h picture with opaque pixels of random RGB. The fixed seed 11 makes every run write
// the same picture, so a failing pixel can be found again.
Pixels Shapes(int w, int h) {
    Pixels pic{w, h, {}};
    std::mt19937 random(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pic.px.push_back(0xFF000000u | (std::uint32_t(random()) & 0xFFFFFFu));
    return pic;
}

// Decides whether a pixel counts as light. It computes an integer luma with the weights 77, 150
// and 29, which sum to 256, rounds it by adding 128, and compares it with 128; alpha is ignored.
// Pure green 0xFF00FF00 gives (150 * 255 + 128) / 256 = 149, light. Pure red gives (77 * 255 +
// 128) / 256 = 77, dark.
bool Light(std::uint32_t p) {
    return (77 * ((p >> 16) & 255) + 150 * ((p >> 8) & 255) + 29 * (p & 255) + 128) / 256 >= 128;
}

using DisplayTest = plain::SandboxTest;
using plain::Args;
using plain::operator+;

TEST_F(DisplayTest, PresetsReadBackByTheirLibrariesRules) {
    const Pixels pic = Shapes(24, 16);
    plain::WriteBytes(Path("pic.bmp"), Bmp(pic));
    // Runs the CLI quietly with -f, so the files of the previous case are replaced, and returns
    // the bytes written to pic.tex. Each case's options go between the fixed options and the
    // picture.
    const auto run = [&](const Args& options) {
        const fixtures::Spawned r =
            plain::RunCli(Args{"-q", "-f", "-t", "-o", "pic.c"} + options + Args{"pic.bmp"}, Dir());
        EXPECT_EQ(r.status, 0) << r.err;
        return plain::ReadBytes(Path("pic.tex"));
    };
    // Bytes past the end read as 0x100, whose low eight bits are zero. A bit test then sees a dark
    // pixel and a channel comparison fails, so short output fails the test instead of being read
    // out of range.
    const auto byte = [](const std::string& bytes, std::size_t i) {
        return i < bytes.size() ? unsigned(std::uint8_t(bytes[i])) : 0x100u;
    };
    // Adafruit GFX drawBitmap: rows of (w + 7) / 8 bytes, the pixel at
    // (i, j) in byte j * byteWidth + i / 8 under the mask 0x80 >> (i & 7).
    const auto gfx = [&](const std::string& b, int i, int j) {
        // With the width 24, byteWidth is 3. Pixel (10, 2) is in byte 2 * 3 + 1 = 7, under the
        // mask 0x80 >> 2 = 0x20.
        return (byte(b, std::size_t(j * ((pic.w + 7) / 8) + i / 8)) & (0x80u >> (i & 7))) != 0;
    };
    // XBM, drawXBitmap and u8g2's drawXBM: the same rows, the mask 1 << (i & 7).
    const auto xbm = [&](const std::string& b, int i, int j) {
        // Pixel (10, 2) is again in byte 7, now under the mask 1 << 2 = 0x04.
        return (byte(b, std::size_t(j * ((pic.w + 7) / 8) + i / 8)) & (1u << (i & 7))) != 0;
    };
    // The SSD1306 buffer: pixel (x, y) in byte x + (y / 8) * WIDTH, bit y & 7.
    const auto ssd1306 = [&](const std::string& b, int x, int y) {
        // With the width 24 and the height 16 there are two pages of 24 bytes. Pixel (5, 10) is in
        // byte 5 + 1 * 24 = 29, bit 2.
        return (byte(b, std::size_t(x + (y / 8) * pic.w)) & (1u << (y & 7))) != 0;
    };
    struct Case {
        Args options;
        std::function<bool(const std::string&, int, int)> read;
    };
    // The first three cases read each preset by its own rule. The rest check three things:
    // --bit-order beside --preset=xbm wins wherever it stands, -F l1 --pages alone gives the
    // SSD1306 layout, and --invert flips every bit of the GFX layout.
    const Case cases[] = {
        {{"--preset=adafruit-gfx"}, gfx},
        {{"--preset=xbm"}, xbm},
        {{"--preset=ssd1306"}, ssd1306},
        {{"--preset=xbm", "--bit-order=msb"}, gfx}, // an option beside overrides it
        {{"--bit-order=msb", "--preset=xbm"}, gfx}, // in either order
        {{"-F", "l1", "--pages"}, ssd1306},         // pages: top row in bit 0
        {{"--preset=adafruit-gfx", "--invert"},
         [&](const std::string& b, int x, int y) { return !gfx(b, x, y); }},
    };
    // ASSERT_EQ ends the test at the first wrong pixel. The trace names the options and the
    // message names x and y.
    for (const Case& c : cases) {
        SCOPED_TRACE(plain::Join(c.options));
        const std::string bytes = run(c.options);
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x)
                ASSERT_EQ(c.read(bytes, x, y), Light(pic.px[std::size_t(y * pic.w + x)]))
                    << x << "," << y;
    }

    // OpenGL: glTexImage2D reads rows from the bottom, R, G, B, A bytes,
    // with the pair from the header.
    const std::string gl = run({"--preset=opengl"});
    // Four bytes a pixel and no padding: 24 * 16 * 4 = 1536 bytes.
    ASSERT_EQ(gl.size(), std::size_t(pic.w * pic.h * 4));
    for (int row = 0; row < pic.h; ++row)
        for (int x = 0; x < pic.w; ++x) {
            // Row 0 of the output is the picture's bottom row, h - 1 - row, while i walks the
            // output in order.
            const std::uint32_t p = pic.px[std::size_t((pic.h - 1 - row) * pic.w + x)];
            const std::size_t i = std::size_t(row * pic.w + x) * 4;
            // The ARGB value is split into R, G, B and then A, the byte order that GL_RGBA with
            // GL_UNSIGNED_BYTE reads.
            ASSERT_EQ(byte(gl, i), (p >> 16) & 255);
            ASSERT_EQ(byte(gl, i + 1), (p >> 8) & 255);
            ASSERT_EQ(byte(gl, i + 2), p & 255);
            ASSERT_EQ(byte(gl, i + 3), p >> 24);
        }
    // The header must define the format and type constants that go to glTexImage2D, each with its
    // GL value.
    const std::string header = plain::ReadBytes(Path("pic.h"));
    EXPECT_NE(header.find("#define pic_GL_FORMAT 0x1908 /* GL_RGBA */"), std::string::npos);
    EXPECT_NE(header.find("#define pic_GL_TYPE 0x1401 /* GL_UNSIGNED_BYTE */"), std::string::npos);
}

// The CLI's bytes and its preview are both rebuilt in-process. Encode with the same request must
// give exactly pic.tex, and DecodePicture of that result must give every pixel of the PNG exactly.
TEST_F(DisplayTest, PreviewIsTheDecodeOfTheWrittenBytes) {
    Pixels pic = Shapes(32, 24);
    // Every seventh pixel gets alpha i * 13 % 256. Pixel 0 becomes clear, pixel 7 gets 91 and
    // pixel 14 gets 182, so the alpha formats and the dithering see partial coverage.
    for (std::size_t i = 0; i < pic.px.size(); i += 7)
        pic.px[i] = (pic.px[i] & 0xFFFFFFu) | std::uint32_t(i * 13 % 256) << 24;
    plain::WriteBytes(Path("pic.bmp"), Bmp(pic));
    // Gives the in-process encoder the same pixels the BMP carries, w * 4 bytes a row, so its
    // output can be compared byte for byte with the CLI's.
    const PixelRows rows{pic.w, pic.h, reinterpret_cast<const std::uint8_t*>(pic.px.data()),
                         std::ptrdiff_t(pic.w) * 4};
    struct Case {
        Args options;
        PixelFormat format;
        Dither dither;
        bool invert;
    };
    // Each case states the format, dither and inversion twice: as options for the CLI and as enum
    // values for Encode. The two must agree, or the byte comparison fails.
    const Case cases[] = {
        {{"-F", "l1", "--dither=fs"}, PixelFormat::L1, Dither::FloydSteinberg, false},
        {{"-F", "l2", "--dither=atkinson", "--invert"}, PixelFormat::L2, Dither::Atkinson, true},
        {{"-F", "rgb565", "--dither=fs"}, PixelFormat::Rgb565, Dither::FloydSteinberg, false},
        {{"-F", "argb4444", "--dither=ordered"}, PixelFormat::Argb4444, Dither::Ordered, false},
        {{"-F", "a4"}, PixelFormat::A4, Dither::None, false},
        {{"-F", "i4", "--dither=fs"}, PixelFormat::I4, Dither::FloydSteinberg, false},
        {{"-F", "rgb565a8", "--flip"}, PixelFormat::Rgb565a8, Dither::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plain::Join(c.options));
        const fixtures::Spawned run = plain::RunCli(
            Args{"-f", "-q", "-t", "--preview=p.png"} + c.options + Args{"pic.bmp"}, Dir());
        ASSERT_EQ(run.status, 0) << run.err;
        // The preview's report reaches standard error even under -q.
        EXPECT_TRUE(plain::Contains(run.err, "pic.bmp: preview p.png: largest error ")) << run.err;
        EXPECT_TRUE(plain::Contains(run.err, "; PSNR ")) << run.err;

        EncodeRequest request;
        request.layout.format = c.format;
        // Case has no field for flipping, so flip is taken from whether --flip appears among the
        // options.
        request.layout.flip = std::ranges::find(c.options, "--flip") != c.options.end();
        request.dither = c.dither;
        request.invert = c.invert;
        const EncodedPicture encoded = Encode(rows, request);
        const std::string texture = plain::ReadBytes(Path("pic.tex"));
        ASSERT_TRUE(texture == std::string(reinterpret_cast<const char*>(encoded.data.data()),
                                           encoded.data.size()))
            << "the texture is not the encoded bytes";
        // The PNG must equal this decode exactly, pixel for pixel and including alpha, with no
        // tolerance.
        const std::vector<std::uint32_t> shown = DecodePicture(encoded, c.invert);
        const plain::PngPixels png = plain::ReadPng(Path("p.png"));
        ASSERT_EQ(png.width, pic.w);
        ASSERT_EQ(png.height, pic.h);
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x)
                ASSERT_EQ(png.argb[std::size_t(y * pic.w + x)], shown[std::size_t(y * pic.w + x)])
                    << x << "," << y;
    }
}

TEST_F(DisplayTest, ThresholdBackgroundAndRowAlignFromTheCommandLine) {
    Pixels pic = Shapes(8, 8);
    // Pixel (0, 0) is fully clear but its colour bytes are still 12 34 56, so the test can see
    // what --background does with it.
    pic.px[0] = 0x00123456u; // clear
    plain::WriteBytes(Path("pic.bmp"), Bmp(pic));
    const auto texture = [&](const Args& options) {
        const fixtures::Spawned run =
            plain::RunCli(Args{"-q", "-f", "-t"} + options + Args{"pic.bmp"}, Dir());
        EXPECT_EQ(run.status, 0) << run.err;
        return plain::ReadBytes(Path("pic.tex"));
    };
    // Threshold 0 makes every pixel light: 8 rows of one byte each, with all bits set.
    EXPECT_EQ(texture({"-F", "l1", "--threshold=0"}), std::string(8, '\xFF'));
    // At 255 every pixel of this picture is dark, and --invert turns every bit on again.
    EXPECT_EQ(texture({"-F", "l1", "--threshold=255", "--invert"}), std::string(8, '\xFF'));
    // Over the background FF8000, the clear pixel takes that colour, written as R, G, B.
    EXPECT_EQ(texture({"-F", "rgb888", "--background=FF8000"}).substr(0, 3), "\xFF\x80\x00"s);
    // Without --background, the clear pixel keeps its own colour bytes.
    EXPECT_EQ(texture({"-F", "rgb888"}).substr(0, 3), "\x12\x34\x56"s);
    // Rows of 1 byte padded to 4, and the header says so.
    EXPECT_EQ(texture({"-F", "l1", "--row-align=4", "-H"}).size(), 32u);
    // The trailing space keeps a stride such as 40 or 48 from matching.
    EXPECT_TRUE(plain::Contains(plain::ReadBytes(Path("pic.h")), "#define pic_STRIDE 4 "));
}

// Each invalid option is a usage error: exit status 2 and the given message on standard error. The
// 8 by 8 picture is otherwise valid.
TEST_F(DisplayTest, RefusesWhatTheLayoutCannotDo) {
    plain::WriteBytes(Path("pic.bmp"), Bmp(Shapes(8, 8)));
    struct Case {
        Args args;
        const char* message;
    };
    const Case cases[] = {
        {{"-F", "rgb565", "--pages"}, "pages need a 1-bit format (l1, a1, i1)"},
        {{"--row-align=0"}, "invalid row alignment '0'; it is 1 to 256"},
        {{"--row-align=257"}, "invalid row alignment '257'; it is 1 to 256"},
        {{"--dither=best"}, "invalid dithering 'best'; it is none, fs, atkinson, ordered"},
        {{"--threshold=256"}, "invalid threshold '256'; it is 0 to 255"},
        {{"--background=12345"}, "invalid background '12345'; it is RRGGBB in hex"},
        {{"--palette=l8"}, "invalid palette format 'l8'"},
        {{"--preset=u8g"}, "invalid preset 'u8g'; the presets are adafruit-gfx, xbm, ssd1306"},
        {{"--bit-order=middle"}, "invalid bit order 'middle'; it is 'msb' or 'lsb'"},
    };
    for (const Case& c : cases) {
        const fixtures::Spawned run = plain::RunCli(c.args + Args{"pic.bmp"}, Dir());
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(plain::Contains(run.err, c.message)) << run.err;
    }
}

} // namespace

// The shape stage: turns and mirrors against an oracle that moves each pixel
// forward, the resize against flat colours, transparent neighbours, a table
// of box sizes and Pillow's Lanczos filter run on the same picture in the
// same (linear) light.
#include "shape/Shape.h"

#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace quorvin;

namespace {

// Copies pixels into a shared array. The vector must hold w*h words, row-major and without
// padding.
Picture MakePicture(int w, int h, std::vector<std::uint32_t> pixels) {
    Picture p;
    p.width = w;
    p.height = h;
    // The array form of shared_ptr, so the words are released with delete[].
    std::shared_ptr<std::uint32_t[]> words(new std::uint32_t[pixels.size()]);
    std::copy(pixels.begin(), pixels.end(), words.get());
    p.pixels = std::move(words);
    return p;
}

// Calls pixel(x, y) in row-major order, which also fixes the order of any random draws the
// callable makes.
template <class Pixel> Picture Generate(int w, int h, const Pixel& pixel) {
    std::vector<std::uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.push_back(pixel(x, y));
    return MakePicture(w, h, std::move(px));
}

// Copies exactly width*height words, so the picture must have pixels.
std::vector<std::uint32_t> PixelsOf(const Picture& p) {
    return {p.pixels.get(), p.pixels.get() + std::ptrdiff_t(p.width) * p.height};
}

// The oracle: each input pixel carried forward to where a quarter turn
// clockwise, or a mirror, puts it.
Picture QuarterTurn(const Picture& in) {
    // Same word count as the input. The output width is the input height.
    std::vector<std::uint32_t> out(PixelsOf(in).size());
    const int outWidth = in.height;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            out[std::size_t(x * outWidth + (in.height - 1 - y))] = in.pixels[y * in.width + x];
    return MakePicture(in.height, in.width, out);
}

Picture Mirrored(const Picture& in) {
    std::vector<std::uint32_t> out(PixelsOf(in).size());
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            out[std::size_t(y * in.width + (in.width - 1 - x))] = in.pixels[y * in.width + x];
    return MakePicture(in.width, in.height, out);
}

// Every pixel a different word, alpha included.
Picture Numbered(int w, int h) {
    // Alpha is y + 1 and the low bits are 3x, so for heights up to 255 no pixel is clear and each
    // word is distinct. For example, (2,1) gives 0x02000006.
    return Generate(w, h, [](int x, int y) {
        return 0x01000000u * std::uint32_t(y + 1) + 0x3u * std::uint32_t(x);
    });
}

} // namespace

TEST(Shape, QuarterTurnIsClockwise) {
    // a b c        d a
    // d e f   ->   e b
    //              f c
    const Picture in = MakePicture(3, 2, {'a', 'b', 'c', 'd', 'e', 'f'});
    const Picture out = Shape(in, {.turn = Turn::Cw90});
    EXPECT_EQ(out.width, 2);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(PixelsOf(out), (std::vector<std::uint32_t>{'d', 'a', 'e', 'b', 'f', 'c'}));
    // A mirror alone reverses each row.
    EXPECT_EQ(PixelsOf(Shape(in, {.mirror = true})),
              (std::vector<std::uint32_t>{'c', 'b', 'a', 'f', 'e', 'd'}));
}

TEST(Shape, TurnsAndMirrorAreExact) {
    for (const auto& [w, h] : {std::pair{5, 3}, {3, 7}, {1, 9}, {9, 1}, {1, 1}, {67, 131}}) {
        const Picture in = Numbered(w, h);
        // turned is the oracle for the current turn and advances one quarter turn per pass, so the
        // turn list must stay in the order None, Cw90, Cw180, Cw270.
        Picture turned = in;
        for (const Turn turn : {Turn::None, Turn::Cw90, Turn::Cw180, Turn::Cw270}) {
            for (const bool mirror : {false, true}) {
                // The expectation mirrors after turning, so Shape must turn first and mirror
                // second.
                const Picture expected = mirror ? Mirrored(turned) : turned;
                const Picture out = Shape(in, {.turn = turn, .mirror = mirror});
                const std::string what = std::to_string(w) + "x" + std::to_string(h) + " turned " +
                                         std::to_string(int(turn)) + (mirror ? " mirrored" : "");
                ASSERT_EQ(out.width, expected.width) << what;
                ASSERT_EQ(out.height, expected.height) << what;
                EXPECT_EQ(PixelsOf(out), PixelsOf(expected)) << what;
                // ShapedSize must predict the output size without making pixels.
                EXPECT_EQ((Size{out.width, out.height}),
                          ShapedSize({w, h}, {.turn = turn, .mirror = mirror}))
                    << what;
            }
            turned = QuarterTurn(turned);
        }
    }
}

TEST(Shape, KeepsDamageAndLeavesPicturesWithoutPixels) {
    Picture damaged = Numbered(4, 2);
    // A damage note on a decoded picture must survive both a turn and a resize.
    damaged.damage = "picture data ends early";
    EXPECT_EQ(Shape(damaged, {.turn = Turn::Cw90, .resize = ResizeBox{3, 3}}).damage,
              "picture data ends early");
    // Only the sides are set and there is no pixel array. The width stays 5000 even with a turn
    // and a box, and the result stays undecoded.
    Picture undecoded;
    undecoded.width = 5000;
    undecoded.height = 3000;
    const Picture out = Shape(undecoded, {.turn = Turn::Cw90, .resize = ResizeBox{8, 8}});
    EXPECT_EQ(out.width, 5000);
    EXPECT_FALSE(out.Decoded());
}

TEST(Shape, FitsInsideTheBox) {
    struct Case {
        Size picture;
        ResizeBox box;
        Size expected;
    };
    // Without the exact flag the aspect is kept. For example, 135 x 240 in 64 x 64 scales by
    // 64/240, giving exactly 36 across.
    const std::array cases{
        Case{{1000, 500}, {100, 100}, {100, 50}},
        Case{{500, 1000}, {100, 100}, {50, 100}},
        Case{{135, 240}, {64, 64}, {36, 64}},
        Case{{135, 240}, {64, 64, true}, {64, 64}},
        Case{{135, 240}, {270, 1000}, {270, 480}}, // grows to fill the box
        Case{{240, 135}, {100, 100}, {100, 56}},   // 56.25
        Case{{4, 6}, {3, 100}, {3, 5}},            // 4.5 rounds up
        Case{{7, 3}, {10, 10}, {10, 4}},           // 4.29
        Case{{3, 1000}, {10, 10}, {1, 10}},        // 0.03, at least one pixel
        Case{{16384, 1}, {16, 16}, {16, 1}},
        Case{{50, 50}, {200, 100}, {100, 100}},
        Case{{50, 50}, {50, 50}, {50, 50}},
        Case{{1000, 500}, {7, 16384, true}, {7, 16384}},
    };
    for (const auto& [picture, box, expected] : cases)
        EXPECT_EQ(FitInBox(picture, box), expected)
            << picture.width << "x" << picture.height << " in " << box.width << "x" << box.height
            << (box.exact ? "!" : "");
    // The box is the size after the turn.
    EXPECT_EQ(ShapedSize({135, 240}, {.turn = Turn::Cw90, .resize = ResizeBox{100, 100}}),
              (Size{100, 56}));
}

TEST(Shape, ReadsBoxesAndTurns) {
    struct Case {
        std::string_view text;
        std::optional<ResizeBox> box;
    };
    // Accepted forms are digits, a lower-case x, digits and at most one trailing !, with each side
    // from 1 to 16384. Signs, spaces, decimals, an upper-case X and oversized numbers are refused.
    const std::array cases{
        Case{"64x64", ResizeBox{64, 64, false}},
        Case{"64x32!", ResizeBox{64, 32, true}},
        Case{"1x16384", ResizeBox{1, 16384, false}},
        Case{"0x5", {}},
        Case{"5x0", {}},
        Case{"16385x1", {}},
        Case{"99999999999x1", {}},
        Case{"64X64", {}},
        Case{"x64", {}},
        Case{"64x", {}},
        Case{"64", {}},
        Case{"64x64!!", {}},
        Case{"!64x64", {}},
        Case{"-1x5", {}},
        Case{"+1x5", {}},
        Case{"1x+5", {}},
        Case{" 64x64", {}},
        Case{"64x64 ", {}},
        Case{"6.5x64", {}},
        Case{"", {}},
    };
    for (const auto& [text, box] : cases) {
        const auto read = ParseResizeBox(text);
        // Presence is checked first, so read is dereferenced only when a box is expected.
        ASSERT_EQ(read.has_value(), box.has_value()) << text;
        if (box) {
            EXPECT_EQ(read->width, box->width) << text;
            EXPECT_EQ(read->height, box->height) << text;
            EXPECT_EQ(read->exact, box->exact) << text;
        }
    }
    EXPECT_EQ(ParseTurn("90"), Turn::Cw90);
    EXPECT_EQ(ParseTurn("180"), Turn::Cw180);
    EXPECT_EQ(ParseTurn("270"), Turn::Cw270);
    EXPECT_EQ(ParseTurn("0"), Turn::None);
    // Only the exact strings 0, 90, 180 and 270 are turns. Leading zeros, trailing spaces, signs
    // and other angles give nullopt.
    for (const std::string_view bad : {"45", "-90", "360", "090", "90 ", "", "ninety"})
        EXPECT_EQ(ParseTurn(bad), std::nullopt) << bad;
}

TEST(Shape, FlatColourStaysExactlyFlat) {
    // The boxes are exact, so each output is the box itself, including 1 x 1 and growth from 1 x 1
    // to 100 x 61.
    const std::array boxes{ResizeBox{10, 7, true}, ResizeBox{100, 61, true}, ResizeBox{3, 40, true},
                           ResizeBox{1, 1, true}, ResizeBox{37, 24, true}};
    // The colours include translucent and nearly clear ones (alpha 0x01), and every output word
    // must equal the input word exactly.
    for (const std::uint32_t colour :
         {0xFF000000u, 0xFFFFFFFFu, 0xFF336699u, 0x80336699u, 0x01FEDCBAu, 0xFF010203u}) {
        for (const auto& [w, h] : {std::pair{37, 23}, {1, 1}, {2, 5}}) {
            const Picture in = Generate(w, h, [&](int, int) { return colour; });
            for (const ResizeBox& box : boxes) {
                const Picture out = Shape(in, {.resize = box});
                ASSERT_EQ(out.width, box.width);
                ASSERT_EQ(out.height, box.height);
                for (const std::uint32_t p : PixelsOf(out))
                    ASSERT_EQ(p, colour) << std::hex << colour << std::dec << " " << w << "x" << h
                                         << " -> " << box.width << "x" << box.height;
            }
        }
    }
}

TEST(Shape, ExtremeShapes) {
    // Sizes where the filter spans the whole picture or a single pixel; run
    // under the sanitizers, they also show that no read passes the edges.
    for (const auto& [w, h, ow, oh] : {std::array{1, 1, 1000, 3},
                                       {1000, 3, 1, 1},
                                       {2, 1000, 1000, 2},
                                       {1, 1, 1, 1000},
                                       {500, 1, 1, 500},
                                       {3, 7, 2, 1000}}) {
        // A single flat, translucent colour. Every output pixel must equal it even where one side
        // grows from 1 to 1000.
        const Picture in = Generate(w, h, [](int, int) { return 0xC0A05010u; });
        const Picture out = Shape(in, {.resize = ResizeBox{ow, oh, true}});
        ASSERT_EQ((Size{out.width, out.height}), (Size{ow, oh}));
        for (const std::uint32_t p : PixelsOf(out))
            ASSERT_EQ(p, 0xC0A05010u) << w << "x" << h << " -> " << ow << "x" << oh;
    }
}

TEST(Shape, TransparentPixelsLendNoColour) {
    // Left: fully transparent red; right: half-transparent green.
    const Picture in =
        Generate(40, 20, [](int x, int) { return x < 20 ? 0x00FF0000u : 0x8000FF00u; });
    // One box shrinks to about a third and the other grows by about 2.4.
    for (const ResizeBox& box : {ResizeBox{13, 7, true}, ResizeBox{97, 50, true}}) {
        const Picture out = Shape(in, {.resize = box});
        int seen = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const std::uint32_t p = out.pixels[y * out.width + x];
                // Any output pixel with alpha 0 must be the all-zero word, so a clear result
                // carries no leftover colour.
                if (p >> 24 == 0) {
                    EXPECT_EQ(p, 0u) << x << "," << y;
                    continue;
                }
                ++seen;
                // Every visible pixel must be pure green: the clear red half may lower alpha but
                // never tint.
                EXPECT_EQ(p & 0xFFFFFFu, 0x00FF00u)
                    << std::hex << p << std::dec << " at " << x << "," << y;
            }
        // More than a third of the output must be visible, so an output that is entirely clear
        // cannot pass.
        EXPECT_GT(seen, out.width * out.height / 3);
        // Far from the edge, the alpha stays what it was.
        EXPECT_EQ(out.pixels[out.width - 1], 0x8000FF00u);
    }
}

namespace {

// The photograph-like test picture: smooth gradients, hard-edged shapes and
// noise, the same on every run.
Picture Photograph(int w, int h) {
    // The fixed seed makes the noise, and so the comparison with Pillow, repeat from run to run.
    std::mt19937 random(18);
    return Generate(w, h, [&](int x, int y) {
        // The base colour: red is a sine-cosine wave around 128, green rises down the picture and
        // blue falls to the right.
        double c[3] = {128 + 100 * std::sin(x * 0.02) * std::cos(y * 0.015), 40 + 180.0 * y / h,
                       200 - 150.0 * x / w};
        const double dx = x - w * 0.4, dy = y - h * 0.55;
        // A disc of radius 60, centred 40% across and 55% down.
        if (dx * dx + dy * dy < 60.0 * 60.0) // a disc
            c[0] = 240, c[1] = 30 + c[1] * 0.1;
        if (x > w * 3 / 4 && y > h / 5 && y < h / 2) // a box
            c[2] = 10, c[1] = 250;
        if ((x / 6 + y / 6) % 2 == 0 && x < w / 8 && y > h * 3 / 4) // fine checks
            c[0] = c[1] = c[2] = 20;
        std::uint32_t p = 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
            // Adds noise of -12 to +12 from random() % 25, then clamps and rounds. Channel i lands
            // at bit 16 - 8i, giving R, G, B from high to low.
            const double noisy = c[i] + double(random() % 25) - 12;
            p |= std::uint32_t(std::lround(std::clamp(noisy, 0.0, 255.0))) << (16 - 8 * i);
        }
        return p;
    });
}

// sRGB and linear light, written out from their definition.
double ToLinear(int code) {
    // Code 10 gives 10/255 = 0.0392, under 0.04045, so the straight segment gives about 0.00304.
    const double v = code / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
int ToCode(double linear) {
    // Clamps first, because Lanczos rings and can leave values outside 0 to 1. Linear 1 encodes to
    // code 255.
    const double v = std::clamp(linear, 0.0, 1.0);
    const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return int(std::lround(s * 255));
}

// Pillow's Lanczos resize of each channel, as 32-bit floats in a mode "F"
// picture, of `planes` (w x h floats each) written to `folder`.
const char* const kPillowScript = R"(
import sys
from PIL import Image
folder, w, h, ow, oh, mode = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
data = open(folder + '/in', 'rb').read()
if mode == 'linear':
    size = w * h * 4
    out = b''.join(Image.frombytes('F', (w, h), data[i * size:(i + 1) * size], 'raw', 'F;32F')
                   .resize((ow, oh), Image.LANCZOS).tobytes('raw', 'F;32F') for i in range(3))
else:
    out = Image.frombytes('RGB', (w, h), data).resize((ow, oh), Image.LANCZOS).tobytes()
open(folder + '/out', 'wb').write(out)
)";

std::string RunPillow(const std::string& input, int w, int h, int ow, int oh, const char* mode) {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char folderName[] = "/tmp/quorvin-shape-XXXXXX";
    const std::string folder = ::mkdtemp(folderName);
    // The temporary stream is flushed and closed at the end of this statement, before Python reads
    // the file.
    std::ofstream(folder + "/in", std::ios::binary) << input;
    // The arguments follow the script's sys.argv order: folder, w, h, ow, oh, mode.
    const fixtures::Spawned run =
        fixtures::Spawn({"/usr/bin/python3", "-c", kPillowScript, folder, std::to_string(w),
                         std::to_string(h), std::to_string(ow), std::to_string(oh), mode});
    // A failed run is reported but the test carries on. The out file is then missing or short,
    // which the size checks in CompareWithPillow also catch.
    EXPECT_EQ(run.status, 0) << "Pillow (python3-pil) is needed: " << run.err;
    std::ifstream file(folder + "/out", std::ios::binary);
    std::string out{std::istreambuf_iterator<char>(file), {}};
    std::filesystem::remove_all(folder);
    return out;
}

// Mean squared error over all values with a peak of 255. a and b must be the same length.
double Psnr(const std::vector<int>& a, const std::vector<int>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += double(a[i] - b[i]) * (a[i] - b[i]);
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// How close our resize of the photograph-like picture comes to Pillow's.
struct Agreement {
    double psnr = 0;      // against Pillow in linear light, in dB
    int largest = 0;      // the largest difference of one 8-bit value
    double gammaPsnr = 0; // against Pillow's resize of the sRGB bytes
};

Agreement CompareWithPillow(int w, int h, int ow, int oh) {
    const Picture photo = Photograph(w, h);
    // The exact box gives precisely ow x oh pixels, to line up with Pillow's output.
    const Picture ours = Shape(photo, {.resize = ResizeBox{ow, oh, true}});
    EXPECT_EQ(ours.width, ow);
    EXPECT_EQ(ours.height, oh);
    std::vector<int> mine; // R, G, B codes, pixel by pixel
    for (const std::uint32_t p : PixelsOf(ours))
        for (int i = 0; i < 3; ++i)
            mine.push_back(int((p >> (16 - 8 * i)) & 0xFF));

    // Linear light: three planes of 32-bit floats, little-endian.
    std::string planes;
    // Three planes, R then G then B, each w*h floats in row-major order, matching the script's
    // slices of w * h * 4 bytes.
    for (int i = 0; i < 3; ++i)
        for (const std::uint32_t p : PixelsOf(photo)) {
            const float v = float(ToLinear(int((p >> (16 - 8 * i)) & 0xFF)));
            planes.append(reinterpret_cast<const char*>(&v), 4);
        }
    const std::string linear = RunPillow(planes, w, h, ow, oh, "linear");
    EXPECT_EQ(linear.size(), std::size_t(ow) * oh * 3 * 4);
    std::vector<int> pillow(mine.size());
    // Reads only when Pillow returned 3 * ow * oh floats. Otherwise pillow stays all zero and the
    // PSNR drops below the floor.
    for (int i = 0; i < 3 && linear.size() == mine.size() * 4; ++i)
        for (int k = 0; k < ow * oh; ++k) {
            float v;
            // Plane i starts at i * ow * oh floats, and its pixel k is stored at k * 3 + i to
            // interleave like mine.
            std::memcpy(&v, linear.data() + (std::ptrdiff_t(i) * ow * oh + k) * 4, 4);
            pillow[std::size_t(k * 3 + i)] = ToCode(v);
        }

    // For the record: Pillow on the gamma-encoded bytes, as it resizes by default.
    std::string bytes;
    for (const std::uint32_t p : PixelsOf(photo))
        for (int i = 0; i < 3; ++i)
            bytes += char((p >> (16 - 8 * i)) & 0xFF);
    // This mode resizes the interleaved RGB bytes directly. Its PSNR is only printed and never
    // checked against a floor.
    const std::string encoded = RunPillow(bytes, w, h, ow, oh, "encoded");
    EXPECT_EQ(encoded.size(), mine.size());
    std::vector<int> gammaCodes(mine.size());
    // Bounded by both sizes, so a short Pillow output leaves zeros rather than reading past the
    // end.
    for (std::size_t i = 0; i < encoded.size() && i < mine.size(); ++i)
        gammaCodes[i] = static_cast<unsigned char>(encoded[i]);

    // largest starts at 0 and is filled in by the loop below.
    Agreement agreement{Psnr(mine, pillow), 0, Psnr(mine, gammaCodes)};
    for (std::size_t i = 0; i < mine.size(); ++i)
        agreement.largest = std::max(agreement.largest, std::abs(mine[i] - pillow[i]));
    std::cout << w << "x" << h << " -> " << ow << "x" << oh << ": PSNR against Pillow's Lanczos "
              << agreement.psnr << " dB in linear light (largest difference " << agreement.largest
              << "), " << agreement.gammaPsnr << " dB against its resize of the sRGB bytes\n";
    return agreement;
}

} // namespace

TEST(Shape, ShrinkingByFourMatchesPillowInLinearLight) {
    const Agreement agreement = CompareWithPillow(512, 384, 128, 96);
    // RecordProperty stores the value in the test's XML report.
    RecordProperty("psnr_linear_db", std::to_string(agreement.psnr));
    // 40 dB allows a mean squared error of up to 6.5 per 8-bit value.
    EXPECT_GE(agreement.psnr, 40.0);
}

TEST(Shape, OtherScalesMatchPillowInLinearLight) {
    // Larger both ways (filtered down first), wider but shorter, narrower but
    // taller (filtered across first).
    for (const auto& [w, h, ow, oh] :
         {std::array{160, 120, 400, 300}, {300, 200, 420, 90}, {400, 100, 150, 330}})
        EXPECT_GE(CompareWithPillow(w, h, ow, oh).psnr, 40.0);
}

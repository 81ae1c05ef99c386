/*
 * Tests palette building and nearest-colour matching. BuildPalette is checked for exact palettes
 * in first-seen order, for staying within the entry count, for one shared clear entry, for
 * identical results across threads and row strides, and for a PSNR floor on a synthetic photo.
 * PaletteMatcher is checked against a double-precision oracle that turns every entry and query
 * into the same seven-coordinate point and compares squared distances, so only how near the chosen
 * entry is matters, not which of two tied entries wins. Pic pads its rows, so the code under test
 * must step by the stride in PixelRows.
 */
#include "codegen/Quantizer.h"
#include "common/PixelRows.h"
#include "support/SyntheticPhoto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace quorvin;

namespace {

// A picture of 0xAARRGGBB words, rows from the top, each row followed by
// `pad` spare words (so a reader must step by bytesPerLine).
struct Pic {
    // Width and height in pixels, and the number of filler words after each row.
    int w = 0, h = 0, pad = 0;
    // Row-major words with pad filler words after each row. The filler is a fixed nonzero pattern,
    // so a reader that ignores the stride picks up a wrong colour instead of zero.
    std::vector<std::uint32_t> px;

    // Takes w words per row from the tightly packed input and appends pad filler words after each
    // row, so words must hold at least w*h entries. For w=3, h=2, pad=1, px holds 8 words, and
    // indices 3 and 7 are filler.
    Pic(int width, int height, std::vector<std::uint32_t> words, int padding = 0)
        : w(width), h(height), pad(padding) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                px.push_back(words[std::size_t(y * w + x)]);
            px.insert(px.end(), std::size_t(pad), 0xDEADBEEFu);
        }
    }
    // Returns a view into px, so the Pic must outlive the PixelRows. The stride is (w + pad) * 4
    // bytes, for example 16 bytes for w=3, pad=1.
    PixelRows Rows() const {
        return {w, h, reinterpret_cast<const std::uint8_t*>(px.data()),
                std::ptrdiff_t(w + pad) * 4};
    }
    // Reads through the padded layout, stepping w + pad words per row.
    std::uint32_t At(int x, int y) const { return px[std::size_t(y * (w + pad) + x)]; }
};

// Gives count pseudo-random words that repeat for the same seed. With withAlpha false, the top
// byte is forced to 0xFF and the RGB comes from the top 24 bits of each draw.
std::vector<std::uint32_t> NoiseWords(std::size_t count, std::uint32_t seed, bool withAlpha) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> words(count);
    for (auto& word : words)
        word = withAlpha ? std::uint32_t(random()) : 0xFF000000u | (std::uint32_t(random()) >> 8);
    return words;
}

// ---- The oracle: the comparison space, written out in double precision ----

double Decode(double v) {
    // The sRGB curve from an encoded value to linear light. Below 0.04045 it is the straight
    // segment, so 0.04 decodes to about 0.0031.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Seven coordinates: scaled Oklab L, a and b, then premultiplied sRGB R, G and B, then alpha times
// 3.
struct Point {
    double c[7];
};

// Oklab x 1.5 (from linear light) and the sRGB channels, both times alpha,
// then alpha x 3. A colour beyond 0 to 1, as error diffusion makes, is taken
// as it is: a signed cube root, and the sRGB curve mirrored below 0.
Point OraclePointLinear(const double (&linear)[3], const double (&srgb)[3], double alpha) {
    const double lr = linear[0], lg = linear[1], lb = linear[2];
    // std::cbrt keeps the sign of a negative argument, so an overshooting colour from error
    // diffusion still maps to a real point instead of NaN.
    const double l = std::cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
    const double m = std::cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
    const double s = std::cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
    // Weighting by alpha collapses every clear colour to the origin in all seven coordinates,
    // whatever its RGB.
    const double k = 1.5 * alpha;
    // For opaque white the last four coordinates come out as 1, 1, 1 and 3.
    return {{k * (0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
             k * (1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
             k * (0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s), alpha * srgb[0],
             alpha * srgb[1], alpha * srgb[2], 3 * alpha}};
}

// The encoded channels are decoded for the Oklab part and used as they are for the sRGB part.
Point OraclePoint(double r, double g, double b, double alpha) {
    return OraclePointLinear({Decode(r), Decode(g), Decode(b)}, {r, g, b}, alpha);
}

// Splits 0xAARRGGBB into channels over 255. For example, 0x80FF0000 gives r = 1, g = b = 0 and
// alpha = 128/255, about 0.502.
Point OraclePoint(std::uint32_t argb) {
    return OraclePoint(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                       (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

// Plain squared Euclidean distance over all seven coordinates. Any weighting is already built into
// the point.
double Distance2(const Point& p, const Point& q) {
    double sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += (p.c[i] - q.c[i]) * (p.c[i] - q.c[i]);
    return sum;
}

// The PSNR of a picture mapped to its palette against the picture, over the
// sRGB channels.
double Psnr(const std::vector<std::uint32_t>& words, const std::vector<std::uint32_t>& palette,
            const PaletteMatcher& matcher) {
    // Sum of squared differences over R, G and B of every pixel. Alpha is left out because the
    // shifts stop before bit 24.
    double squares = 0;
    for (std::uint32_t word : words) {
        // The matcher's index selects the replacement word. A -1 from an empty palette would index
        // out of range, so the palette must be non-empty.
        const std::uint32_t mapped = palette[std::size_t(matcher.Nearest(word))];
        for (int shift = 0; shift < 24; shift += 8) {
            const double d = double((word >> shift) & 0xFF) - double((mapped >> shift) & 0xFF);
            squares += d * d;
        }
    }
    // Mean squared error per channel against a peak of 255. A mean error of 1 gives
    // 10*log10(65025), about 48.1 dB. A perfect match divides by zero, and the resulting infinity
    // passes any floor.
    return 10 * std::log10(255.0 * 255.0 / (squares / (3.0 * double(words.size()))));
}

// Built on the first call and shared by every test that uses it, so the 1024 x 768 picture is made
// only once.
const fixtures::SyntheticPhoto& Photo() {
    static const fixtures::SyntheticPhoto photo(1024, 768);
    return photo;
}

// ---- BuildPalette: exact palettes ----

TEST(BuildPalette, GivesAFewColoursExactlyInOrderOfFirstAppearance) {
    constexpr std::uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;
    // HalfR differs from R only in alpha. The two clear words differ in RGB, yet the cases expect
    // both to become the single entry 0x00000000.
    constexpr std::uint32_t HalfR = 0x80FF0000, Clear1 = 0x00123456, Clear2 = 0x00FFFFFF;
    struct Case {
        const char* what;
        int w, h, pad;
        std::vector<std::uint32_t> pixels;
        int maxColours;
        std::vector<std::uint32_t> palette;
    };
    // In the clear-pixel case, Clear1 is first seen at index 1, so the clear entry is expected
    // second, between R and G.
    const Case cases[] = {
        {.what = "one pixel",
         .w = 1,
         .h = 1,
         .pad = 0,
         .pixels = {G},
         .maxColours = 2,
         .palette = {G}},
        {.what = "two colours, the second first seen at the end of row 0",
         .w = 3,
         .h = 2,
         .pad = 1,
         .pixels = {B, B, R, R, B, R},
         .maxColours = 2,
         .palette = {B, R}},
        {.what = "rows from the top, not columns",
         .w = 2,
         .h = 2,
         .pad = 0,
         .pixels = {W, G, R, W},
         .maxColours = 4,
         .palette = {W, G, R}},
        {.what = "alpha makes a colour of its own",
         .w = 4,
         .h = 1,
         .pad = 0,
         .pixels = {R, HalfR, R, HalfR},
         .maxColours = 2,
         .palette = {R, HalfR}},
        {.what = "every alpha-0 pixel is the one entry 0x00000000, where first seen",
         .w = 4,
         .h = 2,
         .pad = 2,
         .pixels = {R, Clear1, G, Clear2, Clear2, B, Clear1, W},
         .maxColours = 16,
         .palette = {R, 0x00000000, G, B, W}},
        {.what = "exactly 4 colours in 4 entries",
         .w = 2,
         .h = 2,
         .pad = 0,
         .pixels = {W, B, G, HalfR},
         .maxColours = 4,
         .palette = {W, B, G, HalfR}},
    };
    // Each case compares the whole palette vector, so both order and size must match.
    for (const auto& [what, w, h, pad, pixels, maxColours, palette] : cases) {
        const Pic pic(w, h, pixels, pad);
        EXPECT_EQ(BuildPalette(pic.Rows(), maxColours), palette) << what;
    }
}

TEST(BuildPalette, Gives256DistinctColoursExactly) {
    // 256 colours, each twice, in a shuffled order: the expected palette is
    // the order in which the words first appear.
    std::vector<std::uint32_t> words = NoiseWords(256, 7, true);
    // Alpha of at least 1 keeps each word its own entry, because clear words would fold into
    // 0x00000000.
    for (auto& word : words)
        word |= 0x01000000u; // no alpha 0
    // Appending a copy gives 512 words, each colour twice, which fills a 32 x 16 picture exactly.
    words.insert(words.end(), words.begin(), words.end());
    std::shuffle(words.begin(), words.end(), std::mt19937(3));
    // The expected palette is a first-seen scan over the shuffled words in row order.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t word : words)
        if (std::find(expected.begin(), expected.end(), word) == expected.end())
            expected.push_back(word);
    // Guards against two noise draws colliding, which would leave fewer than 256 colours.
    ASSERT_EQ(expected.size(), 256u);
    const Pic pic(32, 16, words);
    // With exactly as many colours as entries, the palette must be exact, not quantised.
    EXPECT_EQ(BuildPalette(pic.Rows(), 256), expected);
}

TEST(BuildPalette, QuantisesWhenThereAreMoreColoursThanEntries) {
    for (const int maxColours : {2, 4, 16, 256}) {
        // maxColours + 1 colours, in bands.
        std::vector<std::uint32_t> words;
        // Colours 0 to maxColours inclusive, one more than the entry count, each repeated 5 times.
        // For i = 256, red is 1, green is 0 and blue is 256*37 & 0xFF = 0, giving 0xFF010000,
        // which is distinct from i = 0.
        for (std::uint32_t i = 0; i <= std::uint32_t(maxColours); ++i)
            for (int k = 0; k < 5; ++k)
                words.push_back(0xFF000000u | (i >> 8) << 16 | (i & 0xFF) << 8 | (i * 37 & 0xFF));
        // A single row holding every band, 5 * (maxColours + 1) pixels wide.
        const Pic pic(int(words.size()), 1, words);
        const std::vector<std::uint32_t> palette = BuildPalette(pic.Rows(), maxColours);
        // Only the bounds are checked, so the quantiser may use fewer entries than allowed.
        EXPECT_GE(palette.size(), 1u) << maxColours;
        EXPECT_LE(palette.size(), std::size_t(maxColours)) << maxColours;
        for (std::uint32_t entry : palette)
            EXPECT_EQ(entry >> 24, 0xFFu) << "an opaque picture gets opaque entries";
    }
}

// 608 colours a level apart (within a handful of 6-bit buckets): 256
// entries spread among them, so the mapped picture is nearly exact.
TEST(BuildPalette, KeepsCloseColoursApart) {
    std::vector<std::uint32_t> words;
    // Red takes 40 to 43 from the low two bits, green takes 100 to 103 from the next two, and blue
    // runs from 0 to 37 as i >> 4. That makes all 608 = 4 * 4 * 38 words distinct.
    for (std::uint32_t i = 0; i < 608; ++i)
        words.push_back(0xFF000000u | (40 + (i & 3)) << 16 | (100 + ((i >> 2) & 3)) << 8 | i >> 4);
    const Pic pic(608, 1, words);
    const std::vector<std::uint32_t> palette = BuildPalette(pic.Rows(), 256);
    ASSERT_EQ(palette.size(), 256u);
    // 52 dB needs a mean squared error per channel under about 0.41, so nearly every pixel must
    // map to an exact or one-level-off entry.
    EXPECT_GE(Psnr(words, palette, PaletteMatcher(palette)), 52.0);
}

TEST(BuildPalette, EmptyPictureGivesAnEmptyPalette) {
    // A default PixelRows and a zero-width view with a null pointer both hold no pixels, so
    // neither may be read.
    EXPECT_TRUE(BuildPalette(PixelRows{}, 16).empty());
    EXPECT_TRUE(BuildPalette(PixelRows{0, 5, nullptr, 0}, 16).empty());
}

TEST(BuildPalette, RefusesACountOutsideOneTo256) {
    const Pic pic(1, 1, {0xFF000000u});
    // 0 and 257 sit just outside the range, and -1 checks a negative. Each must throw
    // invalid_argument with this exact message, and a call that returns counts as a failure.
    for (const int maxColours : {0, -1, 257}) {
        try {
            BuildPalette(pic.Rows(), maxColours);
            ADD_FAILURE() << maxColours << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "BuildPalette: maxColours must be 1 to 256");
        }
    }
}

// ---- BuildPalette: transparent pixels, determinism, quality ----

TEST(BuildPalette, TransparentPixelsShareEntryZero) {
    // Noise (more colours than entries) with one pixel in five clear, of
    // every colour.
    std::vector<std::uint32_t> words = NoiseWords(64 * 64, 11, false);
    // Clears alpha in every fifth word but keeps its RGB, so clear pixels come in many colours
    // that must all fold into one entry.
    for (std::size_t i = 0; i < words.size(); i += 5)
        words[i] &= 0x00FFFFFFu;
    const Pic pic(64, 64, words);
    for (const int maxColours : {2, 4, 16, 256}) {
        const std::vector<std::uint32_t> palette = BuildPalette(pic.Rows(), maxColours);
        // Noise has far more colours than entries, so every entry is expected to be used.
        ASSERT_EQ(palette.size(), std::size_t(maxColours));
        // Word 0 is clear, so first-seen order puts the clear entry at the front.
        EXPECT_EQ(palette[0], 0x00000000u) << maxColours;
        EXPECT_EQ(std::count_if(palette.begin(), palette.end(),
                                [](std::uint32_t entry) { return (entry >> 24) == 0; }),
                  1)
            << maxColours;
        // Clear pixels must map to entry 0 and visible pixels never, so a visible pixel can't be
        // matched to the clear entry.
        const PaletteMatcher matcher(palette);
        for (std::size_t i = 0; i < words.size(); ++i)
            if ((words[i] >> 24) == 0)
                ASSERT_EQ(matcher.Nearest(words[i]), 0) << std::hex << words[i];
            else
                ASSERT_NE(matcher.Nearest(words[i]), 0) << std::hex << words[i];
    }
}

TEST(BuildPalette, IsTheSameOnEveryRunLayoutAndThread) {
    const fixtures::SyntheticPhoto photo(128, 96, 5);
    std::vector<std::uint32_t> words = photo.Words();
    for (std::size_t i = 0; i < words.size(); i += 7) // translucent and clear pixels too
        words[i] = (words[i] & 0x00FFFFFFu) | std::uint32_t(i % 3) << 30;
    // The same pixels, one copy tight and one with 3 filler words per row, so the palette must not
    // depend on the stride.
    const Pic tight(128, 96, words), padded(128, 96, words, 3);
    for (const int maxColours : {4, 256}) {
        const std::vector<std::uint32_t> first = BuildPalette(tight.Rows(), maxColours);
        // Again, at once in two threads, one of them on rows with padding.
        std::vector<std::uint32_t> inThread[2];
        // Both threads run at once. Any dependence on timing or on state shared between calls
        // would show as a mismatch with the reference.
        std::thread a([&] { inThread[0] = BuildPalette(tight.Rows(), maxColours); });
        std::thread b([&] { inThread[1] = BuildPalette(padded.Rows(), maxColours); });
        // Both joins finish before the results are read.
        a.join();
        b.join();
        EXPECT_EQ(inThread[0], first);
        EXPECT_EQ(inThread[1], first);
    }
}

// The floors are pngquant's PSNR on the same picture (pngquant --nofs,
// default speed; bench/quantiser-vs-pngquant.sh) minus 0.5 dB: 37.36 dB for
// 256 colours, 27.22 dB for 16.
TEST(BuildPalette, SyntheticPhotoReachesThePsnrFloor) {
    const struct {
        int colours;
        double floor;
    } cases[] = {{256, 36.86}, {16, 26.72}};
    for (const auto& [colours, floor] : cases) {
        const std::vector<std::uint32_t> palette = BuildPalette(Photo().Rows(), colours);
        ASSERT_EQ(palette.size(), std::size_t(colours));
        // Words() gives the same pixels that Rows() views, so the PSNR is measured on the picture
        // that was quantised.
        EXPECT_GE(Psnr(Photo().Words(), palette, PaletteMatcher(palette)), floor) << colours;
    }
}

// ---- PaletteMatcher against brute force ----

// Checks that the matcher's choice for each query is as near as the oracle's
// nearest entry (a float and a double computation may order near ties
// differently, so distances are compared, not indices).
TEST(PaletteMatcher, NearestIsAsNearAsBruteForce) {
    // One generator serves all sizes, so queries differ from size to size but repeat from run to
    // run.
    std::mt19937 random(21);
    for (const std::size_t size : {2u, 4u, 16u, 256u}) {
        // For size 2, both of the next lines write entry 1, which ends as 0x80000000, half-alpha
        // black.
        std::vector<std::uint32_t> palette = NoiseWords(size, std::uint32_t(size), false);
        palette[1] = 0x00000000u;                                          // a clear entry
        palette[size - 1] = (palette[size - 1] & 0xFFFFFFu) | 0x80000000u; // a translucent one
        std::vector<Point> points;
        for (std::uint32_t entry : palette)
            points.push_back(OraclePoint(entry));
        const PaletteMatcher matcher(palette);
        // Accepts the chosen index if its oracle distance is within 1e-5 of the nearest entry's.
        // describe is a lambda, so the message text is built only when the expectation fails.
        const auto check = [&](const Point& query, int chosen, auto describe) {
            ASSERT_GE(chosen, 0);
            ASSERT_LT(std::size_t(chosen), size);
            double best = std::numeric_limits<double>::infinity();
            for (const Point& p : points)
                best = std::min(best, Distance2(query, p));
            EXPECT_LE(Distance2(query, points[std::size_t(chosen)]), best + 1e-5)
                << size << " entries, " << describe();
        };
        for (int i = 0; i < 4000; ++i) {
            const std::uint32_t rgb = std::uint32_t(random()) & 0xFFFFFFu;
            // One query in 8 gets a random alpha from the top byte of a draw, and the rest are
            // opaque.
            const std::uint32_t alpha = i % 8 == 0 ? std::uint32_t(random()) >> 24 : 0xFF;
            const std::uint32_t argb = alpha << 24 | rgb;
            check(OraclePoint(argb), matcher.Nearest(argb), [&] { return argb; });
        }
        // Linear light, with the overshoot of error diffusion.
        std::uniform_real_distribution<float> channel(-0.1f, 1.1f);
        for (int i = 0; i < 2000; ++i) {
            const float r = channel(random), g = channel(random), b = channel(random);
            // Alpha is drawn from the same -0.1 to 1.1 range and then clamped, so about 1 draw in
            // 12 lands at exactly 0.
            const float a = i % 8 == 0 ? std::clamp(channel(random), 0.0f, 1.0f) : 1.0f;
            // The inverse of Decode, mirrored for negatives: -0.5 encodes as minus the encoding of
            // 0.5, matching the oracle's signed handling of overshoot.
            const auto encode = [](double v) {
                const double m = std::fabs(v);
                const double e = m <= 0.0031308 ? 12.92 * m : 1.055 * std::pow(m, 1 / 2.4) - 0.055;
                return v < 0 ? -e : e;
            };
            // The oracle gets the channels widened to double, while the matcher gets the same
            // floats.
            check(OraclePointLinear({r, g, b}, {encode(r), encode(g), encode(b)}, a),
                  matcher.NearestLinear(r, g, b, a), [&] {
                      return std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) +
                             " " + std::to_string(a);
                  });
        }
    }
}

TEST(PaletteMatcher, ExactColoursMapToTheirOwnEntry) {
    std::vector<std::uint32_t> palette = NoiseWords(256, 5, true);
    // Forces alpha to at least 1 so that only entries 7 and 9 are clear.
    for (auto& entry : palette)
        entry |= 0x01000000u; // clear only where set below
    palette[7] = 0x00000000u;
    // A clear entry with another RGB is still matched exactly by its own word, while every other
    // clear word goes to entry 7.
    palette[9] = 0x00FF00FFu;  // clear with another colour: still its own entry
    palette[20] = palette[30]; // equal entries: the first
    const PaletteMatcher matcher(palette);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // The index of the first equal entry, so entry 30 is expected to resolve to entry 20.
        const auto first = std::find(palette.begin(), palette.end(), palette[i]) - palette.begin();
        EXPECT_EQ(matcher.Nearest(palette[i]), int(first)) << std::hex << palette[i];
    }
    EXPECT_EQ(matcher.Nearest(0x00ABCDEFu), 7) << "another clear colour: the first clear entry";
    // With alpha 0, the linear lookup must also pick the first clear entry, whatever the colour
    // channels hold.
    EXPECT_EQ(matcher.NearestLinear(0.3f, 0.2f, 0.1f, 0.0f), 7);
}

TEST(PaletteMatcher, EmptyPaletteMatchesNothing) {
    // An empty span gives a matcher with no entries, and both lookups must return -1.
    const PaletteMatcher matcher{std::span<const std::uint32_t>()};
    EXPECT_EQ(matcher.Nearest(0xFF123456u), -1);
    EXPECT_EQ(matcher.NearestLinear(0.5f, 0.5f, 0.5f, 1.0f), -1);
}

} // namespace

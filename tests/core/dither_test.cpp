// Dithering that is right, not only different: the share of set bits of a
// flat grey is its linear luminance, a gentle ramp keeps its block means,
// transparent pixels are left alone and spread nothing, ordered dithering
// of a flat field is the Bayer pattern, and every run gives the same bytes.
// Also the round trip: the decoder gives every format's picture back within
// the format's precision.
#include "codegen/Decoder.h"
#include "codegen/Encoder.h"

#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quorvin;

namespace {

using testpics::Pic;

Pic Flat(int w, int h, std::uint32_t argb) {
    return {w, h, std::vector<std::uint32_t>(std::size_t(w * h), argb)};
}

// The sRGB curve, as the standard gives it.
double Linear(double srgb255) {
    const double v = srgb255 / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

EncodeRequest Request(PixelFormat format, Dither dither) {
    EncodeRequest request;
    request.layout.format = format;
    request.dither = dither;
    return request;
}

// The bit of pixel (x, y) in l1 rows, the first pixel in the highest bit.
int Bit(const EncodedPicture& e, int x, int y) {
    return (e.data[std::size_t(y) * e.Stride() + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
}

double SetShare(const EncodedPicture& e) {
    int set = 0;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            set += Bit(e, x, y);
    return double(set) / (e.width * e.height);
}

// The 8 x 8 Bayer matrix, built as its recursion defines it.
std::vector<int> Bayer(int n) {
    if (n == 1)
        return {0};
    const std::vector<int> half = Bayer(n / 2);
    std::vector<int> m(std::size_t(n * n));
    const int offsets[2][2] = {{0, 2}, {3, 1}};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m[std::size_t(y * n + x)] =
                4 * half[std::size_t((y % (n / 2)) * (n / 2) + x % (n / 2))] +
                offsets[y / (n / 2)][x / (n / 2)];
    return m;
}

TEST(Dither, FlatGreyToL1HasItsLinearLuminanceInSetBits) {
    for (const unsigned grey : {128u, 64u, 200u, 16u}) {
        SCOPED_TRACE(grey);
        const Pic pic = Flat(256, 256, 0xFF000000u | grey * 0x010101u);
        const EncodedPicture e =
            Encode(pic.Rows(), Request(PixelFormat::L1, Dither::FloydSteinberg));
        EXPECT_NEAR(SetShare(e), Linear(grey), 0.01);
    }
    // Undithered, 128 is all set; the threshold moves the split.
    const Pic pic = Flat(16, 16, 0xFF808080u);
    EXPECT_EQ(SetShare(Encode(pic.Rows(), Request(PixelFormat::L1, Dither::None))), 1.0);
    EncodeRequest high = Request(PixelFormat::L1, Dither::None);
    high.threshold = 129;
    EXPECT_EQ(SetShare(Encode(pic.Rows(), high)), 0.0);
}

TEST(Dither, AlphaIsDitheredAsAChannelOfItsOwn) {
    // Alpha is not light: its share of set bits is its own fraction.
    const Pic pic = Flat(128, 128, 0x80FFFFFFu);
    const EncodedPicture e = Encode(pic.Rows(), Request(PixelFormat::A1, Dither::FloydSteinberg));
    EXPECT_NEAR(SetShare(e), 128.0 / 255, 0.01);
    const EncodedPicture words =
        Encode(pic.Rows(), Request(PixelFormat::Argb4444, Dither::FloydSteinberg));
    double alpha = 0;
    for (std::size_t i = 0; i + 1 < words.data.size(); i += 2)
        alpha += (words.data[i + 1] >> 4) * 17.0;
    EXPECT_NEAR(alpha / (128 * 128), 128.0, 0.5); // 128 lies between 119 and 136
}

TEST(Dither, RampToRgb565KeepsItsBlockMeans) {
    // A dark, gentle ramp: 1024 columns over 64 values of red, green and blue,
    // where rgb565 keeps only 8 to 16 levels.
    Pic pic{1024, 16, {}};
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x)
            pic.px.push_back(0xFF000000u | std::uint32_t(x / 16) * 0x010101u);
    const auto worst = [&](Dither dither) {
        const EncodedPicture e = Encode(pic.Rows(), Request(PixelFormat::Rgb565, dither));
        double largest = 0;
        // Blocks of 4 x 4 = 16 pixels; the words decoded by their bits.
        for (int by = 0; by < pic.h; by += 4)
            for (int bx = 0; bx < pic.w; bx += 4) {
                double want = 0, got = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        const std::size_t i = std::size_t(y) * e.Stride() + std::size_t(x) * 2;
                        const unsigned word = e.data[i] | e.data[i + 1] << 8;
                        const double r = std::round((word >> 11) * 255.0 / 31);
                        const double g = std::round(((word >> 5) & 63) * 255.0 / 63);
                        want += Linear(pic.px[std::size_t(y * pic.w + x)] & 255);
                        got += (Linear(r) + Linear(g)) / 2;
                    }
                largest = std::max(largest, std::abs(want - got) / 16);
            }
        return largest;
    };
    const double dithered = worst(Dither::FloydSteinberg);
    EXPECT_LT(dithered, 0.002);
    EXPECT_GT(worst(Dither::None), 2 * dithered); // the bands it takes away
}

TEST(Dither, TransparentPixelsAreUntouchedAndSpreadNothing) {
    std::mt19937 random(5);
    Pic a{64, 64, {}};
    for (int i = 0; i < a.w * a.h; ++i)
        a.px.push_back(random() % 5 == 0 ? 0x00FFFFFFu
                                         : 0xFF000000u | std::uint32_t(random()) >> 8);
    Pic b = a; // the same, but the transparent pixels black
    for (std::uint32_t& p : b.px)
        if (p >> 24 == 0)
            p = 0;
    for (const PixelFormat format : {PixelFormat::L1, PixelFormat::Argb4444, PixelFormat::Rgb565})
        for (const Dither dither : {Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered}) {
            SCOPED_TRACE(Info(format).name);
            const EncodedPicture plain = Encode(a.Rows(), Request(format, Dither::None));
            const EncodedPicture da = Encode(a.Rows(), Request(format, dither));
            const EncodedPicture db = Encode(b.Rows(), Request(format, dither));
            const std::vector<std::uint32_t> pa = DecodePicture(da), pp = DecodePicture(plain);
            const std::vector<std::uint32_t> pb = DecodePicture(db);
            for (std::size_t i = 0; i < a.px.size(); ++i) {
                if (a.px[i] >> 24 == 0)
                    ASSERT_EQ(pa[i], pp[i]) << "transparent pixel " << i << " dithered";
                else
                    ASSERT_EQ(pa[i], pb[i])
                        << "pixel " << i << " took error from a transparent one";
            }
        }
}

TEST(Dither, OrderedOnAFlatFieldIsTheBayerPattern) {
    const std::vector<int> bayer = Bayer(8);
    for (const unsigned grey : {40u, 128u, 190u}) {
        SCOPED_TRACE(grey);
        const Pic pic = Flat(32, 24, 0xFF000000u | grey * 0x010101u);
        const EncodedPicture e = Encode(pic.Rows(), Request(PixelFormat::L1, Dither::Ordered));
        // The set bits are the k smallest of the matrix, in every tile.
        int k = 0;
        for (int i = 0; i < 64; ++i)
            k += Bit(e, i % 8, i / 8);
        EXPECT_NEAR(k, 64 * Linear(grey), 1.0);
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x)
                ASSERT_EQ(Bit(e, x, y), bayer[std::size_t(y % 8 * 8 + x % 8)] < k ? 1 : 0)
                    << x << "," << y;
    }
}

TEST(Dither, EveryRunGivesTheSameBytes) {
    std::mt19937 random(9);
    Pic pic{97, 61, {}};
    for (int i = 0; i < pic.w * pic.h; ++i)
        pic.px.push_back(std::uint32_t(random()));
    for (const PixelFormat format : {PixelFormat::L1, PixelFormat::L4, PixelFormat::Rgb565,
                                     PixelFormat::Argb4444, PixelFormat::A2, PixelFormat::I4})
        for (const Dither dither : {Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered}) {
            const EncodedPicture first = Encode(pic.Rows(), Request(format, dither));
            const EncodedPicture second = Encode(pic.Rows(), Request(format, dither));
            EXPECT_EQ(first.data, second.data) << Info(format).name;
            EXPECT_EQ(first.palette, second.palette) << Info(format).name;
        }
}

TEST(Dither, InvertIsTheComplementOfTheLevels) {
    std::mt19937 random(4);
    Pic pic{40, 24, {}};
    for (int i = 0; i < pic.w * pic.h; ++i)
        pic.px.push_back(0xFF000000u | std::uint32_t(random()) >> 8);
    for (const PixelFormat format : {PixelFormat::L1, PixelFormat::L4, PixelFormat::Rgb565})
        for (const Dither dither : {Dither::None, Dither::FloydSteinberg, Dither::Ordered}) {
            SCOPED_TRACE(Info(format).name);
            EncodeRequest request = Request(format, dither);
            request.threshold = 90;
            const EncodedPicture plain = Encode(pic.Rows(), request);
            request.invert = true;
            const EncodedPicture inverted = Encode(pic.Rows(), request);
            ASSERT_EQ(plain.data.size(), inverted.data.size());
            for (std::size_t i = 0; i < plain.data.size(); ++i) {
                // Every bit of these layouts belongs to a level (40 pixels fill
                // whole bytes), and max - n is n with every bit flipped.
                ASSERT_EQ(plain.data[i] ^ inverted.data[i], 0xFF) << i;
            }
        }
}

// The largest difference a format may make in a channel of `bits` bits,
// rounded to nearest and shown again on 0..255.
int Tolerance(int bits) {
    return bits >= 8 ? 0 : int(std::ceil(255.0 / ((1 << bits) - 1) / 2));
}

TEST(RoundTrip, EveryFormatGivesThePictureBackWithinItsPrecision) {
    std::mt19937 random(3);
    Pic pic{19, 11, {}};
    for (int i = 0; i < pic.w * pic.h; ++i)
        pic.px.push_back(std::uint32_t(random()));
    Pic few = pic; // at most 2 colours, for exact palettes of every size
    for (std::uint32_t& p : few.px)
        p = p & 1 ? 0x80123456u : 0xFFFEDCBAu;
    for (std::size_t f = 0; f < kFormats.size(); ++f) {
        const FormatInfo& info = kFormats[f];
        SCOPED_TRACE(info.name);
        const Pic& source = info.kind == FormatKind::Indexed ? few : pic;
        for (const bool flip : {false, true}) {
            EncodeRequest request = Request(PixelFormat(f), Dither::None);
            request.layout.flip = flip;
            request.layout.rowAlign = 4;
            const std::vector<std::uint32_t> back = DecodePicture(Encode(source.Rows(), request));
            ASSERT_EQ(back.size(), source.px.size());
            for (std::size_t i = 0; i < back.size(); ++i) {
                const std::uint32_t want = source.px[i], got = back[i];
                const auto near = [&](int shift, int bits, unsigned wanted) {
                    const int error = std::abs(int((got >> shift) & 255) - int(wanted));
                    EXPECT_LE(error, bits == 1 ? 255 : Tolerance(bits))
                        << "pixel " << i << " channel at " << shift;
                };
                switch (info.kind) {
                case FormatKind::Grey: {
                    const unsigned luma = (77 * ((want >> 16) & 255) + 150 * ((want >> 8) & 255) +
                                           29 * (want & 255) + 128) /
                                          256;
                    if (info.bits.r == 1)
                        EXPECT_EQ(got & 255, luma >= 128 ? 255u : 0u);
                    else
                        near(0, info.bits.r, luma);
                    break;
                }
                case FormatKind::Alpha:
                    near(24, info.bits.a, want >> 24);
                    break;
                case FormatKind::Indexed:
                    EXPECT_EQ(got, want);
                    break;
                case FormatKind::Colour:
                    near(16, info.bits.r, (want >> 16) & 255);
                    near(8, info.bits.g, (want >> 8) & 255);
                    near(0, info.bits.b, want & 255);
                    if (info.bits.a)
                        near(24, info.bits.a, want >> 24);
                    else
                        EXPECT_EQ(got >> 24, 255u);
                    break;
                }
            }
        }
    }
}

} // namespace

/*
 * Turns encoded picture bytes back into 0xAARRGGBB pixels and scores them against the source.
 * DecodePicture walks each stored row and picks a path by format kind and depth: palette lookup
 * for indices, PackedLevel for sub-byte levels, a two-plane read for formats with a separate alpha
 * plane, and DecodeBytes for whole-byte pixels. Measure compares that output pixel by pixel with
 * the original, composed over a background where needed, and Describe turns the Fidelity into one
 * line.
 */
#include "codegen/Decoder.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quorvin {
namespace {

// Scales a level of `bits` bits to 0..255 through ExpandLevel, with 2^bits - 1 as the largest
// level; for 5 bits that is 31.
std::uint32_t Expand(std::uint32_t level, int bits) {
    return ExpandLevel(level, (1u << bits) - 1);
}

std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Reads two bytes as a 16-bit word: bytes 0x34, 0x12 give 0x1234 when little-endian and 0x3412
// when big-endian.
std::uint32_t Word(const std::uint8_t* p, ByteOrder order) {
    return order == ByteOrder::Little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8
                                      : std::uint32_t(p[1]) | std::uint32_t(p[0]) << 8;
}

// Splits an RGB565 word into red in bits 11-15, green in 5-10 and blue in 0-4, each expanded to 8
// bits; the caller supplies alpha.
std::uint32_t FromRgb565(std::uint32_t w, std::uint32_t a) {
    return Argb(a, Expand(w >> 11, 5), Expand((w >> 5) & 63, 6), Expand(w & 31, 5));
}

// One pixel of a format of whole bytes in one plane.
std::uint32_t DecodeBytes(PixelFormat format, ByteOrder order, const std::uint8_t* p) {
    switch (format) {
    case PixelFormat::Rgb888:
        return Argb(255, p[0], p[1], p[2]);
    case PixelFormat::Bgr888:
        return Argb(255, p[2], p[1], p[0]);
    case PixelFormat::Rgba8888:
        return Argb(p[3], p[0], p[1], p[2]);
    case PixelFormat::Bgra8888:
        return Argb(p[3], p[2], p[1], p[0]);
    case PixelFormat::Argb8888:
        return Argb(p[0], p[1], p[2], p[3]);
    case PixelFormat::Bgrx8888:
        return Argb(255, p[2], p[1], p[0]);
    case PixelFormat::Rgb565:
        return FromRgb565(Word(p, order), 255);
    case PixelFormat::Argb8565:
        return FromRgb565(Word(p, order), p[2]);
    case PixelFormat::Rgb555: {
        const std::uint32_t w = Word(p, order);
        return Argb(255, Expand((w >> 10) & 31, 5), Expand((w >> 5) & 31, 5), Expand(w & 31, 5));
    }
    case PixelFormat::Argb4444: {
        const std::uint32_t w = Word(p, order);
        return Argb(Expand(w >> 12, 4), Expand((w >> 8) & 15, 4), Expand((w >> 4) & 15, 4),
                    Expand(w & 15, 4));
    }
    case PixelFormat::L8:
        return Argb(255, p[0], p[0], p[0]);
    case PixelFormat::A8:
        return Argb(p[0], 255, 255, 255);
    default:
        return 0;
    }
}

// The level of pixel x of output row i of a format of fewer than 8 bits.
std::uint32_t PackedLevel(const EncodedPicture& e, int x, int i) {
    // A paged layout keeps one byte per column for each band of 8 rows: row 10 reads bit 2 of the
    // band-1 byte at column x with Lsb order, or bit 5 with Msb order.
    const PixelLayout& layout = e.layout;
    const std::size_t stride = e.planes[0].stride;
    if (layout.pages) {
        const std::uint8_t byte = e.data[std::size_t(i / 8) * stride + std::size_t(x)];
        const int bit = layout.bitOrder == BitOrder::Lsb ? i % 8 : 7 - i % 8;
        return (byte >> bit) & 1u;
    }
    const int bits = layout.BitsPerPixel();
    // Otherwise several pixels share a byte: with 2 bits there are 4 per byte, so pixel 5 is in
    // byte 1 at slot 1, shifted by 4 with Msb order or by 2 with Lsb order.
    const int perByte = 8 / bits;
    const std::uint8_t byte = e.data[std::size_t(i) * stride + std::size_t(x / perByte)];
    const int k = x % perByte;
    const int shift = layout.bitOrder == BitOrder::Msb ? 8 - bits * (k + 1) : bits * k;
    return (byte >> shift) & ((1u << bits) - 1);
}

} // namespace

std::vector<std::uint32_t> DecodePicture(const EncodedPicture& e, bool inverted) {
    const PixelLayout& layout = e.layout;
    const FormatInfo& info = Info(layout.format);
    const int w = e.width, h = e.height;
    // A picture without pixels returns an empty vector before the palette is read.
    std::vector<std::uint32_t> out(std::size_t(PixelRows{w, h}.PixelCount()));
    if (out.empty())
        return out;
    std::vector<std::uint32_t> palette;
    for (int k = 0; k < e.paletteCount; ++k) {
        const std::uint32_t p = DecodeBytes(
            layout.paletteFormat, layout.byteOrder,
            e.palette.data() + std::size_t(k) * std::size_t(layout.PaletteEntryBytes()));
        // Inverting a palette entry flips red, green and blue but keeps its alpha.
        palette.push_back(inverted ? p ^ 0xFFFFFFu : p);
    }
    const int bits = layout.BitsPerPixel();
    for (int i = 0; i < h; ++i) {
        // With flip, stored row i holds output row h - 1 - i; the data itself is still read by i.
        const int y = layout.flip ? h - 1 - i : i;
        std::uint32_t* row = out.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = 0;
            if (info.kind == FormatKind::Indexed) {
                const std::uint32_t index =
                    bits == 8 ? e.data[std::size_t(i) * e.planes[0].stride + std::size_t(x)]
                              : PackedLevel(e, x, i);
                p = palette[index];
            } else if (bits < 8) {
                std::uint32_t level = PackedLevel(e, x, i);
                if (inverted)
                    level = ((1u << bits) - 1) - level;
                const std::uint32_t v = Expand(level, bits);
                p = info.kind == FormatKind::Grey ? Argb(255, v, v, v) : Argb(v, 255, 255, 255);
            } else if (info.alphaPlane) {
                // Colour comes from plane 0 at two bytes per pixel, and alpha from plane 1 at that
                // plane's own offset and stride; inversion changes only the colour.
                const std::uint8_t* colour =
                    e.data.data() + std::size_t(i) * e.planes[0].stride + std::size_t(x) * 2;
                const std::uint8_t alpha =
                    e.data[e.planes[1].offset + std::size_t(i) * e.planes[1].stride +
                           std::size_t(x)];
                p = FromRgb565(Word(colour, layout.byteOrder), alpha) ^ (inverted ? 0xFFFFFFu : 0);
            } else {
                p = DecodeBytes(layout.format, layout.byteOrder,
                                e.data.data() + std::size_t(i) * e.planes[0].stride +
                                    std::size_t(x) * std::size_t(layout.BytesPerPixel()));
                // Alpha-only formats invert their alpha byte, and all other formats invert red,
                // green and blue.
                if (inverted)
                    p ^= info.kind == FormatKind::Alpha ? 0xFF000000u : 0xFFFFFFu;
            }
            row[x] = p;
        }
    }
    return out;
}

Fidelity Measure(const PixelRows& picture, const std::vector<std::uint32_t>& decoded,
                 const EncodeRequest& request) {
    const PixelLayout& layout = request.layout;
    const FormatInfo& info = Info(layout.format);
    const bool alpha = KeepsAlpha(layout);
    // The picture is composed only when the format drops alpha, so the reference is an opaque
    // colour the format can hold.
    const bool compose = request.background && !alpha;
    Fidelity f;
    f.channels = info.kind == FormatKind::Grey    ? "L"
                 : info.kind == FormatKind::Alpha ? "A"
                 : alpha                          ? "RGBA"
                                                  : "RGB";
    double sum = 0;
    std::int64_t samples = 0;
    // Takes the absolute difference for one channel, raises that channel's largest error, and adds
    // the square to the sum used for PSNR.
    const auto add = [&](std::size_t channel, int want, int got) {
        const int error = want > got ? want - got : got - want;
        if (error > f.largest[channel])
            f.largest[channel] = error;
        sum += double(error) * error;
        ++samples;
    };
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t want = picture.Row(y)[x];
            if (compose)
                want = Compose(want, *request.background);
            const std::uint32_t got =
                decoded[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
            if (info.kind == FormatKind::Grey) {
                // Grey output has equal channels, so its low byte is compared with the luma of the
                // wanted pixel.
                add(0, int(detail::Luma(want)), int(got & 0xFFu));
                continue;
            }
            if (info.kind == FormatKind::Alpha) {
                add(0, int(want >> 24), int(got >> 24));
                continue;
            }
            if (alpha)
                add(3, int(want >> 24), int(got >> 24));
            // For a fully transparent wanted pixel, only alpha is compared.
            if (alpha && (want >> 24) == 0)
                continue;
            for (std::size_t c = 0; c < 3; ++c)
                add(c, int((want >> (16 - 8 * c)) & 0xFFu), int((got >> (16 - 8 * c)) & 0xFFu));
        }
    // With no samples, mse is 0 and PSNR is infinite; otherwise PSNR is 10 log10(255^2 / mse), so
    // an mse of 1 gives about 48.13 dB.
    const double mse = samples ? sum / double(samples) : 0;
    f.psnr =
        mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
    return f;
}

std::string Describe(const Fidelity& f) {
    std::string text = "largest error";
    // A lone "A" channel reads slot 0 of largest, while an A within "RGBA" reads slot 3, matching
    // where Measure stored each one.
    for (std::size_t c = 0; c < f.channels.size(); ++c)
        text.append(c ? ", " : " ")
            .append(1, f.channels[c])
            .append(" ")
            .append(
                std::to_string(f.largest[f.channels[c] == 'A' && f.channels.size() > 1 ? 3 : c]));
    if (std::isinf(f.psnr))
        return text + "; PSNR infinite (exact)";
    char psnr[32];
    std::snprintf(psnr, sizeof psnr, "; PSNR %.2f dB", f.psnr);
    return text + psnr;
}

} // namespace quorvin

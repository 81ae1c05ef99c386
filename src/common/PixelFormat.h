#pragma once

#include "common/PixelRows.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace quorvin {

// The layouts a picture's pixels can be written in, the same for the C
// array and the texture file. Byte formats list their bytes in memory order;
// the 16-bit formats are words with the first letter in the highest bits;
// formats of 1, 2 and 4 bits pack several pixels into a byte.
enum class PixelFormat : std::uint8_t {
    Rgb888,
    Bgr888,
    Rgba8888,
    Bgra8888,
    Argb8888,
    Rgb565,
    Rgb555,
    Argb4444,
    L8,
    L1,
    L2,
    L4,
    A1,
    A2,
    A4,
    A8,
    I1,
    I2,
    I4,
    I8,
    Bgrx8888,
    Argb8565,
    Rgb565a8,
};

// What a format's pixels hold: colour channels, the luma, the alpha alone, or
// an index into a palette.
enum class FormatKind : std::uint8_t { Colour, Grey, Alpha, Indexed };

// The bits a format keeps of each channel (0: not kept). Grey formats keep
// the luma in `r`, indexed formats keep the palette's precision.
struct ChannelBits {
    int a = 0, r = 0, g = 0, b = 0;
};

// The order in which the two bytes of a 16-bit word are stored.
enum class ByteOrder : std::uint8_t { Little, Big };

// Where the first of the pixels that share a byte goes: its highest bits or
// its lowest (with --pages: where the top row of a band goes).
enum class BitOrder : std::uint8_t { Msb, Lsb };

struct FormatInfo {
    std::string_view name; // as the command line spells it
    int bitsPerPixel;      // 1, 2, 4, 8, 16, 24 or 32, over all planes
    FormatKind kind;
    ChannelBits bits;
    bool words;              // holds 16-bit words, stored in the chosen byte order
    bool alphaPlane;         // the alpha bytes follow all the colour words, in a plane of their own
    std::string_view layout; // the bytes or bits of one pixel, for people
    // The OpenGL (and OpenGL ES) format/type pair that reads exactly these
    // bytes, or 0; for 16-bit words only when stored little-endian.
    unsigned glFormat;
    unsigned glType;
    std::string_view glFormatName;
    std::string_view glTypeName;
};

inline constexpr unsigned kGlUnsignedByte = 0x1401;

inline constexpr std::array<FormatInfo, 23> kFormats{{
    {"rgb888",
     24,
     FormatKind::Colour,
     {0, 8, 8, 8},
     false,
     false,
     "bytes R, G, B",
     0x1907,
     kGlUnsignedByte,
     "GL_RGB",
     "GL_UNSIGNED_BYTE"},
    {"bgr888", 24, FormatKind::Colour, {0, 8, 8, 8}, false, false, "bytes B, G, R", 0, 0, "", ""},
    {"rgba8888",
     32,
     FormatKind::Colour,
     {8, 8, 8, 8},
     false,
     false,
     "bytes R, G, B, A",
     0x1908,
     kGlUnsignedByte,
     "GL_RGBA",
     "GL_UNSIGNED_BYTE"},
    {"bgra8888",
     32,
     FormatKind::Colour,
     {8, 8, 8, 8},
     false,
     false,
     "bytes B, G, R, A",
     0x80E1,
     kGlUnsignedByte,
     "GL_BGRA_EXT",
     "GL_UNSIGNED_BYTE"},
    {"argb8888",
     32,
     FormatKind::Colour,
     {8, 8, 8, 8},
     false,
     false,
     "bytes A, R, G, B",
     0,
     0,
     "",
     ""},
    {"rgb565",
     16,
     FormatKind::Colour,
     {0, 5, 6, 5},
     true,
     false,
     "16-bit words RRRRRGGGGGGBBBBB",
     0x1907,
     0x8363,
     "GL_RGB",
     "GL_UNSIGNED_SHORT_5_6_5"},
    {"rgb555",
     16,
     FormatKind::Colour,
     {0, 5, 5, 5},
     true,
     false,
     "16-bit words 0RRRRRGGGGGBBBBB",
     0,
     0,
     "",
     ""},
    {"argb4444",
     16,
     FormatKind::Colour,
     {4, 4, 4, 4},
     true,
     false,
     "16-bit words AAAARRRRGGGGBBBB",
     0,
     0,
     "",
     ""},
    {"l8",
     8,
     FormatKind::Grey,
     {0, 8, 0, 0},
     false,
     false,
     "bytes L, the luma (77 R + 150 G + 29 B + 128) / 256",
     0x1909,
     kGlUnsignedByte,
     "GL_LUMINANCE",
     "GL_UNSIGNED_BYTE"},
    {"l1",
     1,
     FormatKind::Grey,
     {0, 1, 0, 0},
     false,
     false,
     "1-bit luma, a set bit light",
     0,
     0,
     "",
     ""},
    {"l2", 2, FormatKind::Grey, {0, 2, 0, 0}, false, false, "2-bit luma levels", 0, 0, "", ""},
    {"l4", 4, FormatKind::Grey, {0, 4, 0, 0}, false, false, "4-bit luma levels", 0, 0, "", ""},
    {"a1",
     1,
     FormatKind::Alpha,
     {1, 0, 0, 0},
     false,
     false,
     "1-bit alpha, a set bit opaque",
     0,
     0,
     "",
     ""},
    {"a2", 2, FormatKind::Alpha, {2, 0, 0, 0}, false, false, "2-bit alpha levels", 0, 0, "", ""},
    {"a4", 4, FormatKind::Alpha, {4, 0, 0, 0}, false, false, "4-bit alpha levels", 0, 0, "", ""},
    {"a8",
     8,
     FormatKind::Alpha,
     {8, 0, 0, 0},
     false,
     false,
     "bytes A",
     0x1906,
     kGlUnsignedByte,
     "GL_ALPHA",
     "GL_UNSIGNED_BYTE"},
    {"i1",
     1,
     FormatKind::Indexed,
     {8, 8, 8, 8},
     false,
     false,
     "1-bit palette indices",
     0,
     0,
     "",
     ""},
    {"i2",
     2,
     FormatKind::Indexed,
     {8, 8, 8, 8},
     false,
     false,
     "2-bit palette indices",
     0,
     0,
     "",
     ""},
    {"i4",
     4,
     FormatKind::Indexed,
     {8, 8, 8, 8},
     false,
     false,
     "4-bit palette indices",
     0,
     0,
     "",
     ""},
    {"i8",
     8,
     FormatKind::Indexed,
     {8, 8, 8, 8},
     false,
     false,
     "bytes of palette indices",
     0,
     0,
     "",
     ""},
    {"bgrx8888",
     32,
     FormatKind::Colour,
     {0, 8, 8, 8},
     false,
     false,
     "bytes B, G, R, 0xFF",
     0x80E1,
     kGlUnsignedByte,
     "GL_BGRA_EXT",
     "GL_UNSIGNED_BYTE"},
    {"argb8565",
     24,
     FormatKind::Colour,
     {8, 5, 6, 5},
     true,
     false,
     "16-bit words RRRRRGGGGGGBBBBB, each followed by a byte A",
     0,
     0,
     "",
     ""},
    {"rgb565a8",
     24,
     FormatKind::Colour,
     {8, 5, 6, 5},
     true,
     true,
     "16-bit words RRRRRGGGGGGBBBBB, then a plane of bytes A",
     0,
     0,
     "",
     ""},
}};

constexpr const FormatInfo& Info(PixelFormat format) {
    return kFormats[std::size_t(format)];
}

constexpr std::optional<PixelFormat> FormatNamed(std::string_view name) {
    for (std::size_t i = 0; i < kFormats.size(); ++i)
        if (kFormats[i].name == name)
            return PixelFormat(i);
    return std::nullopt;
}

// Whether `format` can hold a palette's entries: a 16 or 32-bit colour
// format, or rgb888.
constexpr bool PaletteFormat(PixelFormat format) {
    const FormatInfo& info = Info(format);
    return format == PixelFormat::Rgb888 || (info.kind == FormatKind::Colour && !info.alphaPlane &&
                                             (info.bitsPerPixel == 16 || info.bitsPerPixel == 32));
}

// What a conversion writes for each pixel, how it packs them, and in which
// row order.
struct PixelLayout {
    PixelFormat format = PixelFormat::Rgb888;
    ByteOrder byteOrder = ByteOrder::Little;
    bool flip = false; // rows from the bottom, as glTexImage2D reads them
    BitOrder bitOrder = BitOrder::Msb;
    // 1-bit formats: each byte holds 8 rows of one column, bands of 8 rows
    // from the top (the memory of SSD1306-like displays).
    bool pages = false;
    int rowAlign = 1; // each row (band) padded with 0 bytes to a multiple of this, 1 to 256
    PixelFormat paletteFormat = PixelFormat::Bgra8888; // indexed formats' palette entries

    constexpr int BitsPerPixel() const { return Info(format).bitsPerPixel; }
    // The bytes of one pixel in the formats of whole bytes in one plane
    // (those that VisitFormat converts), else 0.
    constexpr int BytesPerPixel() const {
        return Info(format).alphaPlane || BitsPerPixel() < 8 ? 0 : BitsPerPixel() / 8;
    }
    constexpr bool Indexed() const { return Info(format).kind == FormatKind::Indexed; }
    // The palette's entries, 2^bits of the indices, or 0 for other formats.
    constexpr int PaletteCount() const { return Indexed() ? 1 << BitsPerPixel() : 0; }
    constexpr int PaletteEntryBytes() const { return Info(paletteFormat).bitsPerPixel / 8; }
    // The OpenGL pair, where the stored bytes are exactly what it reads.
    constexpr bool HasGlPair() const {
        return Info(format).glFormat != 0 &&
               (!Info(format).words || byteOrder == ByteOrder::Little);
    }
};

// Bytes per row of a plane whose pixels take `bits` bits each, padded to
// whole bytes and then to a multiple of `rowAlign`.
constexpr std::int64_t RowStride(int width, int bits, int rowAlign) {
    const std::int64_t bytes = (std::int64_t(width > 0 ? width : 0) * bits + 7) / 8;
    const std::int64_t align = rowAlign > 0 ? rowAlign : 1;
    return (bytes + align - 1) / align * align;
}

// The bytes of pixel data of a picture of width x height in `layout`, all
// planes, padding included: the texture's length, and the C array's (the
// string style adds a final 0).
constexpr std::int64_t PixelDataSize(int width, int height, const PixelLayout& layout) {
    if (PixelRows{width, height}.PixelCount() == 0)
        return 0;
    if (layout.pages)
        return RowStride(width, 8, layout.rowAlign) * ((height + 7) / 8);
    if (Info(layout.format).alphaPlane)
        return (RowStride(width, 16, layout.rowAlign) + RowStride(width, 8, layout.rowAlign)) *
               height;
    return RowStride(width, layout.BitsPerPixel(), layout.rowAlign) * height;
}

// The palette's bytes of an indexed layout, else 0.
constexpr std::int64_t PaletteDataSize(const PixelLayout& layout) {
    return std::int64_t(layout.PaletteCount()) * layout.PaletteEntryBytes();
}

// The `i`-th row in output order: from the top, or from the bottom when flipped.
inline const std::uint32_t* OutputRow(const PixelRows& pixels, int i, bool flip) {
    return pixels.Row(flip ? pixels.height - 1 - i : i);
}

namespace detail {

// A channel value 0..255 rounded to nearest on a scale of 0..max.
constexpr std::uint32_t Scale(std::uint32_t v, std::uint32_t max) {
    return (v * max + 127) / 255;
}

// The bytes of a word in reverse order (one instruction).
constexpr std::uint32_t Swap(std::uint32_t w) {
    return w >> 24 | (w >> 8 & 0xFF00u) | (w << 8 & 0xFF0000u) | w << 24;
}

constexpr std::uint32_t A(std::uint32_t p) {
    return p >> 24;
}
constexpr std::uint32_t R(std::uint32_t p) {
    return (p >> 16) & 0xFFu;
}
constexpr std::uint32_t G(std::uint32_t p) {
    return (p >> 8) & 0xFFu;
}
constexpr std::uint32_t B(std::uint32_t p) {
    return p & 0xFFu;
}

constexpr std::uint32_t Rgb565Word(std::uint32_t p) {
    return Scale(R(p), 31) << 11 | Scale(G(p), 63) << 5 | Scale(B(p), 31);
}

// The luma as l8 stores it.
constexpr std::uint32_t Luma(std::uint32_t p) {
    return (77u * R(p) + 150u * G(p) + 29u * B(p) + 128u) >> 8;
}

// Visits a 16-bit format whose words `word` makes, with the words' two
// bytes swapped for big-endian order: the order is chosen here, once, and
// not for every pixel.
template <class Visit, class Word> decltype(auto) VisitWord16(bool big, Visit& visit, Word word) {
    using Two = std::integral_constant<int, 2>;
    if (big)
        return visit(Two{}, [word](std::uint32_t p) {
            const std::uint32_t w = word(p);
            return (w >> 8) | ((w & 0xFFu) << 8);
        });
    return visit(Two{}, word);
}

} // namespace detail

// Calls visit(bytesPerPixel, bytes) for `layout`'s format, one whose
// BytesPerPixel() is not 0 and that is not indexed: `bytesPerPixel`
// a std::integral_constant, `bytes` a function that turns a pixel
// (0xAARRGGBB) into its bytes in the format, the first in the lowest byte of
// the word it returns. The one pixel conversion behind the C text and the
// texture, chosen once per run of pixels.
template <class Visit> decltype(auto) VisitFormat(const PixelLayout& layout, Visit&& visit) {
    using namespace detail;
    using One = std::integral_constant<int, 1>;
    using Three = std::integral_constant<int, 3>;
    using Four = std::integral_constant<int, 4>;
    const bool big = layout.byteOrder == ByteOrder::Big;
    switch (layout.format) {
    case PixelFormat::Rgb888:
        return visit(Three{}, [](std::uint32_t p) { return Swap(p << 8); });
    case PixelFormat::Bgr888:
        return visit(Three{}, [](std::uint32_t p) { return p; });
    case PixelFormat::Rgba8888:
        return visit(Four{}, [](std::uint32_t p) { return Swap(p << 8 | p >> 24); });
    case PixelFormat::Bgra8888:
        return visit(Four{}, [](std::uint32_t p) { return p; });
    case PixelFormat::Argb8888:
        return visit(Four{}, [](std::uint32_t p) { return Swap(p); });
    case PixelFormat::Rgb565:
        return VisitWord16(big, visit, [](std::uint32_t p) { return Rgb565Word(p); });
    case PixelFormat::Rgb555:
        return VisitWord16(big, visit, [](std::uint32_t p) {
            return Scale(R(p), 31) << 10 | Scale(G(p), 31) << 5 | Scale(B(p), 31);
        });
    case PixelFormat::Argb4444:
        return VisitWord16(big, visit, [](std::uint32_t p) {
            return Scale(A(p), 15) << 12 | Scale(R(p), 15) << 8 | Scale(G(p), 15) << 4 |
                   Scale(B(p), 15);
        });
    case PixelFormat::Bgrx8888:
        return visit(Four{}, [](std::uint32_t p) { return p | 0xFF000000u; });
    case PixelFormat::Argb8565:
        if (big)
            return visit(Three{}, [](std::uint32_t p) {
                const std::uint32_t w = Rgb565Word(p);
                return (w >> 8) | ((w & 0xFFu) << 8) | (p >> 24) << 16;
            });
        return visit(Three{}, [](std::uint32_t p) { return Rgb565Word(p) | (p >> 24) << 16; });
    case PixelFormat::A8:
        return visit(One{}, [](std::uint32_t p) { return p >> 24; });
    default: // L8; the others are packed by the encoder, not per pixel
        break;
    }
    return visit(One{}, [](std::uint32_t p) { return Luma(p); });
}

// Room that ConvertPixels may write past the end of what it returns.
inline constexpr std::size_t kConvertSlack = 3;

// Writes `count` pixels (0xAARRGGBB words) in `layout`'s format to `out`,
// BytesPerPixel() bytes each, and returns the end of the pixels' bytes; it
// may scribble on up to kConvertSlack bytes after that end.
inline std::uint8_t* ConvertPixels(const std::uint32_t* px, std::size_t count,
                                   const PixelLayout& layout, std::uint8_t* out) {
    static_assert(std::endian::native == std::endian::little, "words are stored little-endian");
    return VisitFormat(layout, [&](auto bytesPerPixel, auto bytes) {
        // One 4-byte store per pixel, advancing by the pixel's size.
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t word = bytes(px[i]);
            std::memcpy(out, &word, 4);
            out += bytesPerPixel();
        }
        return out;
    });
}

} // namespace quorvin

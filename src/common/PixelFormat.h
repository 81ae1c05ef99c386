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

// The byte layouts a picture's pixels can be written in, the same for the C
// array and the texture file. Byte formats list their bytes in memory order;
// the 16-bit formats are words with the first letter in the highest bits.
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
};

// The order in which the two bytes of a 16-bit word are stored.
enum class ByteOrder : std::uint8_t { Little, Big };

struct FormatInfo {
    std::string_view name;   // as the command line spells it
    int bytesPerPixel;       // 1 to 4
    std::string_view layout; // the bytes or bits of one pixel, for people
    // The OpenGL (and OpenGL ES) format/type pair that reads exactly these
    // bytes, or 0; for 16-bit words only when stored little-endian.
    unsigned glFormat;
    unsigned glType;
    std::string_view glFormatName;
    std::string_view glTypeName;
};

inline constexpr unsigned kGlUnsignedByte = 0x1401;

inline constexpr std::array<FormatInfo, 9> kFormats{{
    {"rgb888", 3, "bytes R, G, B", 0x1907, kGlUnsignedByte, "GL_RGB", "GL_UNSIGNED_BYTE"},
    {"bgr888", 3, "bytes B, G, R", 0, 0, "", ""},
    {"rgba8888", 4, "bytes R, G, B, A", 0x1908, kGlUnsignedByte, "GL_RGBA", "GL_UNSIGNED_BYTE"},
    {"bgra8888", 4, "bytes B, G, R, A", 0x80E1, kGlUnsignedByte, "GL_BGRA_EXT", "GL_UNSIGNED_BYTE"},
    {"argb8888", 4, "bytes A, R, G, B", 0, 0, "", ""},
    {"rgb565", 2, "16-bit words RRRRRGGGGGGBBBBB", 0x1907, 0x8363, "GL_RGB",
     "GL_UNSIGNED_SHORT_5_6_5"},
    {"rgb555", 2, "16-bit words 0RRRRRGGGGGBBBBB", 0, 0, "", ""},
    {"argb4444", 2, "16-bit words AAAARRRRGGGGBBBB", 0, 0, "", ""},
    {"l8", 1, "bytes L, the luma (77 R + 150 G + 29 B + 128) / 256", 0x1909, kGlUnsignedByte,
     "GL_LUMINANCE", "GL_UNSIGNED_BYTE"},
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

// What a conversion writes for each pixel, and in which row order.
struct PixelLayout {
    PixelFormat format = PixelFormat::Rgb888;
    ByteOrder byteOrder = ByteOrder::Little;
    bool flip = false; // rows from the bottom, as glTexImage2D reads them

    constexpr int BytesPerPixel() const { return Info(format).bytesPerPixel; }
    // The OpenGL pair, where the stored bytes are exactly what it reads.
    constexpr bool HasGlPair() const {
        return Info(format).glFormat != 0 &&
               (BytesPerPixel() != 2 || byteOrder == ByteOrder::Little);
    }
};

// The bytes of pixel data of a picture of width x height in `layout`: the
// texture's length, and the C array's (the string style adds a final 0).
constexpr std::int64_t PixelDataSize(int width, int height, const PixelLayout& layout) {
    return PixelRows{width, height}.PixelCount() * layout.BytesPerPixel();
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

// Calls visit(bytesPerPixel, bytes) for `layout`'s format: `bytesPerPixel`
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
        return VisitWord16(big, visit, [](std::uint32_t p) {
            return Scale(R(p), 31) << 11 | Scale(G(p), 63) << 5 | Scale(B(p), 31);
        });
    case PixelFormat::Rgb555:
        return VisitWord16(big, visit, [](std::uint32_t p) {
            return Scale(R(p), 31) << 10 | Scale(G(p), 31) << 5 | Scale(B(p), 31);
        });
    case PixelFormat::Argb4444:
        return VisitWord16(big, visit, [](std::uint32_t p) {
            return Scale(A(p), 15) << 12 | Scale(R(p), 15) << 8 | Scale(G(p), 15) << 4 |
                   Scale(B(p), 15);
        });
    case PixelFormat::L8:
        break;
    }
    return visit(
        One{}, [](std::uint32_t p) { return (77u * R(p) + 150u * G(p) + 29u * B(p) + 128u) >> 8; });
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

#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvin {

// A read-only view of a picture's pixels, rows from the top. Each pixel is one
// 32-bit word laid out as 0xAARRGGBB (Qt's QRgb): alpha in the top byte,
// which only the formats with alpha read.
struct PixelRows {
    int width = 0;
    int height = 0;
    const std::uint8_t* bits = nullptr;
    std::ptrdiff_t bytesPerLine = 0;

    const std::uint32_t* Row(int y) const {
        return reinterpret_cast<const std::uint32_t*>(bits + y * bytesPerLine);
    }
    constexpr std::int64_t PixelCount() const {
        return width > 0 && height > 0 ? std::int64_t(width) * height : 0;
    }
};

// The colour value of a pixel as the conversion reads it: 0x00BBGGRR, red in
// the low byte.
constexpr std::uint32_t ColorValue(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

// Splits a colour value (0x00BBGGRR) into red (bits 0-7), green (8-15) and
// blue (16-23); bits 24-31 are ignored.
constexpr void SplitColor(std::uint32_t color, std::uint8_t& red, std::uint8_t& green,
                          std::uint8_t& blue) {
    red = std::uint8_t(color);
    green = std::uint8_t(color >> 8);
    blue = std::uint8_t(color >> 16);
}

} // namespace quorvin

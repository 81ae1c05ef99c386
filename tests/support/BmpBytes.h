#pragma once

// BMP and icon files made byte by byte for the decoder's tests, with any
// header, palette, masks and pixel data, well-formed or not.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bmpbytes {

inline void Put16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// Stores `values` (rows from the top, `width` per row) as BMP rows of `bits`
// bits each, from the bottom (or the top), every row padded to 4 bytes, each
// value's bytes little-endian: 24 bits of 0xRRGGBB give B, G, R.
inline std::string Rows(const std::vector<std::uint32_t>& values, int width, int bits,
                        bool topDown = false) {
    const int height = int(values.size()) / width;
    const int stride = (width * bits + 31) / 32 * 4;
    std::string data;
    for (int r = 0; r < height; ++r) {
        const int y = topDown ? r : height - 1 - r;
        std::string row(std::size_t(stride), '\0');
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = values[std::size_t(y * width + x)];
            if (bits < 8) {
                const int bit = x * bits;
                row[std::size_t(bit / 8)] |= char(v << (8 - bits - bit % 8));
            } else {
                for (int b = 0; b < bits / 8; ++b)
                    row[std::size_t(x * bits / 8 + b)] = char(v >> (8 * b));
            }
        }
        data += row;
    }
    return data;
}

// A device-independent bitmap: header, masks, palette and data.
struct Dib {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    int bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
    std::vector<std::uint32_t> palette{}; // 0xRRGGBB
    std::string data{};                   // the stored rows (or RLE codes)
    std::uint16_t planes = 1;

    // Header, masks and palette: everything before the data.
    std::string Head() const {
        std::string s;
        Put32(s, headerSize);
        if (headerSize == 12) {
            Put16(s, std::uint32_t(width));
            Put16(s, std::uint32_t(height));
            Put16(s, planes);
            Put16(s, std::uint32_t(bits));
        } else {
            Put32(s, std::uint32_t(width));
            Put32(s, std::uint32_t(height));
            Put16(s, planes);
            Put16(s, std::uint32_t(bits));
            if (headerSize >= 40) {
                Put32(s, compression);
                Put32(s, std::uint32_t(data.size()));
                Put32(s, 2835);
                Put32(s, 2835);
                Put32(s, colorsUsed);
                Put32(s, 0);
            }
            const int held = headerSize >= 56 ? 4 : headerSize >= 52 ? 3 : 0;
            for (int i = 0; i < held; ++i)
                Put32(s, masks[std::size_t(i)]);
            s.resize(headerSize, '\0');
            if (headerSize == 40 && (compression == 3 || compression == 6))
                for (int i = 0; i < (compression == 6 ? 4 : 3); ++i)
                    Put32(s, masks[std::size_t(i)]);
        }
        for (const std::uint32_t rgb : palette) {
            s += char(rgb & 0xFF);
            s += char((rgb >> 8) & 0xFF);
            s += char((rgb >> 16) & 0xFF);
            if (headerSize != 12)
                s += '\0';
        }
        return s;
    }
};

// A whole .bmp file; the data offset points right after the palette unless
// `dataOffset` says otherwise.
inline std::string BmpFile(const Dib& dib, std::optional<std::uint32_t> dataOffset = {}) {
    const std::string head = dib.Head();
    std::string s = "BM";
    Put32(s, std::uint32_t(14 + head.size() + dib.data.size()));
    Put32(s, 0);
    Put32(s, dataOffset.value_or(std::uint32_t(14 + head.size())));
    return s + head + dib.data;
}

// A 32-bit BI_BITFIELDS BMP (V4 header) whose masks include alpha: each
// 0xAARRGGBB value of `argb` (rows from the top, `width` a row) as it is.
inline std::string AlphaBmpFile(const std::vector<std::uint32_t>& argb, int width) {
    Dib dib{.width = width, .height = int(argb.size()) / width, .bits = 32};
    dib.headerSize = 108;
    dib.compression = 3; // BI_BITFIELDS
    dib.masks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
    dib.data = Rows(argb, width, 32);
    return BmpFile(dib);
}

// An icon file of one picture: `image` is a Dib (with twice the height) plus
// its AND mask, or a PNG file.
inline std::string IconFile(const std::string& image, std::uint8_t w = 0, std::uint8_t h = 0) {
    std::string s;
    Put16(s, 0);
    Put16(s, 1);
    Put16(s, 1);
    s += char(w);
    s += char(h);
    s += '\0';
    s += '\0';
    Put16(s, 1);
    Put16(s, 32);
    Put32(s, std::uint32_t(image.size()));
    Put32(s, 22);
    return s + image;
}

} // namespace bmpbytes

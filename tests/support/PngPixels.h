#pragma once

// PNG files read and written by libpng (its simplified API), for tests that
// build no Qt. Link PNG::PNG. Pixels are 0xAARRGGBB words in memory's order
// (B, G, R, A bytes on this little-endian machine).

#include <png.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace plain {

static_assert(std::endian::native == std::endian::little,
              "PNG_FORMAT_BGRA words read as 0xAARRGGBB");

struct PngPixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb; // 0xAARRGGBB, rows from the top; empty when unreadable
};

inline PngPixels ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    PngPixels result;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return result;
    image.format = PNG_FORMAT_BGRA; // little-endian 0xAARRGGBB words
    std::vector<std::uint32_t> pixels(std::size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return result;
    }
    result.width = int(image.width);
    result.height = int(image.height);
    result.argb = std::move(pixels);
    return result;
}

// A PNG file (8-bit RGBA) of the w x h 0xAARRGGBB words; empty when libpng fails.
inline std::string PngBytes(int w, int h, const std::vector<std::uint32_t>& argb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, argb.data(), 0, nullptr))
        return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, argb.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

} // namespace plain

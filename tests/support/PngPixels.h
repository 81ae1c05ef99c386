#pragma once

// A PNG file's pixels as libpng reads it (its simplified API), for tests
// that build no Qt. Link PNG::PNG.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plain {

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

} // namespace plain

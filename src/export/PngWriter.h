#pragma once

#include "common/ByteSink.h"

#include <cstdint>
#include <span>

namespace quorvin {

// A PNG of width x height pixels (0xAARRGGBB words, rows from the top): 8
// bits per channel, red, green, blue and alpha, handed to `sink` as libpng
// makes it. Throws std::runtime_error when libpng fails.
void WritePng(std::span<const std::uint32_t> pixels, int width, int height, const ByteSink& sink);

} // namespace quorvin

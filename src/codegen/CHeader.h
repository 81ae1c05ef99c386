#pragma once

#include "codegen/CArrayGenerator.h"

#include <cstdint>
#include <string>

namespace quorvin {

// The bytes of pixel data the C text holds for a picture of width x height.
constexpr std::int64_t PixelDataSize(int width, int height, const PixelLayout& layout) {
    return width > 0 && height > 0 ? std::int64_t(width) * height * layout.BytesPerPixel() : 0;
}

// The header that goes with the C text of `spec` for a picture of width x
// height: an include guard, NAME_WIDTH, NAME_HEIGHT and NAME_SIZE, the OpenGL
// format and type where the layout has an exact pair, and the declaration of
// the array (none when it is static), inside extern "C" for C++. LF line ends.
std::string HeaderText(int width, int height, const CodeSpec& spec);

} // namespace quorvin

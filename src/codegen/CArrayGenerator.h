#pragma once

#include "codegen/CodeBuffer.h"
#include "common/PixelRows.h"
#include "common/Version.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace quorvin {

// Length of the four banner lines, line ends included.
constexpr std::int64_t BannerLength(std::string_view credit) {
    return 152 + std::int64_t(credit.size());
}

// Exact length of the text for a picture of width x height whose pixel lines
// sum to `pixelChars`.
std::int64_t TextLength(int width, int height, std::string_view name, std::string_view credit,
                        std::int64_t pixelChars);

// Size of the code buffer for one conversion: 17 x W x H + B + 255, or the
// longest possible text when an array name beyond that guarantee needs more.
// 64-bit: never overflows for any size an image can have.
std::int64_t CodeCapacity(int width, int height, std::size_t nameLength, std::string_view credit);

// Called with the gauge's percentage: 0 once the declaration line stands, then
// each time (done x 100) div total changes.
using ProgressFn = std::function<void(int percent)>;

// Writes the whole C text into `code` from position 0: banner, sizes,
// declaration, one line per pixel, the final touch and "};", then cuts the
// buffer to the text. The caller allocates CodeCapacity() characters first (so
// that it can report the size); a smaller buffer is grown to it here.
void GenerateCode(CodeBuffer& code, const PixelRows& pixels, std::string_view name,
                  std::string_view credit, const ProgressFn& progress = {});

// Produces the same bytes as GenerateCode, handed to `sink` in blocks of
// about `blockSize` characters, so that the text is never held whole.
void StreamCode(const PixelRows& pixels, std::string_view name, std::string_view credit,
                const std::function<void(std::string_view)>& sink,
                std::size_t blockSize = std::size_t(1) << 20);

} // namespace quorvin

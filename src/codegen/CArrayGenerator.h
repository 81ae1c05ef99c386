#pragma once

#include "codegen/CodeBuffer.h"
#include "common/ByteSink.h"
#include "common/EncodedPicture.h"
#include "common/PixelFormat.h"
#include "common/PixelRows.h"
#include "common/Version.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quorvin {

// How the C text is laid out.
enum class CodeStyle : std::uint8_t {
    // The window's text: banner, size comments, `unsigned char NAME[] = {`, one
    // pixel per line, CR LF.
    Window,
    // `const unsigned char NAME[] = {` with 16 values per line, LF.
    Array,
    // `const unsigned char NAME[] =` and the bytes as string literals of 64
    // bytes each, LF; the array holds one more byte, a 0, after the pixels.
    String,
    // `const uint16_t NAME[] = {` (or uint32_t) for 16 and 32-bit formats:
    // whole pixels as words, the format's first letter in the highest bits,
    // stored in the machine's byte order. Written from the encoded bytes
    // (codegen/WordsStyle.h).
    Words,
    // No C text: an ELF relocatable object (codegen/ElfObject.h) that defines
    // `NAME` as the array styles do, for the linker alone.
    Object,
    // No C text: a GNU assembler file defining `NAME` from the texture file.
    Asm,
};

// Everything that decides the text besides the pixels. `name` must be a valid
// C identifier for the Array and String styles; the Window style writes it
// as it is.
struct CodeRequest {
    std::string_view name;
    std::string_view credit = kCreditText;
    CodeStyle style = CodeStyle::Window;
    PixelLayout layout;
    bool isStatic = false; // Array and String: `static` instead of external linkage
    unsigned align = 0;    // Array and String: a power of two, or 0 for none
    // Words written into the definition after the declarator, as in
    // `const unsigned char NAME[] PROGMEM = {`; empty for none.
    std::string_view attribute;
};

// The window's text with this name and credit.
constexpr CodeRequest WindowRequest(std::string_view name, std::string_view credit = kCreditText) {
    CodeRequest request;
    request.name = name;
    request.credit = credit;
    return request;
}

// The layout in words, for comments: "rgb565 (16-bit words RRRRRGGGGGGBBBBB,
// stored little-endian), rows from the top".
std::string DescribeLayout(const PixelLayout& layout);

// Length of the four banner lines, line ends included.
constexpr std::int64_t BannerLength(std::string_view credit) {
    return 152 + std::int64_t(credit.size());
}

// Exact length of the window's text for a picture of width x height whose
// pixel lines sum to `pixelChars`.
std::int64_t TextLength(int width, int height, std::string_view name, std::string_view credit,
                        std::int64_t pixelChars);

// Size of the code buffer for one conversion in the window's text: 17 x W x H
// + B + 255, or the longest possible text when an array name beyond that
// guarantee needs more. 64-bit: never overflows for any size an image can have.
std::int64_t CodeCapacity(int width, int height, std::size_t nameLength, std::string_view credit);

// Called with the gauge's percentage: 0 once the declaration line stands, then
// each time (done x 100) div total changes.
using ProgressFn = std::function<void(int percent)>;

// The window's text, whole, into `code` from position 0: banner, sizes,
// declaration, one line per pixel, the final touch and "};", then cuts the
// buffer to the text. The caller allocates CodeCapacity() characters first (so
// that it can report the size); a smaller buffer is grown to it here.
void GenerateCode(CodeBuffer& code, const PixelRows& pixels, std::string_view name,
                  std::string_view credit, const ProgressFn& progress = {});

// The text `request` asks for, of the bytes of an encoded picture (its
// layout, not the request's, decides the comment), handed to `sink` in
// blocks of about `blockSize` characters, so that the text is never held
// whole. An indexed picture's palette follows as a second array,
// NAME_palette. The window style puts a pixel on each line where the pixels
// are whole bytes in one unpadded plane, else a byte.
void StreamCode(const EncodedPicture& picture, const CodeRequest& request, const ByteSink& sink,
                std::size_t blockSize = std::size_t(1) << 20);

// The text of `pixels` encoded in `request.layout` without dithering. The
// window's text of a format that converts pixel by pixel goes straight from
// the pixels, as GenerateCode writes it.
void StreamCode(const PixelRows& pixels, const CodeRequest& request, const ByteSink& sink,
                std::size_t blockSize = std::size_t(1) << 20);

// The window's text, streamed.
inline void StreamCode(const PixelRows& pixels, std::string_view name, std::string_view credit,
                       const ByteSink& sink, std::size_t blockSize = std::size_t(1) << 20) {
    StreamCode(pixels, WindowRequest(name, credit), sink, blockSize);
}

} // namespace quorvin

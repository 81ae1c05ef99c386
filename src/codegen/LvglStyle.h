#pragma once

#include "common/ByteSink.h"
#include "common/EncodedPicture.h"
#include "common/PixelFormat.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

// The LVGL major version a descriptor is written for.
enum class LvglVersion : std::uint8_t { V9, V8 };

// How LVGL 9 stores an image's data: as it is, or compressed by one of the
// methods its image decoder knows (the numbers are LVGL's own).
enum class LvglCompression : std::uint8_t { None = 0, Rle = 1, Lz4 = 2 };

// LVGL 9's image flags that Quorvin sets.
inline constexpr unsigned kLvglPremultiplied = 0x0001;
inline constexpr unsigned kLvglCompressed = 0x0008;
// The first byte of every LVGL 9 image header.
inline constexpr unsigned kLvglMagic = 0x19;

// Which byte order of 16-bit words a format of LVGL's takes.
enum class LvglOrder : std::uint8_t { Any, Little, Big };

// One Quorvin layout as LVGL reads it.
struct LvglFormat {
    std::string_view format; // Quorvin's name, as -F spells it
    LvglOrder order;         // --byte-order, for the formats of 16-bit words
    unsigned code;           // lv_color_format_t (9) or lv_img_cf_t (8)
    std::string_view name;   // the constant's name in LVGL's headers
    int minMinor;            // the first minor version of that major that has it
    // RLE's block: bytes LVGL repeats or copies as a unit (LVGL 9).
    int rleBlock;
    bool premultipliable; // LVGL premultiplies it (LVGL 9)
    // LVGL 8: the LV_COLOR_DEPTH (0: any) and LV_COLOR_16_SWAP its bytes need.
    int colorDepth = 0;
    int swap16 = 0;
};

// What one conversion for LVGL asks besides the pixels.
struct LvglRequest {
    std::string_view name;
    LvglVersion version = LvglVersion::V9;
    bool premultiply = false; // the colours were multiplied by alpha (LVGL 9)
    LvglCompression compression = LvglCompression::None;
};

// LVGL's reading of `layout`, or nothing when LVGL has no such format.
std::optional<LvglFormat> FindLvglFormat(const PixelLayout& layout, LvglVersion version);

// Why LVGL cannot read what these choices give, as a usage error that names
// the nearest format or setting it can read; empty when it can.
std::string LvglProblem(const PixelLayout& layout, LvglVersion version, bool premultiply,
                        LvglCompression compression);

// The bytes LVGL reads as the image's data before any compression: for
// indexed formats the palette first (2^n entries, 4 bytes each), then every
// plane in order, the alpha plane of rgb565a8 at half the colour plane's stride.
std::vector<std::uint8_t> LvglData(const EncodedPicture& picture);

// The data as the descriptor and the binary file hold them: LvglData, or its
// 12-byte compression header and compressed stream.
std::vector<std::uint8_t> LvglPayload(const EncodedPicture& picture, const LvglRequest& request);

// The 12 bytes of an LVGL 9 image header (magic, cf, flags, w, h, stride, 0),
// little-endian, as a binary image file starts.
std::array<std::uint8_t, 12> LvglHeaderBytes(const EncodedPicture& picture,
                                             const LvglRequest& request);

// The C source of an LVGL image descriptor named request.name, to `sink`.
// Throws std::invalid_argument when LVGL cannot hold the picture (sides,
// stride) or read the layout.
void StreamLvgl(const EncodedPicture& picture, const LvglRequest& request, const ByteSink& sink);

// An LVGL 9 binary image file (for lv_image_set_src("A:NAME.bin")): the
// header, then the payload.
void StreamLvglBin(const EncodedPicture& picture, const LvglRequest& request, const ByteSink& sink);

// The lines a header needs for the descriptor: LVGL's include lines and
// `extern const lv_image_dsc_t NAME;` (lv_img_dsc_t for LVGL 8), inside
// extern "C" for C++.
std::string LvglDeclaration(std::string_view name, LvglVersion version);

// Picture colours times their alpha, rounded: a copy of `pixels` for
// LVGL's premultiplied images.
std::vector<std::uint32_t> Premultiplied(const PixelRows& pixels);

} // namespace quorvin

/*
 * Writes an encoded picture as an LVGL 8 or LVGL 9 image. The output is either C source holding a
 * byte array and a descriptor, or, for LVGL 9 only, a binary file of a 12-byte header followed by
 * the data. Two tables map each Quorvin format and byte order to LVGL's colour-format constant;
 * FindLvglFormat looks rows up, and LvglProblem turns a failed lookup or an unsupported layout
 * option into a message. LvglData rearranges the encoder's bytes the way LVGL reads them,
 * LvglPayload optionally compresses them behind LVGL's compression header, and Values checks the
 * header limits before any output is produced.
 */
#include "codegen/LvglStyle.h"

#include "codegen/CArrayGenerator.h"
#include "codegen/Compress.h"
#include "common/Version.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quorvin {
namespace {

// The short aliases keep each table row below on one line.
constexpr LvglOrder kAny = LvglOrder::Any;
constexpr LvglOrder kLittle = LvglOrder::Little;
constexpr LvglOrder kBig = LvglOrder::Big;

// LVGL 9's colour formats (lv_color_format_t in lv_color.h), by the Quorvin
// layout that writes their bytes. RLE's block is LVGL's: the pixel's bytes
// rounded up, 2 for RGB565A8.
constexpr LvglFormat kLvgl9[] = {
    {"l8", kAny, 0x06, "LV_COLOR_FORMAT_L8", 0, 1, false},
    {"i1", kAny, 0x07, "LV_COLOR_FORMAT_I1", 0, 1, true},
    {"i2", kAny, 0x08, "LV_COLOR_FORMAT_I2", 0, 1, true},
    {"i4", kAny, 0x09, "LV_COLOR_FORMAT_I4", 0, 1, true},
    {"i8", kAny, 0x0A, "LV_COLOR_FORMAT_I8", 0, 1, true},
    {"a1", kAny, 0x0B, "LV_COLOR_FORMAT_A1", 0, 1, false},
    {"a2", kAny, 0x0C, "LV_COLOR_FORMAT_A2", 0, 1, false},
    {"a4", kAny, 0x0D, "LV_COLOR_FORMAT_A4", 0, 1, false},
    {"a8", kAny, 0x0E, "LV_COLOR_FORMAT_A8", 0, 1, false},
    {"bgr888", kAny, 0x0F, "LV_COLOR_FORMAT_RGB888", 0, 3, false},
    {"bgra8888", kAny, 0x10, "LV_COLOR_FORMAT_ARGB8888", 0, 4, true},
    {"bgrx8888", kAny, 0x11, "LV_COLOR_FORMAT_XRGB8888", 0, 4, false},
    {"rgb565", kLittle, 0x12, "LV_COLOR_FORMAT_RGB565", 0, 2, false},
    {"rgb565", kBig, 0x1B, "LV_COLOR_FORMAT_RGB565_SWAPPED", 3, 2, false},
    {"argb8565", kLittle, 0x13, "LV_COLOR_FORMAT_ARGB8565", 1, 3, true},
    {"rgb565a8", kLittle, 0x14, "LV_COLOR_FORMAT_RGB565A8", 0, 2, true},
    {"argb4444", kLittle, 0x17, "LV_COLOR_FORMAT_ARGB4444", 3, 2, false},
};

// LVGL 8's (lv_img_cf_t in lv_img_buf.h). Its "true colour" formats hold
// lv_color_t, whose bytes lv_conf.h decides: the depth and the 16-bit swap
// that Quorvin's bytes need are written into the file as a check.
constexpr LvglFormat kLvgl8[] = {
    {"i1", kAny, 7, "LV_IMG_CF_INDEXED_1BIT", 0, 0, false},
    {"i2", kAny, 8, "LV_IMG_CF_INDEXED_2BIT", 0, 0, false},
    {"i4", kAny, 9, "LV_IMG_CF_INDEXED_4BIT", 0, 0, false},
    {"i8", kAny, 10, "LV_IMG_CF_INDEXED_8BIT", 0, 0, false},
    {"a1", kAny, 11, "LV_IMG_CF_ALPHA_1BIT", 0, 0, false},
    {"a2", kAny, 12, "LV_IMG_CF_ALPHA_2BIT", 0, 0, false},
    {"a4", kAny, 13, "LV_IMG_CF_ALPHA_4BIT", 0, 0, false},
    {"a8", kAny, 14, "LV_IMG_CF_ALPHA_8BIT", 0, 0, false},
    {"rgb565", kLittle, 4, "LV_IMG_CF_TRUE_COLOR", 0, 0, false, 16, 0},
    {"rgb565", kBig, 4, "LV_IMG_CF_TRUE_COLOR", 0, 0, false, 16, 1},
    {"argb8565", kLittle, 5, "LV_IMG_CF_TRUE_COLOR_ALPHA", 0, 0, false, 16, 0},
    {"argb8565", kBig, 5, "LV_IMG_CF_TRUE_COLOR_ALPHA", 0, 0, false, 16, 1},
    {"bgrx8888", kAny, 4, "LV_IMG_CF_TRUE_COLOR", 0, 0, false, 32, 0},
    {"bgra8888", kAny, 5, "LV_IMG_CF_TRUE_COLOR_ALPHA", 0, 0, false, 32, 0},
    {"rgb565a8", kLittle, 20, "LV_IMG_CF_RGB565A8", 3, 0, false, 16, 0},
    {"rgb565a8", kBig, 20, "LV_IMG_CF_RGB565A8", 3, 0, false, 16, 1},
};

// Any version other than V9 gets the LVGL 8 table, just as VersionName names it LVGL 8.
std::span<const LvglFormat> Table(LvglVersion version) {
    if (version == LvglVersion::V9)
        return kLvgl9;
    return kLvgl8;
}

// The format LVGL reads that comes nearest to one it does not: same bits
// where it can, the same channels in LVGL's byte order otherwise.
struct Nearest {
    std::string_view format;
    std::string_view v9;
    std::string_view v8;
};
// Consulted only after a failed lookup; a format not listed here is pointed to rgb565. The LVGL 8
// column differs where that version lacks the format, e.g. bgr888 maps to bgrx8888 and l8 to i8.
constexpr Nearest kNearest[] = {
    {"rgb888", "bgr888", "bgrx8888"},
    {"rgba8888", "bgra8888", "bgra8888"},
    {"argb8888", "bgra8888", "bgra8888"},
    {"rgb555", "rgb565", "rgb565"},
    {"l1", "i1", "i1"},
    {"l2", "i2", "i2"},
    {"l4", "i4", "i4"},
    {"l8", "l8", "i8"},
    {"bgr888", "bgr888", "bgrx8888"},
    {"argb4444", "argb4444", "argb8565"},
};

std::string_view VersionName(LvglVersion version) {
    return version == LvglVersion::V9 ? "LVGL 9" : "LVGL 8";
}

bool Big(const PixelLayout& layout) {
    return layout.byteOrder == ByteOrder::Big;
}

// Matches i1, i2, i4 and i8, the two-character names starting with 'i' in the tables.
bool IsIndexed(std::string_view format) {
    return format.size() == 2 && format[0] == 'i';
}

// Bits per pixel of the 1, 2 and 4-bit formats (0 for the others).
int SubByteBits(std::string_view format) {
    // The digit is read straight from the second character: "a4" gives 4, "l2" gives 2 and "i8"
    // gives 0.
    if (format.size() == 2 && (format[0] == 'i' || format[0] == 'a' || format[0] == 'l'))
        return format[1] == '8' ? 0 : format[1] - '0';
    return 0;
}

constexpr std::array<std::uint8_t, 16> kHexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// "0xHH," for every byte, 5 characters each, in 8-byte words: one store per byte.
constexpr std::array<std::uint64_t, 256> HexWords() {
    // Character i of the text goes into bits 8i to 8i+7, leaving the top three bytes of each word
    // zero.
    std::array<std::uint64_t, 256> words{};
    for (unsigned v = 0; v < 256; ++v) {
        const std::uint8_t text[5] = {'0', 'x', kHexDigits[v >> 4], kHexDigits[v & 15], ','};
        for (int i = 0; i < 5; ++i)
            words[v] |= std::uint64_t(text[i]) << (8 * i);
    }
    return words;
}
constexpr std::array<std::uint64_t, 256> kHexWords = HexWords();
constexpr std::size_t kPerLine = 16;
// Each line is four spaces of indent, 16 entries of five characters and a newline: 85 characters.
constexpr std::size_t kLineChars = 4 + kPerLine * 5 + 1;

// The bytes as C initialiser lines of 16 values, to `sink` in blocks of
// about a megabyte.
void StreamHex(std::span<const std::uint8_t> bytes, const ByteSink& sink) {
    constexpr std::size_t kLinesPerBlock = 8192;
    // 8192 full lines fill 696,320 bytes. The extra 8 bytes let the final eight-byte store, which
    // runs up to three bytes past its five characters, stay inside the buffer.
    std::vector<char> block(kLinesPerBlock * kLineChars + 8);
    std::size_t done = 0;
    while (done < bytes.size()) {
        char* out = block.data();
        for (std::size_t line = 0; line < kLinesPerBlock && done < bytes.size(); ++line) {
            std::memcpy(out, "    ", 4);
            out += 4;
            // The last line holds the remainder: 20 bytes give one line of 16 values and one of 4.
            // An empty span sends nothing to the sink at all.
            const std::size_t n = std::min(kPerLine, bytes.size() - done);
            for (std::size_t k = 0; k < n; ++k) {
                // Eight bytes are copied but the pointer moves only five, so each word's three
                // zero bytes are overwritten by the next word or by the newline.
                std::memcpy(out, &kHexWords[bytes[done + k]], 8);
                out += 5;
            }
            *out++ = '\n';
            done += n;
        }
        // Only the filled part of the block is passed on, so the final, shorter block carries no
        // stale text.
        sink({block.data(), std::size_t(out - block.data())});
    }
}

void PutLe16(std::uint8_t* out, std::size_t value) {
    out[0] = std::uint8_t(value & 0xFFu);
    out[1] = std::uint8_t((value >> 8) & 0xFFu);
}

// Bits of value above bit 31 are dropped.
void PutLe32(std::uint8_t* out, std::size_t value) {
    PutLe16(out, value & 0xFFFFu);
    PutLe16(out + 2, value >> 16);
}

// Throws std::invalid_argument naming the format when the version's table has no row for it in
// this byte order.
LvglFormat RequireFormat(const PixelLayout& layout, LvglVersion version) {
    const std::optional<LvglFormat> format = FindLvglFormat(layout, version);
    if (!format)
        throw std::invalid_argument(std::string(VersionName(version)) + " has no format like " +
                                    std::string(Info(layout.format).name));
    return *format;
}

// The header's numbers, checked against the widths of LVGL's fields.
struct HeaderValues {
    LvglFormat format;
    unsigned flags;
    std::size_t stride;
};

HeaderValues Values(const EncodedPicture& picture, const LvglRequest& request) {
    const LvglFormat format = RequireFormat(picture.layout, request.version);
    // LVGL 9 allows 65535 pixels a side and LVGL 8 allows 2047, so a 2048-pixel-wide picture is
    // refused for LVGL 8 only.
    const int largest = request.version == LvglVersion::V9 ? 0xFFFF : 2047;
    if (picture.width > largest || picture.height > largest)
        throw std::invalid_argument(std::string(VersionName(request.version)) +
                                    " holds images of at most " + std::to_string(largest) +
                                    " pixels a side");
    // The stride goes into a 16-bit field (LvglHeaderBytes writes it with PutLe16), so this check
    // applies to both versions.
    if (picture.Stride() > 0xFFFF)
        throw std::invalid_argument("LVGL holds rows of at most 65535 bytes");
    unsigned flags = 0;
    if (request.premultiply)
        flags |= kLvglPremultiplied;
    if (request.compression != LvglCompression::None)
        flags |= kLvglCompressed;
    return {format, flags, picture.Stride()};
}

// Lets the project that builds the file choose how lvgl.h is found through two macros, defaulting
// to lvgl/lvgl.h.
std::string IncludeLines() {
    return "#if defined(LV_LVGL_H_INCLUDE_SIMPLE)\n#include \"lvgl.h\"\n"
           "#elif defined(LV_LVGL_H_INCLUDE_SYSTEM)\n#include <lvgl.h>\n"
           "#else\n#include \"lvgl/lvgl.h\"\n#endif\n";
}

// Wrapping the declaration in extern "C" makes a C++ file that includes it link against the
// descriptor defined in C.
std::string ExternLines(std::string_view name, LvglVersion version) {
    const std::string type = version == LvglVersion::V9 ? "lv_image_dsc_t" : "lv_img_dsc_t";
    return "#ifdef __cplusplus\nextern \"C\" {\n#endif\nextern const " + type + " " +
           std::string(name) + ";\n#ifdef __cplusplus\n}\n#endif\n";
}

// For example, both bits set gives "LV_IMAGE_FLAGS_PREMULTIPLIED | LV_IMAGE_FLAGS_COMPRESSED".
std::string FlagsText(unsigned flags) {
    if (flags == 0)
        return "0";
    std::string text;
    if (flags & kLvglPremultiplied)
        text = "LV_IMAGE_FLAGS_PREMULTIPLIED";
    if (flags & kLvglCompressed)
        text += std::string(text.empty() ? "" : " | ") + "LV_IMAGE_FLAGS_COMPRESSED";
    return text;
}

// Everything before the data bytes.
std::string Head(const EncodedPicture& picture, const LvglRequest& request,
                 const HeaderValues& values, std::size_t payloadSize, std::size_t rawSize) {
    // payloadSize is the length of the array; rawSize appears only for compressed output, as the
    // size before compression.
    const std::string name(request.name);
    const bool v9 = request.version == LvglVersion::V9;
    const int major = v9 ? 9 : 8;
    std::string text = "/* " + name + ": " + std::to_string(picture.width) + " x " +
                       std::to_string(picture.height) + " pixels for " +
                       std::string(VersionName(request.version)) + ", " +
                       std::string(values.format.name) + ":\n   " + DescribeLayout(picture.layout);
    if (v9)
        text += ",\n   " + std::to_string(values.stride) + " bytes a row";
    if (request.premultiply)
        text += ", colours premultiplied by alpha";
    text += ", " + std::to_string(payloadSize) + " bytes of data";
    if (request.compression != LvglCompression::None)
        text += std::string(request.compression == LvglCompression::Rle ? " (RLE" : " (LZ4") +
                "-compressed from " + std::to_string(rawSize) + ")";
    text += ".\n   Written by " + std::string(kProgramCaption) + ". */\n";
    text += IncludeLines() + "\n";
    // The #error names the other style, so a file built against the wrong major version tells
    // which --style would fit.
    text += "#if !defined(LVGL_VERSION_MAJOR) || LVGL_VERSION_MAJOR != " + std::to_string(major) +
            "\n#error \"" + name + ": written for LVGL " + std::to_string(major) +
            " (quorvin-cli --style=" + (v9 ? "lvgl8" : "lvgl") + " writes for LVGL " +
            (v9 ? "8" : "9") + ")\"\n#endif\n";
    // A minMinor of 0 puts no floor on the minor version, so no guard is written.
    if (values.format.minMinor > 0)
        text += "#if LVGL_VERSION_MINOR < " + std::to_string(values.format.minMinor) +
                "\n#error \"" + name + ": LVGL " + std::to_string(major) + "." +
                std::to_string(values.format.minMinor) + " or later reads " +
                std::string(values.format.name) + "\"\n#endif\n";
    // The LVGL 8 true-colour rows carry 16 or 32 here. Their bytes follow lv_color_t, so
    // lv_conf.h's depth, and at 16 bits its swap setting, must match what the encoder wrote.
    if (values.format.colorDepth != 0) {
        text += "#if LV_COLOR_DEPTH != " + std::to_string(values.format.colorDepth);
        if (values.format.colorDepth == 16)
            text += " || LV_COLOR_16_SWAP != " + std::to_string(values.format.swap16);
        text += "\n#error \"" + name + ": these pixels need LV_COLOR_DEPTH " +
                std::to_string(values.format.colorDepth);
        if (values.format.colorDepth == 16)
            text += " and LV_COLOR_16_SWAP " + std::to_string(values.format.swap16);
        text += " in lv_conf.h\"\n#endif\n";
    }
    // Besides the codec, the file also demands LV_BIN_DECODER_RAM_LOAD for any compressed data.
    if (request.compression != LvglCompression::None) {
        const bool rle = request.compression == LvglCompression::Rle;
        text += std::string("#if !") + (rle ? "LV_USE_RLE" : "LV_USE_LZ4") + "\n#error \"" + name +
                (rle ? ": RLE-compressed: set LV_USE_RLE 1 in lv_conf.h\""
                     : ": LZ4-compressed: set LV_USE_LZ4_INTERNAL 1 (or LV_USE_LZ4_EXTERNAL 1) in "
                       "lv_conf.h\"") +
                "\n#endif\n#if !LV_BIN_DECODER_RAM_LOAD\n#error \"" + name +
                ": compressed: set LV_BIN_DECODER_RAM_LOAD 1 in lv_conf.h\"\n#endif\n";
    }
    // Defining the attribute macros as empty when lv_conf.h leaves them undefined lets the array
    // declaration compile either way.
    text += "\n#ifndef LV_ATTRIBUTE_MEM_ALIGN\n#define LV_ATTRIBUTE_MEM_ALIGN\n#endif\n"
            "#ifndef LV_ATTRIBUTE_LARGE_CONST\n#define LV_ATTRIBUTE_LARGE_CONST\n#endif\n\n";
    // The array is named <name>_map; Tail closes the brace opened here and points the descriptor's
    // data at the array.
    text += "static const LV_ATTRIBUTE_MEM_ALIGN LV_ATTRIBUTE_LARGE_CONST uint8_t " + name +
            "_map[] = {\n";
    return text;
}

// One designated initialiser per line, in the order `fields` gives.
using Field = std::pair<std::string_view, std::string>;
std::string Fields(std::initializer_list<Field> fields, bool reversed) {
    // Copies into a vector because initializer_list elements are const and cannot be reversed in
    // place.
    std::vector<Field> list(fields);
    if (reversed)
        std::reverse(list.begin(), list.end());
    std::string text;
    for (const auto& [field, value] : list)
        text += "        ." + std::string(field) + " = " + value + ",\n";
    return text;
}

// The header's fields in declaration order: on a big-endian system LVGL
// declares them the other way round, and C++ takes designated initialisers
// only in declaration order.
std::string HeaderFields(std::initializer_list<Field> fields) {
    // Both orders are written, and the preprocessor keeps the one that matches the target.
    return "#if LV_BIG_ENDIAN_SYSTEM\n" + Fields(fields, true) + "#else\n" + Fields(fields, false) +
           "#endif\n";
}

// Everything after the data bytes.
std::string Tail(const EncodedPicture& picture, const LvglRequest& request,
                 const HeaderValues& values, std::size_t payloadSize) {
    const std::string name(request.name);
    const bool v9 = request.version == LvglVersion::V9;
    // In C++ a const object at namespace scope would otherwise have internal linkage; declaring it
    // extern first keeps the descriptor visible to other files.
    std::string text = "};\n\n" + ExternLines(name, request.version) + "\n";
    text += std::string("const ") + (v9 ? "lv_image_dsc_t " : "lv_img_dsc_t ") + name +
            " = {\n    .header = {\n";
    const std::string w = std::to_string(picture.width);
    const std::string h = std::to_string(picture.height);
    // LVGL 9's header has magic, flags and stride fields; LVGL 8's has cf, w and h besides two
    // zero fields.
    if (v9)
        text += HeaderFields({{"magic", "LV_IMAGE_HEADER_MAGIC"},
                              {"cf", std::string(values.format.name)},
                              {"flags", FlagsText(values.flags)},
                              {"w", w},
                              {"h", h},
                              {"stride", std::to_string(values.stride)},
                              {"reserved_2", "0"}});
    else
        text += HeaderFields({{"cf", std::string(values.format.name)},
                              {"always_zero", "0"},
                              {"reserved", "0"},
                              {"w", w},
                              {"h", h}});
    text += "    },\n    .data_size = " + std::to_string(payloadSize) + ",\n    .data = " + name +
            "_map,\n";
    if (v9)
        // 9.1 added `reserved` and 9.3 `reserved_2` to lv_image_dsc_t.
        text += "#if LVGL_VERSION_MINOR >= 1\n    .reserved = NULL,\n#endif\n"
                "#if LVGL_VERSION_MINOR >= 3\n    .reserved_2 = NULL,\n#endif\n";
    text += "};\n";
    return text;
}

} // namespace

// The first row whose name matches and whose order is Any or agrees with the layout's byte order
// wins. For example, big-endian rgb565 finds LV_COLOR_FORMAT_RGB565_SWAPPED in LVGL 9.
std::optional<LvglFormat> FindLvglFormat(const PixelLayout& layout, LvglVersion version) {
    const std::string_view format = Info(layout.format).name;
    for (const LvglFormat& row : Table(version))
        if (row.format == format && (row.order == kAny || (row.order == kBig) == Big(layout)))
            return row;
    return std::nullopt;
}

// Returns the first problem found, checking in this order: format lookup, flip, pages, bit order,
// palette format, row alignment, premultiply, compression. Returns an empty string when there is
// no problem.
std::string LvglProblem(const PixelLayout& layout, LvglVersion version, bool premultiply,
                        LvglCompression compression) {
    const std::string_view format = Info(layout.format).name;
    const std::string_view lvgl = VersionName(version);
    const bool v9 = version == LvglVersion::V9;
    const std::optional<LvglFormat> found = FindLvglFormat(layout, version);
    if (!found) {
        // A row of the same name with the other order means only the byte order is at fault, e.g.
        // argb8565 with --byte-order=big for LVGL 9.
        const bool otherOrder =
            std::any_of(Table(version).begin(), Table(version).end(),
                        [&](const LvglFormat& row) { return row.format == format; });
        if (otherOrder)
            return std::string(lvgl) + " reads " + std::string(format) +
                   " only little-endian: leave out --byte-order=big";
        std::string_view nearest = "rgb565";
        for (const Nearest& row : kNearest)
            if (row.format == format)
                nearest = v9 ? row.v9 : row.v8;
        std::optional<LvglFormat> near;
        // The suggestion is looked up with the layout's own byte order, so the LVGL name is added
        // only when the nearest format would itself be found.
        if (const std::optional<PixelFormat> other = FormatNamed(nearest)) {
            PixelLayout otherLayout = layout;
            otherLayout.format = *other;
            near = FindLvglFormat(otherLayout, version);
        }
        return std::string(lvgl) + " has no format like " + std::string(format) +
               "; the nearest it reads is --format=" + std::string(nearest) +
               (near ? " (" + std::string(near->name) + ")" : std::string());
    }
    if (layout.flip)
        return std::string(lvgl) + " reads rows from the top: leave out --flip";
    if (layout.pages)
        return std::string(lvgl) + " reads rows, not pages: leave out --pages";
    // Bit order is checked only for the formats SubByteBits counts as 1, 2 or 4 bits a pixel.
    if (SubByteBits(format) != 0 && layout.bitOrder != BitOrder::Msb)
        return std::string(lvgl) +
               " reads the first pixel of a byte in its highest bits: leave out --bit-order=lsb";
    if (IsIndexed(format) && layout.paletteFormat != PixelFormat::Bgra8888)
        return std::string(lvgl) +
               " reads palettes of lv_color32_t, which is bgra8888: leave out --palette";
    if (!v9 && layout.rowAlign != 1)
        return "LVGL 8 reads rows without padding: leave out --row-align";
    if (premultiply) {
        if (!v9)
            return "LVGL 8 has no premultiplied images: leave out --premultiply, or use "
                   "--style=lvgl";
        if (!found->premultipliable)
            return "--premultiply needs a format with colour and alpha that LVGL 9 premultiplies: "
                   "bgra8888, argb8565, rgb565a8, i1, i2, i4 or i8";
    }
    if (compression != LvglCompression::None && !v9)
        return "LVGL 8 reads no compressed images: leave out --compress, or use --style=lvgl";
    return {};
}

std::vector<std::uint8_t> LvglData(const EncodedPicture& picture) {
    const std::string_view format = Info(picture.layout.format).name;
    std::vector<std::uint8_t> data;
    if (IsIndexed(format)) {
        // 2^n entries of lv_color32_t (B, G, R, A), unused ones 0.
        const int bits = SubByteBits(format) == 0 ? 8 : SubByteBits(format);
        // For example, i4 gives 4 << 4 = 64 bytes for 16 entries, and i8 gives 1024 bytes for 256
        // entries.
        const std::size_t paletteBytes = std::size_t(4) << bits;
        data.assign(paletteBytes, 0);
        // A shorter palette leaves the remaining entries zero; a longer one is cut to the 2^n
        // entries that fit.
        std::copy_n(picture.palette.begin(), std::min(paletteBytes, picture.palette.size()),
                    data.begin());
    }
    // An rgb565a8 picture with any other number of planes falls through, and its bytes are
    // appended unchanged.
    if (format == "rgb565a8" && picture.planes.size() == 2) {
        // LVGL reads the alpha rows at half the colour rows' stride (LVGL 8:
        // rows without padding, where the two are the same rule).
        const Plane& color = picture.planes[0];
        const Plane& alpha = picture.planes[1];
        // For example, a colour stride of 24 gives alpha rows of 12 bytes; with a width of 10, 10
        // bytes are copied and 2 stay zero from the resize.
        const std::size_t alphaStride = color.stride / 2;
        const std::size_t width = std::size_t(picture.width);
        const std::size_t start = data.size();
        data.resize(start + color.stride * std::size_t(color.rows) +
                    alphaStride * std::size_t(alpha.rows));
        std::copy_n(picture.data.begin() + std::ptrdiff_t(color.offset),
                    color.stride * std::size_t(color.rows), data.begin() + std::ptrdiff_t(start));
        std::uint8_t* out = data.data() + start + color.stride * std::size_t(color.rows);
        for (int y = 0; y < alpha.rows; ++y, out += alphaStride)
            std::memcpy(out, picture.data.data() + alpha.offset + std::size_t(y) * alpha.stride,
                        std::min(width, alphaStride));
        return data;
    }
    // For indexed formats, the pixel bytes follow the padded palette.
    data.insert(data.end(), picture.data.begin(), picture.data.end());
    return data;
}

std::vector<std::uint8_t> LvglPayload(const EncodedPicture& picture, const LvglRequest& request) {
    std::vector<std::uint8_t> data = LvglData(picture);
    if (request.compression == LvglCompression::None)
        return data;
    const LvglFormat format = RequireFormat(picture.layout, request.version);
    const std::vector<std::uint8_t> stream = request.compression == LvglCompression::Rle
                                                 ? CompressRle(data, format.rleBlock)
                                                 : CompressLz4(data);
    // LVGL's compression header: the method in the low 4 bits of the first
    // word, the compressed and the decompressed size.
    std::vector<std::uint8_t> payload(12 + stream.size());
    // The compression enumerator's numeric value is written as the method.
    PutLe32(payload.data(), unsigned(request.compression));
    PutLe32(payload.data() + 4, stream.size());
    PutLe32(payload.data() + 8, data.size());
    std::copy(stream.begin(), stream.end(), payload.begin() + 12);
    return payload;
}

std::array<std::uint8_t, 12> LvglHeaderBytes(const EncodedPicture& picture,
                                             const LvglRequest& request) {
    const HeaderValues values = Values(picture, request);
    // Bytes 10 and 11 stay zero from the value-initialised array.
    std::array<std::uint8_t, 12> header{};
    header[0] = std::uint8_t(kLvglMagic);
    header[1] = std::uint8_t(values.format.code);
    PutLe16(&header[2], values.flags);
    PutLe16(&header[4], std::size_t(picture.width));
    PutLe16(&header[6], std::size_t(picture.height));
    PutLe16(&header[8], values.stride);
    return header;
}

void StreamLvgl(const EncodedPicture& picture, const LvglRequest& request, const ByteSink& sink) {
    const HeaderValues values = Values(picture, request);
    if (request.compression == LvglCompression::None) {
        // The data as the encoder left them, unless LVGL wants them otherwise.
        const std::string_view format = Info(picture.layout.format).name;
        // Only indexed formats and rgb565a8 are reordered by LvglData; every other format is
        // streamed straight from picture.data without a copy.
        const bool asItIs = !IsIndexed(format) && format != "rgb565a8";
        std::vector<std::uint8_t> owned;
        if (!asItIs)
            owned = LvglData(picture);
        const std::span<const std::uint8_t> bytes =
            asItIs ? std::span<const std::uint8_t>(picture.data) : owned;
        // Without compression, the payload and raw sizes are the same number.
        sink(Head(picture, request, values, bytes.size(), bytes.size()));
        StreamHex(bytes, sink);
        sink(Tail(picture, request, values, bytes.size()));
        return;
    }
    // The raw size comes from a separate LvglData call, because LvglPayload returns only the
    // compressed result.
    const std::size_t raw = LvglData(picture).size();
    const std::vector<std::uint8_t> payload = LvglPayload(picture, request);
    sink(Head(picture, request, values, payload.size(), raw));
    StreamHex(payload, sink);
    sink(Tail(picture, request, values, payload.size()));
}

void StreamLvglBin(const EncodedPicture& picture, const LvglRequest& request,
                   const ByteSink& sink) {
    // LVGL 8 requests throw here before anything is written.
    if (request.version != LvglVersion::V9)
        throw std::invalid_argument("binary image files are LVGL 9's");
    // The header, and with it the Values checks, is built before anything goes to the sink, so a
    // refused picture writes nothing.
    const std::array<std::uint8_t, 12> header = LvglHeaderBytes(picture, request);
    sink({reinterpret_cast<const char*>(header.data()), header.size()});
    const std::vector<std::uint8_t> payload = LvglPayload(picture, request);
    sink({reinterpret_cast<const char*>(payload.data()), payload.size()});
}

// Gives the same include and extern lines that StreamLvgl writes around the definition.
std::string LvglDeclaration(std::string_view name, LvglVersion version) {
    return IncludeLines() + "\n" + ExternLines(name, version);
}

// Each colour channel becomes c·a/255, rounded to the nearest integer, and alpha stays in the top
// byte. For example, c = 200 and a = 128 give (25600 + 127) / 255 = 100; a = 255 leaves c
// unchanged, and a = 0 gives 0.
std::vector<std::uint32_t> Premultiplied(const PixelRows& pixels) {
    std::vector<std::uint32_t> out(std::size_t(pixels.PixelCount()));
    std::uint32_t* o = out.data();
    // An empty picture yields an empty vector without reading any row.
    for (int y = 0; y < pixels.height && !out.empty(); ++y) {
        const std::uint32_t* row = pixels.Row(y);
        for (int x = 0; x < pixels.width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            const auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            *o++ = (a << 24) | mul((p >> 16) & 0xFFu) << 16 | mul((p >> 8) & 0xFFu) << 8 |
                   mul(p & 0xFFu);
        }
    }
    return out;
}

} // namespace quorvin

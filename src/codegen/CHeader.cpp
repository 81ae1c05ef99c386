/*
 * Builds the C header for generated pixel data as one string, appended in a fixed order: a comment
 * naming the layout, the include guard, the size and stride macros, alpha-plane and palette macros
 * where the format has them, the OpenGL format and type pair, and the extern declarations.
 * UnpackAlignment turns the computed stride into the unpack alignment macro.
 */
#include "codegen/CHeader.h"

#include <cstdint>
#include <cstdio>

namespace quorvin {
namespace {

// The bytes of one row of pixels.
std::string Hex(unsigned value) {
    // Writes the value as 0x followed by at least four upper-case hex digits, so 255 gives
    // "0x00FF"; 16 characters hold any unsigned value with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

} // namespace

// Tries 8 before 4 and 2, so the largest divisor wins: a 12-byte row fails 8 and gives 4, a 6-byte
// row gives 2, a 7-byte row falls through to 1. A length of 0 divides by all three and gives 8.
int UnpackAlignment(std::int64_t rowLength) {
    for (const int align : {8, 4, 2})
        if (rowLength % align == 0)
            return align;
    return 1;
}

std::string HeaderText(int width, int height, const CodeRequest& request) {
    const std::string name(request.name);
    const PixelLayout& layout = request.layout;
    const FormatInfo& format = Info(layout.format);
    const std::string guard = name + "_H_INCLUDED";
    std::string text = "/* " + name + ": the pixels of a picture, written by " +
                       std::string(kProgramCaption) + ".\n   " + DescribeLayout(layout);
    text += ". */\n#ifndef " + guard + "\n#define " + guard + "\n\n";
    // Negative sizes are written as 0.
    text += "#define " + name + "_WIDTH " + std::to_string(width > 0 ? width : 0) + "\n";
    text += "#define " + name + "_HEIGHT " + std::to_string(height > 0 ? height : 0) + "\n";
    text += "#define " + name + "_SIZE " + std::to_string(PixelDataSize(width, height, layout)) +
            " /* bytes of pixel data */\n";
    // A picture without pixels gets a stride of 0 instead of a RowStride result.
    const bool empty = PixelRows{width, height}.PixelCount() == 0;
    // Bits per row unit: a paged layout stores one byte per column for each band of 8 rows, a
    // format with an alpha plane counts only its 16-bit colour plane here, and any other format
    // uses its own bits per pixel.
    const std::int64_t stride =
        empty
            ? 0
            : RowStride(width, layout.pages ? 8 : (format.alphaPlane ? 16 : layout.BitsPerPixel()),
                        layout.rowAlign);
    text += "#define " + name + "_STRIDE " + std::to_string(stride) +
            (layout.pages ? " /* bytes per band of 8 rows */\n" : " /* bytes per row */\n");
    text += "#define " + name + "_UNPACK_ALIGNMENT " + std::to_string(UnpackAlignment(stride)) +
            " /* for glPixelStorei's unpack alignment */\n";
    if (format.alphaPlane) {
        const std::int64_t alphaStride = empty ? 0 : RowStride(width, 8, layout.rowAlign);
        // The alpha plane begins right after the colour plane's rows, so its offset is stride x
        // height; a stride of 40 and a height of 10 give 400.
        text += "#define " + name + "_ALPHA_OFFSET " + std::to_string(stride * height) +
                " /* where the plane of alpha bytes starts */\n";
        text += "#define " + name + "_ALPHA_STRIDE " + std::to_string(alphaStride) +
                " /* bytes per row of alpha */\n";
    }
    if (layout.Indexed()) {
        text += "#define " + name + "_PALETTE_SIZE " + std::to_string(PaletteDataSize(layout)) +
                " /* bytes of " + name + "_palette, " +
                std::string(Info(layout.paletteFormat).name) + " */\n";
        text += "#define " + name + "_PALETTE_COUNT " + std::to_string(layout.PaletteCount()) +
                " /* entries */\n";
    }
    // 32-bit words hold the bytes in the machine's order, which no pair names.
    const bool words32 = request.style == CodeStyle::Words && layout.BytesPerPixel() == 4;
    if (layout.HasGlPair() && !words32) {
        text += "\n/* glTexImage2D(GL_TEXTURE_2D, 0, internal format, " + name + "_WIDTH, " + name +
                "_HEIGHT, 0,\n                " + name + "_GL_FORMAT, " + name + "_GL_TYPE, " +
                name + ")";
        if (format.words)
            text += ";\n   OpenGL reads the words in the machine's byte order: little-endian "
                    "machines only";
        text += ". */\n";
        text += "#define " + name + "_GL_FORMAT " + Hex(format.glFormat) + " /* " +
                std::string(format.glFormatName) + " */\n";
        text += "#define " + name + "_GL_TYPE " + Hex(format.glType) + " /* " +
                std::string(format.glTypeName) + " */\n";
    }
    text += "\n";
    // The object and assembler styles define the same symbol as the array
    // styles: a program switches style without changing a line.
    if (request.style != CodeStyle::Window && request.isStatic) {
        text += "/* " + name + " is static: include the C file in the one file that uses it. */\n";
    } else {
        if (request.style == CodeStyle::Words)
            text += "#include <stdint.h>\n";
        text += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
        // Words declares uint16_t for 2-byte pixels and uint32_t otherwise, which is why stdint.h
        // is included just above; the Window array is declared without const.
        text += request.style == CodeStyle::Window ? "extern unsigned char "
                : request.style == CodeStyle::Words
                    ? (layout.BytesPerPixel() == 2 ? "extern const uint16_t "
                                                   : "extern const uint32_t ")
                    : "extern const unsigned char ";
        text += name + "[];\n";
        if (layout.Indexed())
            text += (request.style == CodeStyle::Window ? "extern unsigned char "
                                                        : "extern const unsigned char ") +
                    name + "_palette[];\n";
        text += "#ifdef __cplusplus\n}\n#endif\n";
    }
    text += "\n#endif /* " + guard + " */\n";
    return text;
}

} // namespace quorvin

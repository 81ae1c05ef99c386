#include "codegen/CHeader.h"

#include <cstdint>
#include <cstdio>

namespace quorvin {
namespace {

// The bytes of one row of pixels.
std::int64_t RowLength(int width, const PixelLayout& layout) {
    return PixelDataSize(width, 1, layout);
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

} // namespace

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
    text += "#define " + name + "_WIDTH " + std::to_string(width > 0 ? width : 0) + "\n";
    text += "#define " + name + "_HEIGHT " + std::to_string(height > 0 ? height : 0) + "\n";
    text += "#define " + name + "_SIZE " + std::to_string(PixelDataSize(width, height, layout)) +
            " /* bytes of pixel data */\n";
    const std::int64_t stride = RowLength(width, layout);
    text += "#define " + name + "_STRIDE " + std::to_string(stride) + " /* bytes per row */\n";
    text += "#define " + name + "_UNPACK_ALIGNMENT " + std::to_string(UnpackAlignment(stride)) +
            " /* for glPixelStorei's unpack alignment */\n";
    // 32-bit words hold the bytes in the machine's order, which no pair names.
    const bool words32 = request.style == CodeStyle::Words && layout.BytesPerPixel() == 4;
    if (layout.HasGlPair() && !words32) {
        text += "\n/* glTexImage2D(GL_TEXTURE_2D, 0, internal format, " + name + "_WIDTH, " + name +
                "_HEIGHT, 0,\n                " + name + "_GL_FORMAT, " + name + "_GL_TYPE, " +
                name + ")";
        if (layout.BytesPerPixel() == 2)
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
        text += request.style == CodeStyle::Window ? "extern unsigned char "
                : request.style == CodeStyle::Words
                    ? (layout.BytesPerPixel() == 2 ? "extern const uint16_t "
                                                   : "extern const uint32_t ")
                    : "extern const unsigned char ";
        text += name + "[];\n#ifdef __cplusplus\n}\n#endif\n";
    }
    text += "\n#endif /* " + guard + " */\n";
    return text;
}

} // namespace quorvin

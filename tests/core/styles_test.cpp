// The array and string styles, the header, and the row order, as text.
#include "codegen/CArrayGenerator.h"
#include "codegen/CHeader.h"
#include "export/TextureWriter.h"

#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quorvin;

namespace {

using testpics::Pic;

// Fills a w x h picture with pseudo-random pixels from a seeded Mersenne Twister. Each seed gives
// the same picture on every run, so two outputs of one picture can be compared.
Pic Noise(int w, int h, std::uint32_t seed) {
    std::mt19937 random(seed);
    Pic pic{w, h, {}};
    for (int i = 0; i < w * h; ++i)
        pic.px.push_back(std::uint32_t(random()));
    return pic;
}

// Starts from WindowRequest's defaults and overrides only the style and the pixel format. Rgb888
// is the format used when a test does not name one.
CodeRequest Request(std::string_view name, CodeStyle style,
                    PixelFormat format = PixelFormat::Rgb888) {
    CodeRequest request = WindowRequest(name);
    request.style = style;
    request.layout.format = format;
    return request;
}

// Joins the streamed blocks into one string. block is the block size passed on to StreamCode, 1
// MiB by default. blocks, when given, counts the calls to the sink.
std::string Code(const Pic& pic, const CodeRequest& request,
                 std::size_t block = std::size_t(1) << 20, int* blocks = nullptr) {
    std::string text;
    StreamCode(
        pic.Rows(), request,
        [&](std::string_view b) {
            text += b;
            if (blocks)
                ++*blocks;
        },
        block);
    return text;
}

// The raw bytes WriteTexture gives for the same rows and layout, the reference that the string
// literals must decode to.
std::string Texture(const Pic& pic, const PixelLayout& layout) {
    std::string bytes;
    WriteTexture(pic.Rows(), layout, [&](std::string_view b) { bytes += b; });
    return bytes;
}

// The bytes of the C string literals in `text` (every "..." outside comments),
// read by the language's rules: an octal escape takes up to three digits.
std::string LiteralBytes(std::string_view text) {
    std::string bytes;
    const std::size_t start = text.find("[] =\n");
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] != '"')
            continue;
        // A byte '"' is written as the escape \42, so a bare quote inside a literal ends it.
        for (++i; text[i] != '"'; ++i) {
            if (text[i] != '\\') {
                bytes += text[i];
                continue;
            }
            unsigned value = 0;
            int digits = 0;
            // Reads up to three octal digits, as C does: "\377A" gives 3*64 + 7*8 + 7 = 255 and
            // then a literal 'A'.
            while (digits < 3 && text[i + 1] >= '0' && text[i + 1] <= '7') {
                value = value * 8 + unsigned(text[++i] - '0');
                ++digits;
            }
            // Every escape the generator writes is octal; any other escape would read as zero
            // digits and add a 0 byte here.
            EXPECT_GT(digits, 0) << "an escape that is not octal at " << i;
            // Three octal digits reach at most 0377 = 255, so the value fits in one byte.
            bytes += char(value);
        }
    }
    return bytes;
}

TEST(Styles, ArrayText) {
    // Pixels are 0xAARRGGBB: in rgba8888, 0xFF0A0B0C gives the bytes 0xA,0xB,0xC,0xFF, and
    // 0x80FFFFFF gives three 0xFF followed by alpha 0x80.
    Pic pic{2, 1, {0xFF0A0B0Cu, 0x80FFFFFFu}};
    const std::string expected = "/* tex: 2 x 1 pixels, 8 bytes:\n"
                                 "   rgba8888 (bytes R, G, B, A), rows from the top.\n"
                                 "   Written by Quorvin v 0.6.0.en. */\n"
                                 "#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
                                 "extern const unsigned char tex[];\n"
                                 "const unsigned char tex[] = {\n"
                                 "0xA,0xB,0xC,0xFF,0xFF,0xFF,0xFF,0x80,\n"
                                 "};\n"
                                 "#ifdef __cplusplus\n}\n#endif\n";
    EXPECT_EQ(Code(pic, Request("tex", CodeStyle::Array, PixelFormat::Rgba8888)), expected);

    // In L8 each pixel is one byte: 0xB for the first pixel, consistent with (77*10 + 150*11 +
    // 29*12 + 128) / 256 = 11, and 0xFF for white.
    CodeRequest aligned = Request("tex", CodeStyle::Array, PixelFormat::L8);
    aligned.isStatic = true;
    aligned.align = 32;
    const std::string text = Code(pic, aligned);
    // Both spellings must be present: alignas for C++ and C11's _Alignas for C.
    EXPECT_NE(text.find("\n#define tex_ALIGNED alignas(32)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n#define tex_ALIGNED _Alignas(32)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntex_ALIGNED static const unsigned char tex[] = {\n0xB,0xFF,\n};\n"),
              std::string::npos)
        << text;
    // The macro is undefined at the end of the file.
    EXPECT_TRUE(text.ends_with("};\n#undef tex_ALIGNED\n")) << text;
    // A static array gets no extern declaration.
    EXPECT_EQ(text.find("extern"), std::string::npos) << text;
}

TEST(Styles, ArrayHasSixteenValuesALine) {
    const Pic pic = Noise(7, 5, 1); // 105 bytes: 6 full lines and 9 values
    const std::string text = Code(pic, Request("n", CodeStyle::Array));
    // Adding 4 skips "= {\n". Every value is followed by a comma, the last one included, so the
    // commas on a line count its values.
    const std::size_t begin = text.find("= {\n") + 4;
    const std::size_t end = text.find("};\n");
    std::vector<int> counts;
    for (std::size_t i = begin; i < end;) {
        const std::size_t eol = text.find('\n', i);
        counts.push_back(int(
            std::count(text.begin() + std::ptrdiff_t(i), text.begin() + std::ptrdiff_t(eol), ',')));
        i = eol + 1;
    }
    EXPECT_EQ(counts, (std::vector<int>{16, 16, 16, 16, 16, 16, 9}));
}

TEST(Styles, StringEscapes) {
    // '1' (a digit), '?', '"', '\', 0, 0xFF, 'A', 7, 8, 63, 64 and ' '.
    const Pic pic{4, 1, {0x31'3F22u, 0x5C'00FFu, 0x41'0708u, 0x3F'4020u}};
    const std::string text = Code(pic, Request("s", CodeStyle::String));
    EXPECT_NE(
        text.find("\nconst unsigned char s[] =\n\"\\61\\77\\42\\134\\0\\377A\\7\\10\\77@ \"\n;\n"),
        std::string::npos)
        << text;
    // The count leaves out the 0 the literal adds: 4 pixels times 3 bytes is 12.
    EXPECT_NE(text.find("12 bytes and a final 0"), std::string::npos) << text;
    EXPECT_NE(text.find("#pragma GCC diagnostic ignored \"-Woverlength-strings\""),
              std::string::npos);
}

TEST(Styles, StringLiteralsHoldExactlyThePixelBytes) {
    struct Case {
        int w, h;
        PixelFormat format;
    };
    const Case cases[] = {{64, 64, PixelFormat::Rgba8888},
                          {5, 3, PixelFormat::Rgb888},
                          {8, 8, PixelFormat::L8},
                          {1, 1, PixelFormat::Rgb565},
                          {0, 0, PixelFormat::Rgb888}};
    for (const auto& [w, h, format] : cases) {
        const Pic pic = Noise(w, h, 5);
        const CodeRequest request = Request("s", CodeStyle::String, format);
        const std::string text = Code(pic, request);
        // The decoded literals must equal the texture bytes exactly, with no terminating 0 and no
        // padding, including for the empty picture.
        EXPECT_TRUE(LiteralBytes(text) == Texture(pic, request.layout)) << w << "x" << h;
        // 64 bytes to a literal, one literal a line, far below C99's 4095.
        std::size_t literals = 0;
        // Each literal starts its own line with a quote, so counting newline-quote pairs counts
        // the literals.
        for (std::size_t at = text.find("\n\""); at != std::string::npos;
             at = text.find("\n\"", at + 1))
            ++literals;
        // For example, 5x3 rgb888 is 45 bytes, one literal, and 64x64 rgba8888 is 16384 bytes, 256
        // literals. An empty picture still gets one literal, hence the max with 1.
        const std::size_t bytes = std::size_t(w * h) * std::size_t(request.layout.BytesPerPixel());
        EXPECT_EQ(literals, std::max<std::size_t>((bytes + 63) / 64, 1)) << w << "x" << h;
    }
}

TEST(Styles, StreamedInBlocksGivesTheSameText) {
    const Pic pic = Noise(300, 40, 3);
    const std::string name(3000, 'n'); // a head longer than the smallest blocks
    for (const CodeStyle style : {CodeStyle::Window, CodeStyle::Array, CodeStyle::String}) {
        CodeRequest request = Request(name, style, PixelFormat::Argb4444);
        request.layout.flip = true;
        const std::string whole = Code(pic, request);
        // A block of 1 splits the text at every byte and 5000 splits it inside the head made from
        // the long name; each block size must join back to the unsplit text.
        for (const std::size_t block : {std::size_t(1), std::size_t(5000), std::size_t(65536)}) {
            int blocks = 0;
            EXPECT_TRUE(Code(pic, request, block, &blocks) == whole)
                << int(style) << " block " << block;
            // A block under a quarter of the text takes at least four filled blocks, so more than
            // two sink calls is a loose bound. Larger blocks are only checked for the text.
            if (block < whole.size() / 4) {
                EXPECT_GT(blocks, 2) << int(style) << " block " << block;
            }
        }
    }
}

TEST(Styles, FlipReversesTheRowsOfTextAndTexture) {
    const Pic pic = Noise(3, 4, 8);
    Pic upsideDown = pic;
    // Row y of upsideDown is row h-1-y of pic.
    for (int y = 0; y < pic.h; ++y)
        std::copy_n(pic.px.begin() + (pic.h - 1 - y) * pic.w, pic.w,
                    upsideDown.px.begin() + y * pic.w);
    for (const CodeStyle style : {CodeStyle::Window, CodeStyle::Array, CodeStyle::String}) {
        CodeRequest flipped = Request("f", style, PixelFormat::Bgr888);
        flipped.layout.flip = true;
        const CodeRequest plain = Request("f", style, PixelFormat::Bgr888);
        std::string expected = Code(upsideDown, plain);
        // The flipped text must equal the plain text of the mirrored picture except for the
        // row-order phrase. The window style is left out of the replacement because find would
        // return npos there.
        if (style != CodeStyle::Window) {
            const std::string from = "rows from the top", to = "rows from the bottom";
            expected.replace(expected.find(from), from.size(), to);
        }
        EXPECT_EQ(Code(pic, flipped), expected) << int(style);
        // The raw texture must mirror its rows the same way for every style.
        EXPECT_EQ(Texture(pic, flipped.layout), Texture(upsideDown, plain.layout));
    }
}

TEST(Header, Text) {
    CodeRequest request = Request("wood", CodeStyle::Array, PixelFormat::Rgb565);
    // 64x32 in rgb565 is 2 bytes a pixel: SIZE 64*32*2 = 4096, STRIDE 64*2 = 128, and 128 is
    // divisible by 8, so UNPACK_ALIGNMENT is 8.
    const std::string expected =
        "/* wood: the pixels of a picture, written by Quorvin v 0.6.0.en.\n"
        "   rgb565 (16-bit words RRRRRGGGGGGBBBBB, stored little-endian), rows from the top. */\n"
        "#ifndef wood_H_INCLUDED\n#define wood_H_INCLUDED\n\n"
        "#define wood_WIDTH 64\n#define wood_HEIGHT 32\n"
        "#define wood_SIZE 4096 /* bytes of pixel data */\n"
        "#define wood_STRIDE 128 /* bytes per row */\n"
        "#define wood_UNPACK_ALIGNMENT 8 /* for glPixelStorei's unpack alignment */\n\n"
        "/* glTexImage2D(GL_TEXTURE_2D, 0, internal format, wood_WIDTH, wood_HEIGHT, 0,\n"
        "                wood_GL_FORMAT, wood_GL_TYPE, wood);\n"
        "   OpenGL reads the words in the machine's byte order: little-endian machines only. */\n"
        "#define wood_GL_FORMAT 0x1907 /* GL_RGB */\n"
        "#define wood_GL_TYPE 0x8363 /* GL_UNSIGNED_SHORT_5_6_5 */\n\n"
        "#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
        "extern const unsigned char wood[];\n"
        "#ifdef __cplusplus\n}\n#endif\n\n"
        "#endif /* wood_H_INCLUDED */\n";
    EXPECT_EQ(HeaderText(64, 32, request), expected);
    // The object and assembler files define what the array does, under the
    // same header: a program switches style without changing a line.
    for (const CodeStyle style : {CodeStyle::Object, CodeStyle::Asm}) {
        request.style = style;
        EXPECT_EQ(HeaderText(64, 32, request), expected) << int(style);
    }
    request.style = CodeStyle::Array;

    struct Case {
        CodeStyle style;
        PixelFormat format;
        ByteOrder order;
        bool isStatic;
        const char* present; // must appear
        const char* absent;  // must not
    };
    // Window declares a non-const extern array. A static String file tells how to include it and
    // declares no extern. Big-endian rgb565 names its byte order and gets no GL defines. rgb555
    // shows its unused top bit.
    const Case cases[] = {
        {CodeStyle::Window, PixelFormat::Rgb888, ByteOrder::Little, false,
         "\nextern unsigned char wood[];\n", "const"},
        {CodeStyle::String, PixelFormat::Rgb888, ByteOrder::Little, true,
         "/* wood is static: include the C file in the one file that uses it. */", "extern"},
        {CodeStyle::Array, PixelFormat::Rgb565, ByteOrder::Big, false, "stored big-endian", "GL_"},
        {CodeStyle::Array, PixelFormat::Rgb555, ByteOrder::Little, false, "0RRRRRGGGGGBBBBB",
         "GL_"},
        {CodeStyle::Array, PixelFormat::Bgra8888, ByteOrder::Big, false,
         "#define wood_GL_FORMAT 0x80E1 /* GL_BGRA_EXT */\n#define wood_GL_TYPE 0x1401", "endian"},
        {CodeStyle::Array, PixelFormat::L8, ByteOrder::Little, false,
         "#define wood_SIZE 2048 /* bytes", "bottom"},
    };
    // Further cases: Bgra8888 gets the GL_BGRA_EXT and unsigned-byte pair and no endian note. L8
    // at 64x32 is 64*32 = 2048 bytes, with rows from the top. Each case rebuilds the request, so
    // nothing carries over from the loop above.
    for (const auto& [style, format, order, isStatic, present, absent] : cases) {
        request = Request("wood", style, format);
        request.layout.byteOrder = order;
        request.isStatic = isStatic;
        const std::string text = HeaderText(64, 32, request);
        EXPECT_NE(text.find(present), std::string::npos) << present << "\n" << text;
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    }
}

} // namespace

// The row's bytes and the largest of 8, 4, 2, 1 that divides them: OpenGL's
// default unpack alignment of 4 skews RGB rows of 13 pixels (39 bytes).
TEST(Header, StrideAndUnpackAlignment) {
    struct Case {
        int width;
        PixelFormat format;
        const char* stride;
        const char* align;
    };
    // The largest of 8, 4, 2 and 1 dividing the stride: 13*3 = 39 gives 1, 6 gives 2, 12 gives 4,
    // 24 gives 8, 13*2 = 26 gives 2, and 13*4 = 52 gives 4 because 52 is not a multiple of 8.
    constexpr Case kCases[] = {
        {13, PixelFormat::Rgb888, "39", "1"}, {2, PixelFormat::Rgb888, "6", "2"},
        {4, PixelFormat::Rgb888, "12", "4"},  {8, PixelFormat::Rgb888, "24", "8"},
        {13, PixelFormat::Rgb565, "26", "2"}, {13, PixelFormat::Rgba8888, "52", "4"},
        {1, PixelFormat::L8, "1", "1"},       {1024, PixelFormat::L8, "1024", "8"},
    };
    for (const auto& [width, format, stride, align] : kCases) {
        const std::string text = HeaderText(width, 3, Request("t", CodeStyle::Array, format));
        // The trailing blank keeps an expected "1" from matching the start of a define such as
        // "12" or "1024".
        EXPECT_NE(text.find(std::string("#define t_STRIDE ") + stride + " "), std::string::npos)
            << width << " " << Info(format).name << "\n"
            << text;
        EXPECT_NE(text.find(std::string("#define t_UNPACK_ALIGNMENT ") + align + " "),
                  std::string::npos)
            << width << " " << Info(format).name << "\n"
            << text;
    }
}

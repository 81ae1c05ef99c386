// The C file (or object file) and header that quorvin-cli writes go straight
// into OpenGL: the README's upload example, compiled against them, uploads
// the picture with nothing but the header's symbols on Mesa's software
// renderer (surfaceless EGL; OpenGL ES 3, and desktop OpenGL for the
// example's other branch), and what OpenGL reads back is the picture's
// pixels. A picture 13 pixels wide, whose RGB rows of 39 bytes OpenGL's
// default unpack alignment of 4 would skew, goes through the example that
// sets NAME_UNPACK_ALIGNMENT: that of docs/output.md once it does, else that of
// docs/object-files.md.
#include "support/BmpBytes.h"
#include "support/CliProcess.h"
#include "support/Fixtures.h"

#include <GL/gl.h> // the constants of OpenGL and OpenGL ES alike
#include <GL/glext.h>

#include <QFile>
#include <QStringList>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

namespace {

// One pixel of a picture, straight (not premultiplied) alpha.
struct Rgba {
    std::uint8_t r, g, b, a;
};

// A picture the test makes, so its pixels are known without decoding it.
struct TestPicture {
    const char* name;
    int width;
    int height;
    bool alpha;

    Rgba Pixel(int x, int y) const {
        std::mt19937 random(std::uint32_t(y * width + x) * 2654435761u + (alpha ? 7u : 3u));
        const std::uint32_t v = std::uint32_t(random());
        return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                std::uint8_t(alpha ? v >> 24 : 0xFF)};
    }
};

constexpr TestPicture kOpaque{"opaque", 16, 8, false};
constexpr TestPicture kAlpha{"alpha", 8, 8, true};
constexpr TestPicture kOdd{"odd", 13, 8, false}; // rows of 39 bytes in rgb888

// The picture as a BMP file: 24 bits per pixel when opaque, else 32 bits with
// a BITMAPV4HEADER whose masks give the alpha channel. Rows from the bottom.
QByteArray BmpFile(const TestPicture& picture) {
    bmpbytes::Dib dib{.headerSize = picture.alpha ? 108u : 40u,
                      .width = picture.width,
                      .height = picture.height,
                      .bits = picture.alpha ? 32 : 24,
                      .compression = picture.alpha ? 3u : 0u, // BI_BITFIELDS : BI_RGB
                      .masks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}};
    for (int y = picture.height - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgba p = picture.Pixel(x, y);
            dib.data += {char(p.b), char(p.g), char(p.r)};
            if (picture.alpha)
                dib.data += char(p.a);
        }
        dib.data.resize((dib.data.size() + 3) & ~std::size_t(3), '\0');
    }
    return QByteArray::fromStdString(bmpbytes::BmpFile(dib));
}

// What a pixel becomes when OpenGL reads back the texture of a format as
// RGBA8. `bits` are the bits the format keeps of red, green, blue and alpha
// (alpha 0: the format has none, and alpha reads back as 255); `luma` formats
// hold only (77 R + 150 G + 29 B + 128) / 256, read back in red (GL_RED) or in
// red, green and blue (GL_LUMINANCE).
struct Layout {
    std::array<int, 4> bits;
    bool luma = false;
};

Rgba Expected(const Layout& layout, GLenum glFormat, Rgba p) {
    if (layout.luma) {
        const auto l = std::uint8_t((77 * p.r + 150 * p.g + 29 * p.b + 128) / 256);
        return glFormat == GL_RED ? Rgba{l, 0, 0, 0xFF} : Rgba{l, l, l, 0xFF};
    }
    return {p.r, p.g, p.b, layout.bits[3] ? p.a : std::uint8_t(0xFF)};
}

// How far a channel of `bits` bits may read back from the picture's value:
// half a step of the stored value, plus 1 for OpenGL's expansion to 8 bits.
int Tolerance(int bits) {
    if (bits == 0 || bits == 8)
        return 0;
    const int max = (1 << bits) - 1;
    return 255 / (2 * max) + 1;
}

// The OpenGL the upload program runs on.
enum class Api { kEs3, kDesktop };

struct Case {
    const char* format;
    const char* style;
    bool flip = false;
    Api api = Api::kEs3;
    TestPicture picture = kOpaque;
    GLenum glFormat;
    GLenum glType;
    Layout layout;
};

// Every format that has an OpenGL pair (the header gives pairs that OpenGL ES
// 3 takes as they are), with alpha from a picture with alpha and from one
// without; and one on desktop OpenGL too, where the README's example asks for
// another internal format.
const Case kCases[] = {
    {.format = "rgb888",
     .style = "window",
     .glFormat = GL_RGB,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 0}}},
    {.format = "rgb888",
     .style = "array",
     .flip = true,
     .glFormat = GL_RGB,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 0}}},
    {.format = "rgba8888",
     .style = "string",
     .picture = kAlpha,
     .glFormat = GL_RGBA,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 8}}},
    {.format = "rgba8888",
     .style = "window",
     .glFormat = GL_RGBA,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 8}}},
    {.format = "bgra8888",
     .style = "array",
     .picture = kAlpha,
     .glFormat = GL_BGRA,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 8}}},
    {.format = "bgra8888",
     .style = "window",
     .api = Api::kDesktop,
     .picture = kAlpha,
     .glFormat = GL_BGRA,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 8}}},
    {.format = "rgb565",
     .style = "string",
     .glFormat = GL_RGB,
     .glType = GL_UNSIGNED_SHORT_5_6_5,
     .layout = {{5, 6, 5, 0}}},
    {.format = "l8",
     .style = "window",
     .glFormat = GL_LUMINANCE,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 0}, true}},
    // The object file in place of the C file, the program unchanged.
    {.format = "rgba8888",
     .style = "object",
     .picture = kAlpha,
     .glFormat = GL_RGBA,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 8}}},
    // Rows whose length is no multiple of 4, uploaded with the header's
    // unpack alignment (1): exact rows, no skew.
    {.format = "rgb888",
     .style = "array",
     .picture = kOdd,
     .glFormat = GL_RGB,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 0}}},
    {.format = "l8",
     .style = "object",
     .picture = kOdd,
     .glFormat = GL_LUMINANCE,
     .glType = GL_UNSIGNED_BYTE,
     .layout = {{8, 8, 8, 0}, true}},
};

std::string CaseName(const Case& c) {
    return std::string(c.format) + "_" + c.style + (c.flip ? "_flip_" : "_") + c.picture.name +
           (c.api == Api::kDesktop ? "_desktop" : "");
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << CaseName(c);
}

// The C block that follows the marker line in a Markdown file.
QByteArray UploadExample(const QString& markdown) {
    const QByteArray readme = fixtures::ReadBytes(markdown);
    const qsizetype marker = readme.indexOf("<!-- upload example: compiled by tests/gl -->");
    if (marker < 0)
        return {};
    const qsizetype start = readme.indexOf("```c\n", marker);
    const qsizetype end = readme.indexOf("\n```", start);
    if (start < 0 || end < 0)
        return {};
    return readme.mid(start + 5, end - start - 5 + 1);
}

// The example of docs/output.md (QUORVIN_README); for a picture whose rows
// need the unpack alignment,
// the first of it and docs/object-files.md's that sets it.
QByteArray Example(const TestPicture& picture) {
    const QByteArray readme = UploadExample(QStringLiteral(QUORVIN_README));
    if (picture.width % 8 == 0 || readme.contains("wood_UNPACK_ALIGNMENT"))
        return readme;
    return UploadExample(QStringLiteral(QUORVIN_OBJECT_DOCS));
}

// Texture row 0 is the picture's top row, or its bottom row with --flip.
void ExpectPicture(const Case& c, const QByteArray& texture, const char* how) {
    SCOPED_TRACE(how);
    const int w = c.picture.width;
    const int h = c.picture.height;
    ASSERT_EQ(texture.size(), qsizetype(w) * h * 4);
    int wrong = 0;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const int y = c.flip ? h - 1 - row : row;
            const Rgba want = Expected(c.layout, c.glFormat, c.picture.Pixel(x, y));
            const std::uint8_t wanted[4] = {want.r, want.g, want.b, want.a};
            const auto* got = reinterpret_cast<const std::uint8_t*>(texture.constData()) +
                              (std::ptrdiff_t(row) * w + x) * 4;
            for (std::size_t i = 0; i < 4; ++i)
                if (std::abs(got[i] - wanted[i]) > Tolerance(c.layout.bits[i]) && ++wrong <= 8)
                    ADD_FAILURE() << "texel (" << x << ", " << row << ") "
                                  << "RGBA"[i] << " = " << int(got[i]) << ", the picture's pixel ("
                                  << x << ", " << y << ") gives " << int(wanted[i]);
        }
    EXPECT_EQ(wrong, 0) << "channels beyond the format's tolerance";
}

class GlRoundTripTest : public fixtures::SandboxTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GlRoundTripTest, TextureReadsBackAsThePicture) {
    const Case& c = GetParam();
    const QString cc = qEnvironmentVariable("QUORVIN_CC");
    ASSERT_FALSE(cc.isEmpty()) << "QUORVIN_CC names no C compiler";
    const QByteArray example = Example(c.picture);
    ASSERT_FALSE(example.isEmpty()) << "the upload example is missing";
    if (c.picture.width % 8 != 0) {
        ASSERT_TRUE(example.contains("glPixelStorei(GL_UNPACK_ALIGNMENT, wood_UNPACK_ALIGNMENT)"))
            << example.toStdString();
    }
    fixtures::WriteBytes(Path("example.c"), example);
    fixtures::WriteBytes(Path("picture.bmp"), BmpFile(c.picture));

    const QString code = std::string_view(c.style) == "object" ? "wood.o" : "wood.c";
    QStringList args{"-q", "-F", c.format, "-s", c.style, "-n", "wood", "-o", code, "-H"};
    if (c.flip)
        args << "--flip";
    if (c.picture.width % 8 != 0)
        args << "--any-size";
    const fixtures::CliRun cli = fixtures::RunCli(args << "picture.bmp", Dir());
    if (cli.status == 2 && cli.err.contains("unrecognized option '--any-size'"))
        GTEST_SKIP() << "this quorvin-cli takes no picture of 13 pixels: it has no --any-size";
    ASSERT_EQ(cli.status, 0) << cli.err.toStdString();

    QStringList compile{"-std=c99",
                        "-Wall",
                        "-Wextra",
                        "-pedantic-errors",
                        "-Werror",
                        "-I.",
                        "-o",
                        "upload",
                        QStringLiteral(QUORVIN_GL_UPLOAD_MAIN),
                        code,
                        "-lEGL"};
    compile << (c.api == Api::kDesktop ? QStringList{"-DQUORVIN_DESKTOP_GL", "-lOpenGL"}
                                       : QStringList{"-lGLESv2"});
    const fixtures::CliRun build = fixtures::RunProcess(cc, compile, Dir());
    ASSERT_EQ(build.status, 0) << build.err.toStdString();

    const fixtures::CliRun upload =
        fixtures::RunProcess(Path("upload"), {"drawn.rgba", "direct.rgba"}, Dir());
    if (upload.status == 77)
        GTEST_SKIP() << upload.err.toStdString();
    ASSERT_EQ(upload.status, 0) << upload.err.toStdString();

    char header[64];
    std::snprintf(header, sizeof header, "0x%04X 0x%04X %d %d\n", c.glFormat, c.glType,
                  c.picture.width, c.picture.height);
    EXPECT_EQ(upload.out.toStdString(), header) << "the header's GL format, type and size";

    ExpectPicture(c, fixtures::ReadBytes(Path("drawn.rgba")), "drawn");
    // Formats that are color-renderable are also read from their own framebuffer.
    if (QFile::exists(Path("direct.rgba")))
        ExpectPicture(c, fixtures::ReadBytes(Path("direct.rgba")), "read directly");
}

std::string TestName(const ::testing::TestParamInfo<Case>& info) {
    return CaseName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Formats, GlRoundTripTest, ::testing::ValuesIn(kCases), TestName);

} // namespace

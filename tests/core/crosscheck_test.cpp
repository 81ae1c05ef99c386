// For every picture the program accepts, the texture file and the C array
// hold the same numbers in the same order.
#include "codegen/CArrayGenerator.h"
#include "common/Errors.h"
#include "export/FileSaver.h"
#include "export/TextureWriter.h"
#include "intake/PictureLoader.h"
#include "support/Fixtures.h"

#include <QDirIterator>

using namespace quorvin;

namespace {

// The numbers of the array, in order, parsed from the pixel lines.
std::string ArrayBytes(std::string_view text) {
    // Starts just past the 9-character marker that opens the pixel lines, so a 0x before it, such
    // as one in a header comment, is not counted. Without the marker the search starts at the end
    // and the result is empty. Each 0x and the hex digits after it become one byte: 0x1F gives 31,
    // and char keeps only the low 8 bits of a longer number.
    std::string bytes;
    std::size_t pos = text.find("[] = { \r\n");
    pos = pos == std::string_view::npos ? text.size() : pos + 9;
    while ((pos = text.find("0x", pos)) != std::string_view::npos) {
        pos += 2;
        unsigned value = 0;
        while (std::isxdigit(static_cast<unsigned char>(text[pos])))
            value = value * 16 + unsigned(std::stoi(std::string(1, text[pos++]), nullptr, 16));
        bytes += char(value);
    }
    return bytes;
}

std::string Texture(const Picture& picture) {
    std::string bytes;
    // Joins the blocks in the order the writer hands them over, so the string is the whole texture
    // file.
    WriteTexture(picture.Rows(), [&](std::string_view block) { bytes += block; });
    return bytes;
}

std::string Text(const Picture& picture) {
    CodeBuffer code;
    // The buffer is sized before generating; the 3 matches the three bytes per pixel that the size
    // check below expects of the texture.
    code.Allocate(CodeCapacity(picture.Width(), picture.Height(), 3, kCreditText));
    GenerateCode(code, picture.Rows(), "tex", kCreditText);
    return std::string(code.Text());
}

} // namespace

TEST(CrossCheck, TextureBytesAreTheArraysElements) {
    std::vector<Picture> pictures{fixtures::PictureOf(fixtures::NoiseImage(64, 32, 7)),
                                  fixtures::PictureOf(fixtures::SolidImage(8, 8, 0x0F1E2D)),
                                  Picture{}};
    // Every readable variant of the BMP suite, cut to sides that are multiples of 8.
    QDirIterator files(fixtures::DataDir() + "/bmpsuite", {"*.bmp"}, QDir::Files,
                       QDirIterator::Subdirectories);
    int variants = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        // Files that throw LoadError are skipped and not counted as variants.
        try {
            const Picture loaded = fixtures::Load(path);
            // & ~7 rounds each side down to a multiple of 8, so 127 gives 120; a side under 8
            // becomes 0 and drops the picture, as does a side over 1024.
            const int w = loaded.Width() & ~7, h = loaded.Height() & ~7;
            if (w == 0 || h == 0 || w > 1024 || h > 1024)
                continue;
            pictures.push_back(fixtures::PictureOf(fixtures::ImageOf(loaded).copy(0, 0, w, h)));
            ++variants;
        } catch (const LoadError&) {
        }
    }
    EXPECT_GT(variants, 40) << "the suite's good pictures all load";
    for (const Picture& picture : pictures) {
        const std::string tex = Texture(picture);
        // ASSERT stops at the first size mismatch; the empty picture must give an empty texture
        // and, from its text, no array bytes.
        ASSERT_EQ(tex.size(), std::size_t(picture.Width()) * picture.Height() * 3);
        EXPECT_EQ(ArrayBytes(Text(picture)), tex) << picture.Width() << "x" << picture.Height();
    }
}

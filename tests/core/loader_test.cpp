#include "intake/PictureLoader.h"

#include "common/Errors.h"
#include "common/PixelRows.h"
#include "support/Fixtures.h"

#include <QBuffer>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quorvin;

namespace {

using LoaderTest = fixtures::SandboxTest;

// The colour value (0x00BBGGRR) of pixel (x, y).
std::uint32_t Color(const Picture& picture, int x, int y) {
    return ColorValue(picture.Rows().Row(y)[x]);
}

QByteArray Patched(QByteArray bytes, int offset, std::initializer_list<char> patch) {
    for (const char c : patch)
        bytes[offset++] = c;
    return bytes;
}

// Gives back to the heap blocks of `size` bytes that are all 0xAB, so that
// a bitmap allocated next of that size finds them unless it clears its memory.
void SoilHeap(std::size_t size) {
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(std::malloc(size));
        std::memset(blocks.back(), 0xAB, size);
    }
    for (void* block : blocks)
        std::free(block);
}

} // namespace

TEST_F(LoaderTest, ErrorsCarryTheMessageTheUserReads) {
    const QByteArray bmp =
        fixtures::ReadBytes(fixtures::WriteBmp(Path("good.bmp"), fixtures::NoiseImage(8, 8)));
    ASSERT_EQ(bmp.size(), 14 + 40 + 8 * 8 * 3);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(fixtures::NoiseImage(8, 8).save(&buffer, "PNG"));
    }
    ASSERT_TRUE(QDir(Dir()).mkpath("folder.bmp"));
    ASSERT_TRUE(QDir(Dir()).mkpath("dotted.bmp"));

    struct Case {
        QString name;
        QByteArray bytes; // written to the file unless the name is taken
        QString message;
    };
    const QString path = Dir() + '/';
    const std::vector<Case> cases{
        {"photo.png", png, "Unknown picture file extension (.png)"},
        {"photo.PnG", bmp, "Unknown picture file extension (.PnG)"},
        {"x.bmp.txt", bmp, "Unknown picture file extension (.txt)"},
        {"noext", bmp, "Unknown picture file extension (.)"},
        {"dotted.bmp/noext", bmp, "Unknown picture file extension (.)"},
        {"name.", bmp, "Unknown picture file extension (.)"},
        {"folder.bmp", {}, "Cannot open file " + path + "folder.bmp"},
        {"missing.bmp", {}, "Cannot open file " + path + "missing.bmp"},
        {"missing.ico", {}, "Cannot open file " + path + "missing.ico"},
        {"one.bmp", "B", "Stream read error"},
        {"two.bmp", "BM", "Stream read error"},
        {"thirteen.bmp", bmp.left(13), "Stream read error"},
        {"fourteen.bmp", bmp.left(14), "Bitmap image is not valid"},
        {"header cut.bmp", bmp.left(40), "Bitmap image is not valid"},
        {"no BM.bmp", QByteArray(64, 'x'), "Bitmap image is not valid"},
        {"mb.bmp", Patched(bmp, 0, {'M', 'B'}), "Bitmap image is not valid"},
        {"png.bmp", png, "Bitmap image is not valid"},
        {"bits 7.bmp", Patched(bmp, 28, {7}), "Bitmap image is not valid"},
        {"planes 2.bmp", Patched(bmp, 26, {2}), "Bitmap image is not valid"},
        {"compression 9.bmp", Patched(bmp, 30, {9}), "Bitmap image is not valid"},
        {"header 0.bmp", Patched(bmp, 14, {0}), "Bitmap image is not valid"},
        {"huge.bmp", Patched(bmp, 18, {0, 0, 0, 0x40}), "Bitmap image is not valid"},
        {"bmp.ico", bmp, "Icon image is not valid"},
        {"empty.ico", "", "Icon image is not valid"},
        {"vector.wmf", bmp, "Metafile pictures cannot be converted (.wmf)"},
        {"vector.EMF", bmp, "Metafile pictures cannot be converted (.EMF)"},
    };
    for (const auto& [name, bytes, message] : cases) {
        if (!QFileInfo::exists(path + name) && !name.startsWith("missing"))
            fixtures::WriteBytes(path + name, bytes);
        try {
            const Picture picture = LoadPicture(path + name);
            ADD_FAILURE() << name.toStdString() << " loaded as " << picture.Width() << "x"
                          << picture.Height();
        } catch (const LoadError& e) {
            EXPECT_EQ(e.what(), message.toStdString()) << name.toStdString();
        }
    }
}

TEST_F(LoaderTest, EmptyBmpIsAnEmptyPicture) {
    const Picture picture = LoadPicture(fixtures::WriteBytes(Path("empty.bmp"), {}));
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    EXPECT_EQ(picture.Rows().PixelCount(), 0);
}

TEST_F(LoaderTest, PixelsKeepTheirColoursAndPlaces) {
    const QImage image = fixtures::MakeImage(24, 16, [](int x, int y) -> std::uint32_t {
        if (x == 0 && y == 0)
            return 0xFF0000;
        if (x == 23 && y == 15)
            return 0x0000FF;
        return std::uint32_t(x * 10) << 16 | std::uint32_t(y * 15) << 8 | 0x33;
    });
    for (const QString name : {"pic.bmp", "PIC.BMP", "pic.Bmp"}) {
        const QString path = fixtures::WriteBmp(Path(name), image);
        ASSERT_EQ(fixtures::ReadBytes(path)[28], 24) << "a 24-bit file";
        const Picture picture = LoadPicture(path);
        EXPECT_EQ(picture.bitmap.format(), QImage::Format_RGB32) << name.toStdString();
        ASSERT_EQ(picture.bitmap.size(), QSize(24, 16)) << name.toStdString();
        EXPECT_EQ(Color(picture, 0, 0), 0x0000FFu) << "red top left";
        EXPECT_EQ(Color(picture, 23, 15), 0xFF0000u) << "blue bottom right";
        EXPECT_EQ(Color(picture, 7, 3), 0x332D46u);
        EXPECT_EQ(Color(picture, 23, 0), 0x3300E6u);
    }
}

TEST_F(LoaderTest, IconBecomesABitmapOfItsSize) {
    const QImage image = fixtures::MakeImage(
        48, 16, [](int x, int) -> std::uint32_t { return x < 24 ? 0x00FF00 : 0x123456; });
    ASSERT_TRUE(image.save(Path("leaf.ico"), "ICO"));
    for (const QString name : {"leaf.ico", "LEAF.ICO"}) {
        QFile::copy(Path("leaf.ico"), Path(name));
        const Picture picture = LoadPicture(Path(name));
        EXPECT_EQ(picture.bitmap.format(), QImage::Format_RGB32);
        ASSERT_EQ(picture.bitmap.size(), QSize(48, 16));
        EXPECT_EQ(Color(picture, 0, 0), 0x00FF00u);
        EXPECT_EQ(Color(picture, 47, 15), 0x563412u);
    }
}

// A file that ends before its last row gives opaque black for the rows it
// lacks, the same on every load, never what the memory held before.
TEST_F(LoaderTest, RowsAShortFileLacksAreBlack) {
    const QByteArray bmp = fixtures::ReadBytes(
        fixtures::WriteBmp(Path("whole.bmp"), fixtures::SolidImage(32, 32, 0x405060)));
    // Rows are stored from the bottom: keep the bottom two.
    const QString path = fixtures::WriteBytes(Path("cut.bmp"), bmp.left(14 + 40 + 2 * 32 * 3));
    for (int load = 0; load < 3; ++load) {
        SoilHeap(32 * 32 * 4);
        const Picture picture = LoadPicture(path);
        ASSERT_EQ(picture.bitmap.size(), QSize(32, 32));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(picture.Rows().Row(y)[x], y >= 30 ? 0xFF405060u : 0xFF000000u)
                    << x << "," << y;
    }
}

TEST(DecodePicture, ReadsFromAnyDevice) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(fixtures::SolidImage(16, 8, 0xFF8000).save(&buffer, "BMP"));
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    const Picture picture = DecodePicture(buffer, bytes.size(), "bmp");
    ASSERT_EQ(picture.bitmap.size(), QSize(16, 8));
    EXPECT_EQ(Color(picture, 15, 7), 0x0080FFu);
}

// The loader over the BMP Suite: every good file gives its picture, every
// bad, questionable or foreign one loads or fails with a message, never more.
#include "intake/PictureLoader.h"

#include "common/Errors.h"
#include "common/PixelRows.h"
#include "export/FileSaver.h"
#include "export/TextureWriter.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QImageReader>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace quorvin;

namespace {

QString Suite(const QString& folder) {
    return fixtures::DataDir() + "/bmpsuite/" + folder;
}

QStringList Files(const QString& folder) {
    return QDir(Suite(folder)).entryList(QDir::Files, QDir::Name);
}

// A picture as 0xRRGGBB words, rows from the top.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    bool operator==(const Pixels&) const = default;
};

Pixels Of(const Picture& picture) {
    Pixels p{picture.Width(), picture.Height(), {}};
    const PixelRows rows = picture.Rows();
    for (int y = 0; y < rows.height; ++y)
        for (int x = 0; x < rows.width; ++x)
            p.rgb.push_back(rows.Row(y)[x] & 0xFFFFFFu);
    return p;
}

std::uint32_t U16(const QByteArray& b, int at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
std::int32_t I32(const QByteArray& b, int at) {
    return std::int32_t(U16(b, at) | U16(b, at + 2) << 16);
}

// Width and height as the file's header gives them (an OS/2 header of 12
// bytes holds them in 16 bits); the height's sign only tells the row order.
QSize HeaderSize(const QByteArray& file) {
    if (I32(file, 14) == 12)
        return {std::int16_t(U16(file, 18)), std::abs(std::int16_t(U16(file, 20)))};
    return {I32(file, 18), std::abs(I32(file, 22))};
}

// Decodes, byte by byte and without Qt, an uncompressed file with a Windows
// info header (40 bytes or more) and 1, 4, 8, 24 or 32 bits per pixel.
std::optional<Pixels> DecodePlain(const QByteArray& file) {
    const int header = I32(file, 14), bits = int(U16(file, 28));
    if (file.size() < 54 || header < 40 || I32(file, 30) != 0)
        return std::nullopt;
    const int width = I32(file, 18), storedHeight = I32(file, 22);
    const int height = std::abs(storedHeight);
    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        const int colours = I32(file, 46) != 0 ? I32(file, 46) : 1 << bits;
        for (int i = 0; i < colours; ++i) {
            const int at = 14 + header + 4 * i;
            palette.push_back(std::uint32_t(std::uint8_t(file[at + 2])) << 16 |
                              std::uint32_t(std::uint8_t(file[at + 1])) << 8 |
                              std::uint8_t(file[at]));
        }
    } else if (bits != 24 && bits != 32) {
        return std::nullopt;
    }
    const int stride = (width * bits + 31) / 32 * 4;
    Pixels p{width, height, {}};
    for (int y = 0; y < height; ++y) {
        const int stored = storedHeight < 0 ? y : height - 1 - y;
        const char* row = file.constData() + I32(file, 10) + stored * stride;
        for (int x = 0; x < width; ++x) {
            if (bits > 8) {
                const char* px = row + x * bits / 8;
                p.rgb.push_back(std::uint32_t(std::uint8_t(px[2])) << 16 |
                                std::uint32_t(std::uint8_t(px[1])) << 8 | std::uint8_t(px[0]));
            } else {
                const int bit = x * bits;
                const int index =
                    (std::uint8_t(row[bit / 8]) >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                p.rgb.push_back(palette.at(std::size_t(index)));
            }
        }
    }
    return p;
}

} // namespace

TEST(Corpus, GoodFilesLoadAtTheirSizeAsQtReadsThem) {
    const QStringList files = Files("g");
    ASSERT_FALSE(files.isEmpty()) << Suite("g").toStdString();
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Suite("g/" + name);
        const Picture picture = LoadPicture(path);
        EXPECT_EQ(picture.bitmap.format(), QImage::Format_RGB32);
        EXPECT_EQ(picture.bitmap.size(), HeaderSize(fixtures::ReadBytes(path)));
        const QImage qt = QImageReader(path).read().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(Of(picture) == Of(Picture{qt}));
    }
}

TEST(Corpus, PlainFilesMatchAByteLevelDecode) {
    for (const char* name :
         {"pal1.bmp", "pal1bg.bmp", "pal1wb.bmp", "pal4.bmp", "pal4gs.bmp", "pal8.bmp",
          "pal8-0.bmp", "pal8gs.bmp", "pal8nonsquare.bmp", "pal8topdown.bmp", "pal8v4.bmp",
          "pal8v5.bmp", "pal8w124.bmp", "pal8w125.bmp", "pal8w126.bmp", "rgb24.bmp", "rgb24pal.bmp",
          "rgb32.bmp"}) {
        SCOPED_TRACE(name);
        const QString path = Suite("g/") + name;
        const std::optional<Pixels> expected = DecodePlain(fixtures::ReadBytes(path));
        ASSERT_TRUE(expected.has_value());
        EXPECT_TRUE(Of(LoadPicture(path)) == *expected);
    }

    struct Known {
        const char* name;
        int x, y;
        std::uint32_t color; // 0x00BBGGRR
    };
    static constexpr std::array known{
        Known{"rgb24.bmp", 0, 0, 0x0000FF},   Known{"rgb24.bmp", 63, 32, 0xFFFFFF},
        Known{"rgb24.bmp", 0, 63, 0x000000},  Known{"pal1bg.bmp", 0, 0, 0x40FF40},
        Known{"pal1bg.bmp", 0, 63, 0xFF4040},
    };
    for (const auto& [name, x, y, color] : known)
        EXPECT_EQ(ColorValue(LoadPicture(Suite("g/") + name).Rows().Row(y)[x]), color)
            << name << " " << x << "," << y;
}

TEST(Corpus, OtherEncodingsGiveTheSamePicture) {
    struct Pair {
        const char* name;
        const char* sameAs;
    };
    static constexpr std::array pairs{
        Pair{"pal4rle.bmp", "pal4.bmp"},           Pair{"pal8os2.bmp", "pal8.bmp"},
        Pair{"pal8rle.bmp", "pal8.bmp"},           Pair{"rgb32bf.bmp", "rgb24.bmp"},
        Pair{"rgb32bfdef.bmp", "rgb24.bmp"},       Pair{"rgb16bfdef.bmp", "rgb16.bmp"},
        Pair{"rgb16-565pal.bmp", "rgb16-565.bmp"},
    };
    for (const auto& [name, sameAs] : pairs)
        EXPECT_TRUE(Of(LoadPicture(Suite("g/") + name)) == Of(LoadPicture(Suite("g/") + sameAs)))
            << name << " against " << sameAs;
}

// Damaged, doubtful and foreign files: each one loads, as a bitmap whose rows
// can all be read and that is the same on every load, or fails with one of
// the loader's messages.
TEST(Corpus, OtherFilesLoadOrFailCleanly) {
    const std::set<std::string> messages{"Bitmap image is not valid", "Stream read error"};
    int loaded = 0, refused = 0;
    for (const QString folder : {"b", "q", "x"}) {
        const QStringList files = Files(folder);
        ASSERT_FALSE(files.isEmpty()) << Suite(folder).toStdString();
        for (const QString& name : files) {
            const QString path = Suite(folder + "/" + name);
            SCOPED_TRACE(path.toStdString());
            try {
                const Picture picture = LoadPicture(path);
                ++loaded;
                EXPECT_EQ(picture.bitmap.format(), QImage::Format_RGB32);
                const PixelRows rows = picture.Rows();
                EXPECT_EQ(rows.width, picture.Width());
                EXPECT_EQ(rows.height, picture.Height());
                EXPECT_GE(rows.bytesPerLine, std::ptrdiff_t(rows.width) * 4);
                std::int64_t bytes = 0;
                WriteTexture(rows, [&](std::string_view b) { bytes += std::int64_t(b.size()); });
                EXPECT_EQ(bytes, std::int64_t(picture.Width()) * picture.Height() * 3);
                EXPECT_TRUE(Of(LoadPicture(path)) == Of(picture)) << "the same on every load";
            } catch (const LoadError& e) {
                ++refused;
                EXPECT_TRUE(messages.contains(e.what())) << e.what();
            }
        }
    }
    // The suite holds files of both kinds for this reader.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

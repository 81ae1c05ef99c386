// The loader over the BMP Suite: every good file gives its picture, pixel for
// pixel as a reference decoder written here (and, but for 16-bit colours,
// Qt's reader) gives it; every questionable file as the table says; every
// bad or foreign one the same way on every load, or refused.
#include "intake/PictureLoader.h"

#include "common/Errors.h"
#include "common/PixelRows.h"
#include "export/TextureWriter.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QImageReader>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace quorvin;

namespace {

// Folder of the BMP Suite under the test data directory. The tests read g for good files and q for
// questionable ones.
QString Suite(const QString& folder) {
    return fixtures::DataDir() + "/bmpsuite/" + folder;
}

// Returns file names only, without subfolders, sorted by name so that failures appear in a stable
// order.
QStringList Files(const QString& folder) {
    return QDir(Suite(folder)).entryList(QDir::Files, QDir::Name);
}

// A picture as 0xAARRGGBB words, rows from the top.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    // The defaulted equality compares width, height and every word.
    bool operator==(const Pixels&) const = default;
};

// Copies the loader's picture row by row from the top, keeping its alpha byte as given.
Pixels Of(const Picture& picture) {
    Pixels p{picture.Width(), picture.Height(), {}};
    const PixelRows rows = picture.Rows();
    for (int y = 0; y < rows.height; ++y)
        for (int x = 0; x < rows.width; ++x)
            p.argb.push_back(rows.Row(y)[x]);
    return p;
}

// Qt's image is converted to RGB32, whose pixels are 0xFFRRGGBB, so the alpha byte on this side is
// always 0xFF.
Pixels OfQt(const QString& path) {
    const QImage image = QImageReader(path).read().convertToFormat(QImage::Format_RGB32);
    Pixels p{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            p.argb.push_back(image.pixel(x, y));
    return p;
}

// The reference decoder: pixel by pixel, straight from the format's
// description, for the variants the suite's good files use (core, info, V4
// and V5 headers; 1, 4, 8, 16, 24, 32 bits; RLE4, RLE8 and bit fields).
class Reference {
public:
    explicit Reference(const QByteArray& file) : f_(file) {}

    std::optional<Pixels> Decode() const {
        // The info header's size sits right after the 14-byte file header. A size of 12 marks the
        // core header, whose width and height are 16-bit; other headers hold signed 32-bit ones
        // plus the compression and the colour count.
        const int header = int(U32(14));
        int width = 0, height = 0, bits = 0, compression = 0, colours = 0;
        if (header == 12) {
            width = int(U16(18));
            height = int(U16(20));
            bits = int(U16(24));
        } else {
            width = int(U32(18));
            height = int(U32(22));
            bits = int(U16(28));
            compression = int(U32(30));
            colours = int(U32(46));
        }
        // A negative height means the rows are stored top first; otherwise the first stored row is
        // the bottom one.
        const bool topDown = height < 0;
        height = std::abs(height);
        // Core palette entries are three bytes (blue, green, red); the others are four.
        const int entry = header == 12 ? 3 : 4;
        std::uint32_t masks[3] = {0, 0, 0};
        // Compression 3 is bit fields, with masks read from offset 54. Without them, 16 bits
        // default to 5-5-5 and wider pixels to 8-8-8.
        if (compression == 3) {
            for (int i = 0; i < 3; ++i) // after a 40-byte header or inside a larger one
                masks[i] = U32(54 + 4 * i);
        } else if (bits == 16) {
            masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        }
        // The palette follows the header, plus 12 bytes of masks when a 40-byte header carries bit
        // fields: offset 26 for a core header, 54 for a plain info header and 66 with masks.
        const int paletteAt = 14 + header + (compression == 3 && header == 40 ? 12 : 0);
        std::vector<std::uint32_t> palette;
        // A colour count of zero means the full 1 << bits entries, e.g. 256 for 8 bits. Each entry
        // becomes an opaque 0xFFRRGGBB word.
        if (bits <= 8)
            for (int i = 0; i < (colours ? colours : 1 << bits); ++i)
                palette.push_back(0xFF000000u | U8(paletteAt + entry * i + 2) << 16 |
                                  U8(paletteAt + entry * i + 1) << 8 | U8(paletteAt + entry * i));
        // Offset of the pixel data, read from the file header.
        const int data = int(U32(10));

        // Starts all zero, so pixels that an RLE stream never reaches stay 0 rather than opaque
        // black.
        Pixels p{width, height, std::vector<std::uint32_t>(std::size_t(width * height), 0)};
        // Maps a stored row to a row counted from the top; for a bottom-up picture 64 high, stored
        // row 0 becomes y = 63.
        const auto at = [&](int x, int storedRow) -> std::uint32_t& {
            const int y = topDown ? storedRow : height - 1 - storedRow;
            return p.argb[std::size_t(y * width + x)];
        };
        // Compression 1 is RLE8 and 2 is RLE4; a stream the decoder cannot follow gives no
        // reference.
        if (compression == 1 || compression == 2) {
            if (!Rle(data, compression == 2, palette, width, height, at))
                return std::nullopt;
            return p;
        }
        // Rows are padded to whole 32-bit words; width 127 at 8 bits needs 127 bytes and takes up
        // 128.
        const int stride = (width * bits + 31) / 32 * 4;
        for (int r = 0; r < height; ++r) {
            for (int x = 0; x < width; ++x) {
                const int row = data + r * stride;
                std::uint32_t v = 0;
                if (bits <= 8) {
                    const int bit = x * bits;
                    // Packed pixels fill each byte from its top bit. At 4 bits, x = 0 takes the
                    // high nibble (shift 4) and x = 1 the low one (shift 0). palette.at throws for
                    // an index beyond the palette.
                    v = palette.at((U8(row + bit / 8) >> (8 - bits - bit % 8)) &
                                   ((1u << bits) - 1));
                } else {
                    // Pixel bytes are little-endian, so byte b lands at bit 8*b.
                    for (int b = 0; b < bits / 8; ++b)
                        v |= U8(row + x * (bits / 8) + b) << (8 * b);
                    // Each mask's field is widened to 0-255, and the alpha is set to 0xFF.
                    v = 0xFF000000u | Channel(v, masks[0]) << 16 | Channel(v, masks[1]) << 8 |
                        Channel(v, masks[2]);
                }
                at(x, r) = v;
            }
        }
        return p;
    }

private:
    // Little-endian reads at byte offsets from the start of the file.
    std::uint32_t U8(int at) const { return std::uint8_t(f_.at(at)); }
    std::uint32_t U16(int at) const { return U8(at) | U8(at + 1) << 8; }
    std::uint32_t U32(int at) const { return U16(at) | U16(at + 2) << 16; }

    // Shifts down to the mask's lowest set bit and scales the field to 0-255 with rounding. For
    // mask 0x1F, 31 gives 255, and 16 gives 16*255/31 = 131.6, rounded to 132.
    static std::uint32_t Channel(std::uint32_t v, std::uint32_t mask) {
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const double largest = mask >> shift;
        return std::uint32_t(std::lround(((v & mask) >> shift) * 255.0 / largest));
    }

    template <class At>
    bool Rle(int pos, bool four, const std::vector<std::uint32_t>& palette, int width, int height,
             const At& at) const {
        // x and y count columns and stored rows; at turns stored rows into rows from the top.
        int x = 0, y = 0;
        while (y < height) {
            const std::uint32_t a = U8(pos), b = U8(pos + 1);
            pos += 2;
            // An encoded run of a pixels of colour b. In RLE4, b holds two colours that alternate,
            // high nibble first. Pixels past the row's end are dropped.
            if (a > 0) {
                for (std::uint32_t i = 0; i < a && x < width; ++i, ++x)
                    at(x, y) = palette.at(four ? (i % 2 ? b & 15 : b >> 4) : b);
            } else if (b == 0) {
                x = 0, ++y;
            } else if (b == 1) {
                return true;
            } else if (b == 2) {
                return false; // the good files use no delta
            } else {
                // An absolute run of b pixels follows in the stream, one byte each for RLE8 and
                // one nibble each for RLE4.
                for (std::uint32_t i = 0; i < b && x < width; ++i, ++x) {
                    const std::uint32_t byte = U8(pos + int(four ? i / 2 : i));
                    at(x, y) = palette.at(four ? (i % 2 ? byte & 15 : byte >> 4) : byte);
                }
                // The literal bytes are padded to an even count, so RLE4 with b = 5 uses 3 bytes
                // and advances 4.
                const int bytes = int(four ? (b + 1) / 2 : b);
                pos += bytes + bytes % 2;
            }
        }
        // Reaching the last row without an end-of-picture marker still counts as decoded.
        return true;
    }

    QByteArray f_;
};

// The good files whose colours Qt's reader gets wrong: it widens 5-bit
// channels by shifting (31 becomes 248), where the loader scales them.
const std::set<QString> kQtDarkens{"rgb16-565.bmp", "rgb16-565pal.bmp", "rgb16.bmp",
                                   "rgb16bfdef.bmp"};

} // namespace

TEST(Corpus, GoodFilesMatchTheReferenceDecoderAndQt) {
    const QStringList files = Files("g");
    // An empty or partial folder would otherwise pass with few or no checks.
    ASSERT_EQ(files.size(), 27) << Suite("g").toStdString();
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Suite("g/" + name);
        const Picture picture = fixtures::Load(path);
        // Good files must load without any damage note.
        EXPECT_EQ(picture.damage, "");
        const std::optional<Pixels> expected = Reference(fixtures::ReadBytes(path)).Decode();
        ASSERT_TRUE(expected.has_value());
        EXPECT_TRUE(Of(picture) == *expected);
        // Qt must agree exactly on every file outside kQtDarkens and must differ on those inside
        // it, so a change in either reader shows up.
        EXPECT_EQ(Of(picture) == OfQt(path), !kQtDarkens.contains(name));
    }

    // Pixels known from the pictures themselves.
    struct Known {
        const char* name;
        int x, y;
        std::uint32_t argb;
    };
    // Coordinates count from the top-left; e.g. the first pixel of rgb24.bmp is opaque red and its
    // bottom-left one is opaque black.
    static constexpr std::array known{
        Known{"rgb24.bmp", 0, 0, 0xFFFF0000},       Known{"rgb24.bmp", 63, 32, 0xFFFFFFFF},
        Known{"rgb24.bmp", 0, 63, 0xFF000000},      Known{"pal1bg.bmp", 0, 0, 0xFF40FF40},
        Known{"pal1bg.bmp", 0, 63, 0xFF4040FF},     Known{"rgb16.bmp", 63, 32, 0xFFFFFFFF},
        Known{"rgb16-565.bmp", 63, 32, 0xFFFFFFFF}, Known{"rgb16.bmp", 0, 0, 0xFFFF0000},
    };
    for (const auto& [name, x, y, argb] : known)
        EXPECT_EQ(fixtures::Load(Suite("g/") + name).Rows().Row(y)[x], argb)
            << name << " " << x << "," << y;
}

// Each questionable file, its outcome and why.
TEST(Corpus, QuestionableFilesAsTheTableSays) {
    struct Row {
        const char* name;
        const char* outcome; // "loaded", "loaded: DAMAGE" or the error message
        const char* reason;
    };
    static constexpr std::array table{
        Row{"pal1huffmsb.bmp", "Bitmap image is not valid", "OS/2 Huffman 1D compression"},
        Row{"pal1p1.bmp", "loaded", "a palette of one colour, which is all the pixels use"},
        Row{"pal2.bmp", "loaded", "2 bits per pixel (grey palette), as Windows CE wrote"},
        Row{"pal2color.bmp", "loaded", "2 bits per pixel, colour palette"},
        Row{"pal4rlecut.bmp", "loaded: picture data skips pixels",
            "RLE4 with deltas and early ends of line and picture: the skipped pixels are black"},
        Row{"pal4rletrns.bmp", "loaded: picture data skips pixels",
            "RLE4 with deltas: the skipped pixels are black, not transparent"},
        Row{"pal8offs.bmp", "loaded", "a gap between the palette and the data offset"},
        Row{"pal8os2-hs.bmp", "loaded", "OS/2 file header whose size and reserved fields differ"},
        Row{"pal8os2-sz.bmp", "loaded", "OS/2 file header whose file size is the header size"},
        Row{"pal8os2sp.bmp", "loaded",
            "OS/2 core header with a short palette, ended by the data offset"},
        Row{"pal8os2v2-16.bmp", "loaded", "OS/2 2.x header of 16 bytes"},
        Row{"pal8os2v2-40sz.bmp", "loaded", "OS/2 2.x file with a 40-byte header"},
        Row{"pal8os2v2-sz.bmp", "loaded", "OS/2 2.x header of 64 bytes, odd file size field"},
        Row{"pal8os2v2.bmp", "loaded", "OS/2 2.x header of 64 bytes"},
        Row{"pal8oversizepal.bmp", "loaded", "300 palette colours: the first 256 are used"},
        Row{"pal8rlecut.bmp", "loaded: picture data skips pixels",
            "RLE8 with deltas and early ends: the skipped pixels are black"},
        Row{"pal8rletrns.bmp", "loaded: picture data skips pixels",
            "RLE8 with deltas: the skipped pixels are black, not transparent"},
        Row{"rgb16-231.bmp", "loaded", "16-bit masks of 2, 3 and 1 bits, scaled to 0-255"},
        Row{"rgb16-3103.bmp", "loaded", "16-bit masks of 3, 10 and 3 bits, scaled to 0-255"},
        Row{"rgb16faketrns.bmp", "loaded", "BI_RGB 16-bit with the unused top bit set: ignored"},
        Row{"rgb24jpeg.bmp", "Bitmap image is not valid", "embedded JPEG (compression 4)"},
        Row{"rgb24largepal.bmp", "loaded", "24 bits with an unused palette of 300 colours"},
        Row{"rgb24lprof.bmp", "loaded", "V5 header naming a linked colour profile: ignored"},
        Row{"rgb24png.bmp", "Bitmap image is not valid", "embedded PNG (compression 5)"},
        Row{"rgb24prof.bmp", "loaded", "V5 header with an embedded colour profile: ignored"},
        Row{"rgb24prof2.bmp", "loaded", "embedded colour profile of another kind: ignored"},
        Row{"rgb24rle24.bmp", "Bitmap image is not valid", "OS/2 RLE24 compression"},
        Row{"rgb32-111110.bmp", "loaded", "32-bit masks of 11, 11 and 10 bits"},
        Row{"rgb32-7187.bmp", "loaded", "32-bit masks of 7, 18 and 7 bits"},
        Row{"rgb32-xbgr.bmp", "loaded", "32-bit masks in the order x, B, G, R"},
        Row{"rgb32fakealpha.bmp", "loaded", "BI_RGB 32-bit with non-zero fourth bytes: opaque"},
        Row{"rgb32h52.bmp", "loaded", "52-byte header holding the masks"},
        Row{"rgba16-1924.bmp", "loaded", "16-bit alpha, red, green, blue of 1, 9, 2, 4 bits"},
        Row{"rgba16-4444.bmp", "loaded", "16-bit 4-4-4-4 with alpha"},
        Row{"rgba16-5551.bmp", "loaded", "16-bit 5-5-5-1 with alpha"},
        Row{"rgba32-1.bmp", "loaded", "32-bit with an alpha mask (V5)"},
        Row{"rgba32-1010102.bmp", "loaded", "32-bit 10-10-10-2 with alpha"},
        Row{"rgba32-2.bmp", "loaded", "32-bit with an alpha mask, other order"},
        Row{"rgba32-61754.bmp", "loaded", "32-bit masks of 6, 17, 5 bits and 4 of alpha"},
        Row{"rgba32-81284.bmp", "loaded", "32-bit masks of 8, 12, 8 bits and 4 of alpha"},
        Row{"rgba32abf.bmp", "loaded", "BI_ALPHABITFIELDS with a 40-byte header"},
        Row{"rgba32h56.bmp", "loaded", "56-byte header with an alpha mask"},
        Row{"rgba64.bmp", "Bitmap image is not valid", "64 bits per pixel"},
    };
    // Collects the names of the table rows, which are later compared with the folder's contents.
    std::set<QString> listed;
    for (const auto& [name, outcome, reason] : table) {
        SCOPED_TRACE(std::string(name) + ": " + reason);
        listed.insert(name);
        std::string got;
        try {
            const Picture picture = fixtures::Load(Suite("q/") + name);
            // Every questionable file that loads is 127 by 64.
            EXPECT_EQ(picture.Width(), 127);
            EXPECT_EQ(picture.Height(), 64);
            EXPECT_TRUE(picture.Decoded());
            // A damage note is appended after "loaded: ", matching the table's outcome strings.
            got = picture.damage.empty() ? "loaded" : "loaded: " + picture.damage;
        } catch (const LoadError& e) {
            // A refusal records the loader's message, e.g. "Bitmap image is not valid".
            got = e.what();
        }
        EXPECT_EQ(got, outcome);
    }
    const QStringList files = Files("q");
    // The table and the q folder must list the same names, so a file without a row, or a row
    // without a file, fails.
    EXPECT_EQ(listed, std::set<QString>(files.begin(), files.end()))
        << "every file of q/ is in the table";

    // The variants of one picture give the same pixels.
    const Pixels pal8 = Of(fixtures::Load(Suite("g/pal8.bmp")));
    // These variants of pal8 differ in headers, palette sizes or offsets, yet must give the same
    // pixels as g/pal8.bmp.
    for (const char* name :
         {"pal8offs.bmp", "pal8os2-hs.bmp", "pal8os2-sz.bmp", "pal8os2sp.bmp", "pal8os2v2-16.bmp",
          "pal8os2v2-40sz.bmp", "pal8os2v2-sz.bmp", "pal8os2v2.bmp", "pal8oversizepal.bmp"})
        EXPECT_TRUE(Of(fixtures::Load(Suite("q/") + name)) == pal8) << name;
    // Likewise, these 24- and 32-bit variants of rgb24 have extra palettes, profiles and masks
    // that must not change any pixel.
    const Pixels rgb24 = Of(fixtures::Load(Suite("g/rgb24.bmp")));
    for (const char* name : {"rgb24largepal.bmp", "rgb24lprof.bmp", "rgb24prof.bmp",
                             "rgb32-xbgr.bmp", "rgb32fakealpha.bmp", "rgb32h52.bmp"})
        EXPECT_TRUE(Of(fixtures::Load(Suite("q/") + name)) == rgb24) << name;
    // With an alpha mask, the alpha is kept.
    const Picture rgba = fixtures::Load(Suite("q/rgba32-1.bmp"));
    // More than ten distinct alpha values show that the alpha channel is kept rather than forced
    // opaque.
    std::set<std::uint32_t> alphas;
    for (const std::uint32_t v : Of(rgba).argb)
        alphas.insert(v >> 24);
    EXPECT_GT(alphas.size(), 10u);
}

// Damaged and foreign files: each one loads, the same on every load, or is
// refused with one of the loader's messages.
TEST(Corpus, BadAndForeignFilesLoadTheSameEveryTimeOrAreRefused) {
    // The only messages a refusal may carry.
    const std::set<std::string> messages{"Bitmap image is not valid", "Stream read error",
                                         "Icon image is not valid"};
    QStringList paths;
    // Takes both suite folders plus the robustness set, skipping its .md files.
    for (const QString folder : {"b", "x"})
        for (const QString& name : Files(folder))
            paths << Suite(folder + "/" + name);
    for (const QString& name : QDir(fixtures::DataDir() + "/robustness").entryList(QDir::Files))
        if (!name.endsWith(".md"))
            paths << fixtures::DataDir() + "/robustness/" + name;
    // Requiring more than 20 paths makes an absent data set fail instead of passing with nothing
    // tested.
    ASSERT_GT(paths.size(), 20);
    int loaded = 0, refused = 0;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        try {
            const Picture picture = fixtures::Load(path);
            ++loaded;
            std::int64_t bytes = 0;
            // Writing a texture from any loaded picture must yield three bytes per pixel in total,
            // whatever the file held.
            WriteTexture(picture.Rows(),
                         [&](std::string_view b) { bytes += std::int64_t(b.size()); });
            EXPECT_EQ(bytes, std::int64_t(picture.Width()) * picture.Height() * 3);
            // A second load must give identical pixels.
            EXPECT_TRUE(Of(fixtures::Load(path)) == Of(picture)) << "the same on every load";
        } catch (const LoadError& e) {
            ++refused;
            EXPECT_TRUE(messages.contains(e.what())) << e.what();
        }
    }
    // The set must hold at least one file of each outcome.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// The damaged run-length files of the robustness set: the cut runs give
// nothing, so every pixel is black; the icon with 2^31 colours is refused.
TEST(Corpus, RobustnessFilesGiveOnlyWhatTheFileHolds) {
    const QString dir = fixtures::DataDir() + "/robustness/";
    // Each of these files must carry the "ends early" note and hold nothing but opaque black,
    // 0xFF000000.
    for (const char* name : {"rle8-cut-run.bmp", "rle4-cut-run.bmp", "rle8-8-zerolen.bmp"}) {
        const Picture picture = fixtures::Load(dir + name);
        EXPECT_EQ(picture.damage, "picture data ends early") << name;
        const Pixels pixels = Of(picture);
        EXPECT_EQ(std::set<std::uint32_t>(pixels.argb.begin(), pixels.argb.end()),
                  std::set<std::uint32_t>{0xFF000000u})
            << name;
    }
    // The icon must be refused with the icon message; loading it counts as a failure.
    try {
        fixtures::Load(dir + "ico4-clrused-neg.ico");
        ADD_FAILURE() << "the icon loaded";
    } catch (const LoadError& e) {
        EXPECT_STREQ(e.what(), "Icon image is not valid");
    }
}

// The small icons (bitmap entries with their masks, PNG entries) as Qt's
// reader gives them, alpha included. Where the mask makes a pixel fully
// transparent the loader keeps the colour the file gives, while Qt, which
// premultiplies the colours of palette icons, has black: there only the
// alpha is compared.
TEST(Corpus, IconsMatchQt) {
    const QString dir = fixtures::DataDir() + "/icons/";
    const QStringList names = QDir(dir).entryList({"*.ico"}, QDir::Files);
    ASSERT_EQ(names.size(), 5);
    for (const QString& name : names) {
        const Picture picture = fixtures::Load(dir + name);
        EXPECT_EQ(picture.damage, "") << name.toStdString();
        // ARGB32 keeps colours unpremultiplied, so Qt's pixel() values are straight 0xAARRGGBB
        // words.
        QImage qt = QImageReader(dir + name).read().convertToFormat(QImage::Format_ARGB32);
        QImage ours = fixtures::ImageOf(picture);
        ASSERT_EQ(ours.size(), qt.size()) << name.toStdString();
        // Where both sides are fully transparent, both pixels are zeroed, so only the alpha is
        // compared there.
        for (int y = 0; y < qt.height(); ++y)
            for (int x = 0; x < qt.width(); ++x)
                if (qAlpha(ours.pixel(x, y)) == 0 && qAlpha(qt.pixel(x, y)) == 0) {
                    ours.setPixel(x, y, 0);
                    qt.setPixel(x, y, 0);
                }
        // The remaining pixels must match exactly, alpha included.
        EXPECT_EQ(ours, qt) << name.toStdString();
    }
}

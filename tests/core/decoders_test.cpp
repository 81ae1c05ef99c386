// The decoders' table and our own decoders (PNM, TGA) on small pictures made
// here, the bounded reader, and the safe file read. No Qt: pictures are
// bytes written by hand.
#include "common/Errors.h"
#include "common/FileError.h"
#include "intake/ByteReader.h"
#include "intake/FormatDecoders.h"
#include "intake/PictureDamage.h"
#include "intake/PictureFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quorvin;
using namespace std::string_literals;

namespace {

// Wraps the string's bytes, embedded zeros included, as the decoders' input.
FileBytes Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Flattens the rows top to bottom, taking width words from each row.
std::vector<std::uint32_t> Words(const Picture& p) {
    const PixelRows rows = p.Rows();
    std::vector<std::uint32_t> words;
    for (int y = 0; y < rows.height; ++y)
        words.insert(words.end(), rows.Row(y), rows.Row(y) + rows.width);
    return words;
}

// The reason a refused file gives, or "decoded".
std::string Outcome(const std::string& file, const DecodeLimits& limits = {}) {
    // Only LoadError is caught, so any other exception leaves the test.
    try {
        DecodeAnyPicture(Bytes(file), limits);
        return "decoded";
    } catch (const LoadError& e) {
        return e.what();
    }
}

// Pixels are 32-bit words with alpha in the top byte and red, green and blue below it, so both of
// these are opaque.
constexpr std::uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

} // namespace

TEST(Formats, RecognisedByTheirFirstBytes) {
    // Each head is only as long as recognition needs: the ICO head is reserved 0, type 1, count 1,
    // and the TGA head is an 18-byte header of type 2, 1 x 1, 24 bits.
    const struct {
        std::string head;
        std::string_view format;
    } cases[] = {
        {"BM" + std::string(40, '\0'), "BMP"},
        {"\0\0\1\0\1\0"s + std::string(16, '\0'), "ICO"},
        {"\x89PNG\r\n\x1A\n"s, "PNG"},
        {"\xFF\xD8\xFF\xE0"s, "JPEG"},
        {"GIF89a"s, "GIF"},
        {"GIF87a"s, "GIF"},
        {"RIFF\0\0\0\0WEBPVP8 "s, "WebP"},
        {"P6\n1 1\n255\n"s, "PNM"},
        {"P7\nWIDTH 1\n"s, "PNM"},
        {"\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0"s, "TGA"},
    };
    for (const auto& [head, format] : cases) {
        const PictureFormat* found = RecogniseFormat(Bytes(head));
        ASSERT_NE(found, nullptr) << format;
        EXPECT_EQ(found->name, format);
    }
    EXPECT_EQ(FormatNames(), "BMP, ICO, PNG, JPEG, GIF, WebP, PNM, TGA");
    // The refusal lists the names in the same order that FormatNames gives.
    EXPECT_EQ(Outcome("hello, world: no picture"),
              "not a picture format that is read (BMP, ICO, PNG, JPEG, GIF, WebP, PNM, TGA)");
    // An empty file is not refused; it gives the empty picture.
    EXPECT_EQ(DecodeAnyPicture({}, {}).Width(), 0); // an empty file: the empty picture
}

TEST(Pnm, EveryKindAndMaxval) {
    // P4 packs 1 as black from the top bit, so 0xA0 is 1010 0000: black, white, black. Levels
    // scale to 255 and round: 1 of 2 gives 127.5 and so 128, 511 of 1023 gives 127.4 and so 127,
    // and 0x8000 of 65535 gives 0x80. The last P7 case gives an alpha of 5 x 17 = 0x55.
    const struct {
        std::string file;
        std::vector<std::uint32_t> pixels;
    } cases[] = {
        {"P1\n3 1\n101"s, {kBlack, kWhite, kBlack}}, // digits need no spaces
        {"P4\n3 1\n\xA0"s, {kBlack, kWhite, kBlack}},
        {"P2\n2 1\n15\n0 15"s, {kBlack, kWhite}},
        {"P2 # a comment\n2 1\n2\n1 2"s, {0xFF808080u, kWhite}}, // 127.5 rounds up
        {"P5\n2 1\n255\n\x10\x20"s, {0xFF101010u, 0xFF202020u}},
        {"P3\n1 1\n1023\n1023 0 511"s, {0xFFFF007Fu}},                // 127.4 rounds down
        {"P6\n1 1\n65535\n\xFF\xFF\x00\x00\x80\x00"s, {0xFFFF0080u}}, // two bytes, big-endian
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x40\x80",
         {0x80404040u}},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 15\nENDHDR\n\x0F\x00\x0F\x05"s, {0x55FF00FFu}},
    };
    for (const auto& [file, pixels] : cases) {
        const Picture p = DecodePnm(Bytes(file), {});
        EXPECT_EQ(Words(p), pixels) << file;
        // A clean file leaves the damage empty.
        EXPECT_EQ(p.damage, "") << file;
    }
}

TEST(Pnm, DamageInTheSameWordsAsEveryFormat) {
    // Damaged files still decode: missing pixels stay black, 3 of 15 gives 0x33 before the bad x,
    // and 16, above a maxval of 15, is held at white.
    const struct {
        std::string file;
        std::string_view damage;
        std::vector<std::uint32_t> pixels;
    } cases[] = {
        {"P5\n2 2\n255\n\x10"s, PictureDamage::kEndsEarly, {0xFF101010u, kBlack, kBlack, kBlack}},
        {"P2\n2 1\n15\n3 x"s, PictureDamage::kCorrupt, {0xFF333333u, kBlack}},
        {"P2\n1 1\n15\n16"s, PictureDamage::kCorrupt, {kWhite}}, // past maxval
        {"P1\n2 1\n1"s, PictureDamage::kEndsEarly, {kBlack, kBlack}},
    };
    for (const auto& [file, damage, pixels] : cases) {
        const Picture p = DecodePnm(Bytes(file), {});
        EXPECT_EQ(p.damage, damage) << file;
        EXPECT_EQ(Words(p), pixels) << file;
    }
    // Headers that leave no pixels to read are refused outright, with the damage text as the
    // LoadError message: a zero side, a maxval above 65535, and a file cut inside the size.
    EXPECT_EQ(Outcome("P6\n0 1\n255\n"), PictureDamage::kCorrupt);
    EXPECT_EQ(Outcome("P6\n1 1\n65536\n"), PictureDamage::kCorrupt);
    EXPECT_EQ(Outcome("P6\n1"), PictureDamage::kEndsEarly);
}

TEST(Limits, SidesPastTheLimitGiveTheSizeAloneAndClaimsPastTheDataAreRefused) {
    // A 2000 x 1 picture with all its data: past a largest side of 1024 only the size is kept,
    // while the default limits decode it.
    const std::string wide = "P5\n2000 1\n255\n" + std::string(2000, '\x7F');
    const Picture sizeOnly = DecodeAnyPicture(Bytes(wide), {.largestSide = 1024});
    EXPECT_EQ(sizeOnly.Width(), 2000);
    EXPECT_FALSE(sizeOnly.Decoded());
    EXPECT_TRUE(DecodeAnyPicture(Bytes(wide), {}).Decoded());
    // 16384 x 16384 from a few bytes: nothing allocated for what the data cannot fill.
    EXPECT_EQ(Outcome("P6\n16384 16384\n255\n" + std::string(1000, '\1')),
              PictureDamage::kEndsEarly);
    // Bytes 12 to 15 give 16384 x 16384, little-endian, at 24 bits, which is far more than the
    // 1000 bytes that follow the header.
    const std::string tga("\0\0\2\0\0\0\0\0\0\0\0\0\0\x40\0\x40\x18\0", 18);
    EXPECT_EQ(Outcome(tga + std::string(1000, '\1')), PictureDamage::kEndsEarly);
}

TEST(Tga, OriginsRunsAndColourMaps) {
    // 2 x 2, 24 bits: rows stored bottom-up and right-to-left (descriptor 0x10).
    const std::string head24("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\x10", 18);
    // Stored pixels are BGR. Bit 4 of the descriptor reverses each row, and a clear bit 5 puts the
    // first stored row at the bottom, so the top row reads 2, 1 and the bottom row 4, 3.
    const std::string rows = std::string("\3\0\0\4\0\0", 6) + std::string("\1\0\0\2\0\0", 6);
    EXPECT_EQ(Words(DecodeTga(Bytes(head24 + rows), {})),
              (std::vector<std::uint32_t>{0xFF000002u, 0xFF000001u, 0xFF000004u, 0xFF000003u}));
    // RLE grey, top-down: one run of 3 across the rows, then one raw pixel.
    const std::string grey("\0\0\x0B\0\0\0\0\0\0\0\0\0\2\0\2\0\x08\x20", 18);
    // Type 11 is RLE grey. 0x82 is a run (top bit set) of 2 + 1 = 3 pixels of 0x10 that wraps into
    // the second row, and 0x00 is one raw pixel of 0x20.
    EXPECT_EQ(Words(DecodeTga(Bytes(grey + "\x82\x10\x00\x20"s), {})),
              (std::vector<std::uint32_t>{0xFF101010u, 0xFF101010u, 0xFF101010u, 0xFF202020u}));
    // Colour-mapped: a 2-entry map of 24 bits from index 1; index 0 lies outside it.
    const std::string mapped("\0\1\1\1\0\2\0\x18\0\0\0\0\2\0\1\0\x08\x20", 18);
    // The map starts at index 1 with 2 BGR entries, so index 2 is 0xFF405060 and index 0 falls
    // outside the map, giving black and kPastPalette.
    const Picture p = DecodeTga(Bytes(mapped + "\x30\x20\x10\x60\x50\x40\x02\x00"s), {});
    EXPECT_EQ(Words(p), (std::vector<std::uint32_t>{0xFF405060u, kBlack}));
    EXPECT_EQ(p.damage, PictureDamage::kPastPalette);
    // Cut short: the rest black, in the words every format uses.
    const Picture cut = DecodeTga(Bytes(head24 + rows.substr(0, 7)), {});
    EXPECT_EQ(cut.damage, PictureDamage::kEndsEarly);
    // 7 of the 12 data bytes fill only the bottom stored row, so the top-left pixel, which is last
    // in the second stored row, is black.
    EXPECT_EQ(Words(cut)[0], kBlack);
}

TEST(ByteReader, GivesZeroPastTheEndAndSaysSo) {
    const std::string data = "\x01\x02\x03";
    ByteReader in(Bytes(data));
    // 01 02 read big-endian gives 0x0102; the little-endian read then has only 03 left, fills the
    // missing byte with zero and sets RanOut.
    EXPECT_EQ(in.U16be(), 0x0102u);
    EXPECT_FALSE(in.RanOut());
    EXPECT_EQ(in.U16le(), 0x0003u);
    EXPECT_TRUE(in.RanOut());
    EXPECT_EQ(in.U32le(), 0u);
    ByteReader skip(Bytes(data));
    // Skipping the largest count sets RanOut, and a later Bytes call gives nothing rather than a
    // partial span.
    skip.Skip(~std::uint64_t(0));
    EXPECT_TRUE(skip.RanOut());
    EXPECT_EQ(skip.Bytes(5).size(), 0u);
}

TEST(PictureFile, FailuresCarryTheStageErrnoAndPath) {
    const struct {
        std::string path;
        FileStage stage;
        int error;
        std::string_view detail;
    } cases[] = {
        {"/nonexistent/picture.png", FileStage::Open, ENOENT, ""},
        {"/", FileStage::Open, EISDIR, ""},
        {"/dev/null", FileStage::Open, 0, kNotRegularFile},
    };
    // Each failure must carry the stage, the errno, the exact path and the detail; /dev/null opens
    // but is not a regular file, so its errno is 0 and the detail gives the reason.
    for (const auto& [path, stage, error, detail] : cases) {
        try {
            ReadPictureFile(path);
            // Reaching this line means the read did not throw.
            ADD_FAILURE() << path << " was read";
        } catch (const FileFailure& e) {
            EXPECT_EQ(e.Error().stage, stage) << path;
            EXPECT_EQ(e.Error().error, error) << path;
            EXPECT_EQ(e.Error().path, path);
            EXPECT_EQ(e.Error().detail, detail) << path;
        }
    }
}

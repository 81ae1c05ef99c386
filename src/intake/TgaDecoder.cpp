/*
 * Decodes TGA pictures, colour-mapped, true-colour or grey, stored raw or run-length. ReadHeader
 * reads the 18-byte header and Plausible takes the place of a signature. DecodeTga builds the
 * colour map, checks the claimed size against what the bytes left can give, then reads pixels in
 * the file's order, placing each by the descriptor's direction bits, and turns the rest black when
 * the data runs out.
 */
#include "intake/Canvas.h"
#include "intake/FormatDecoders.h"

#include <array>
#include <cstring>
#include <vector>

namespace quorvin {
namespace {

constexpr std::uint64_t kHeader = 18;
// The most pixels one byte of run-length data gives: a 128-pixel run of
// one-byte pixels takes two bytes.
constexpr std::int64_t kLargestRunPerByte = 64;

enum ImageType : std::uint8_t { kMapped = 1, kTrueColour = 2, kGrey = 3 };

struct Header {
    std::uint8_t idLength = 0, mapType = 0, type = 0;
    std::uint32_t mapFirst = 0, mapLength = 0, mapBits = 0;
    int width = 0, height = 0;
    std::uint32_t bits = 0, descriptor = 0;

    // The low three bits give the kind and bit 3 marks run-length data, so type 10 is run-length
    // true colour.
    ImageType Kind() const { return ImageType(type & 7); }
    bool Rle() const { return (type & 8) != 0; }
    // Bytes per pixel, rounded up: 15 bits take 2.
    std::uint32_t PixelBytes() const { return (bits + 7) / 8; }
};

Header ReadHeader(FileBytes file) {
    ByteReader in(file);
    Header h;
    h.idLength = in.U8();
    h.mapType = in.U8();
    h.type = in.U8();
    h.mapFirst = in.U16le();
    h.mapLength = in.U16le();
    h.mapBits = in.U8();
    in.Skip(4); // the origin on the screen
    h.width = int(in.U16le());
    h.height = int(in.U16le());
    h.bits = in.U8();
    h.descriptor = in.U8();
    return h;
}

bool Plausible(const Header& h) {
    if (h.mapType > 1 || h.width < 1 || h.height < 1 || (h.descriptor & 0xC0) != 0)
        return false;
    // With the run-length bit removed, the type must be 1 to 3, so types 1 to 3 and 9 to 11 pass.
    if ((h.type & ~8u) < kMapped || (h.type & ~8u) > kGrey)
        return false;
    switch (h.Kind()) {
    case kMapped:
        return h.mapType == 1 && (h.bits == 8 || h.bits == 16) &&
               (h.mapBits == 15 || h.mapBits == 16 || h.mapBits == 24 || h.mapBits == 32);
    case kTrueColour:
        return h.bits == 15 || h.bits == 16 || h.bits == 24 || h.bits == 32;
    case kGrey:
        return h.bits == 8 || h.bits == 16;
    }
    return false;
}

// 5-bit channels widened to 0-255, rounded (as the BMP reader does).
constexpr std::array<std::uint32_t, 32> kFive = [] {
    std::array<std::uint32_t, 32> t{};
    for (std::uint32_t v = 0; v < 32; ++v)
        t[v] = (v * 510 + 31) / 62;
    return t;
}();

// One stored colour of `bits` bits (little-endian bytes) as 0xAARRGGBB.
std::uint32_t Colour(const std::uint8_t* p, std::uint32_t bits, ImageType kind) {
    if (kind == kGrey)
        return bits == 16 ? std::uint32_t(p[1]) << 24 | p[0] * 0x010101u
                          : kOpaqueBlack | p[0] * 0x010101u;
    switch (bits) {
    case 15:
    case 16: {
        // Five bits each of red, green and blue, from bit 10 down; bit 15 is not read.
        const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
        return kOpaqueBlack | kFive[(v >> 10) & 31] << 16 | kFive[(v >> 5) & 31] << 8 |
               kFive[v & 31];
    }
    case 24:
        // Bytes are stored blue, green, red, with alpha fourth at 32 bits.
        return kOpaqueBlack | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    default:
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
               p[0];
    }
}

} // namespace

bool IsTga(FileBytes file) {
    return file.size() >= kHeader && Plausible(ReadHeader(file));
}

Picture DecodeTga(FileBytes file, const DecodeLimits& limits) {
    const Header h = ReadHeader(file);
    if (file.size() < kHeader || !Plausible(h))
        throw LoadError(std::string(PictureDamage::kCorrupt));
    if (!Decodable(h.width, h.height, limits))
        return SizeOnly(h.width, h.height);

    ByteReader in(file, kHeader);
    in.Skip(h.idLength);
    // The colour map: entries from mapFirst; indices outside it are black.
    std::vector<std::uint32_t> map;
    if (h.mapType == 1) {
        const std::uint32_t entryBytes = (h.mapBits + 7) / 8;
        // A declared map is always read, so its bytes are passed over even when the pixels are not
        // mapped.
        const FileBytes entries = in.Bytes(std::uint64_t(h.mapLength) * entryBytes);
        if (h.Kind() == kMapped) {
            // Slots mapFirst to mapFirst + mapLength - 1 hold the entries; slots below mapFirst,
            // and entries a short file lacks, stay opaque black.
            map.assign(h.mapFirst + h.mapLength, kOpaqueBlack);
            for (std::uint32_t i = 0; i < entries.size() / entryBytes; ++i)
                map[h.mapFirst + i] =
                    Colour(entries.data() + i * entryBytes, h.mapBits, kTrueColour);
        }
    }
    const std::uint32_t pixelBytes = h.PixelBytes();
    const std::int64_t left = std::int64_t(in.Left());
    CheckFillable(std::int64_t(h.width) * h.height,
                  h.Rle() ? left * kLargestRunPerByte : left / pixelBytes);

    Canvas canvas(h.width, h.height);
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    const bool topDown = (h.descriptor & 0x20) != 0;
    const auto convert = [&](const std::uint8_t* p) {
        if (h.Kind() != kMapped)
            return Colour(p, h.bits, h.Kind());
        const std::uint32_t index =
            h.bits == 16 ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 : p[0];
        // An index below mapFirst or past the map is drawn black and noted as past the palette.
        if (index >= map.size() || index < h.mapFirst) {
            canvas.damage.Note(PictureDamage::kPastPalette);
            return kOpaqueBlack;
        }
        return map[index];
    };
    // Pixels in the file's order; packets of a run-length picture may cross
    // rows.
    std::uint32_t runLeft = 0, rawLeft = 0, runColour = 0;
    for (int i = 0; i < h.height; ++i) {
        // Rows are stored bottom-up unless descriptor bit 0x20 is set.
        const int y = topDown ? i : h.height - 1 - i;
        std::uint32_t* row = canvas.Row(y);
        for (int j = 0; j < h.width; ++j) {
            std::uint32_t colour = 0;
            if (h.Rle() && runLeft == 0 && rawLeft == 0) {
                const std::uint8_t packet = in.U8();
                if (packet & 0x80) {
                    // A packet with its top bit set repeats one pixel (low 7 bits + 1) times, so
                    // 0x83 gives 4; otherwise the next packet + 1 pixels are stored one by one.
                    runLeft = (packet & 0x7Fu) + 1;
                    const FileBytes p = in.Bytes(pixelBytes);
                    runColour = p.size() == pixelBytes ? convert(p.data()) : kOpaqueBlack;
                } else {
                    rawLeft = packet + 1u;
                }
            }
            if (runLeft > 0) {
                --runLeft;
                colour = runColour;
            } else {
                if (rawLeft > 0)
                    --rawLeft;
                const FileBytes p = in.Bytes(pixelBytes);
                colour = p.size() == pixelBytes ? convert(p.data()) : kOpaqueBlack;
            }
            // Checked after the pixel's bytes are read, so the pixel that ran out is blackened
            // too, from j onward.
            if (in.RanOut()) {
                // The rest, in the file's order, is black.
                for (int k = j; k < h.width; ++k)
                    row[rightToLeft ? h.width - 1 - k : k] = kOpaqueBlack;
                canvas.damage.Note(PictureDamage::kEndsEarly);
                for (int rest = i + 1; rest < h.height; ++rest)
                    std::fill(canvas.Row(topDown ? rest : h.height - 1 - rest),
                              canvas.Row(topDown ? rest : h.height - 1 - rest) + h.width,
                              kOpaqueBlack);
                return std::move(canvas).Finish();
            }
            // Bit 0x10 mirrors the row: j = 0 lands at the right edge.
            row[rightToLeft ? h.width - 1 - j : j] = colour;
        }
    }
    return std::move(canvas).Finish();
}

} // namespace quorvin

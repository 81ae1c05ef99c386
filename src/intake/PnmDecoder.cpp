/*
 * Decodes the PNM family, P1 to P6 and PAM (P7), into a Canvas. ReadHeader takes the kind from the
 * second byte and the header fields through Tokens, which skips white space and '#' comments.
 * DecodePnm then checks the size against the limits and against what the bytes left can give, and
 * reads each row as text tokens (kinds 1 to 3) or raw bytes. Samples are scaled to 0 to 255 by
 * Scale and packed by Pixel; data that stops early leaves the rest of the picture black and notes
 * the damage.
 */
#include "intake/Canvas.h"
#include "intake/FormatDecoders.h"

#include <array>
#include <climits>
#include <string_view>
#include <vector>

namespace quorvin {
namespace {

bool Space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool Digit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// The header's and the plain formats' tokens, through the bounded reader.
class Tokens {
public:
    explicit Tokens(ByteReader& in) : in_(in) {}

    // Skips white space and comments (from '#' to the end of the line).
    void SkipSpace() {
        while (in_.Left() > 0) {
            const std::uint8_t c = Peek();
            if (c == '#') {
                // The newline itself is left for the next turn of the loop, which consumes it as
                // white space.
                while (in_.Left() > 0 && Peek() != '\n')
                    in_.U8();
            } else if (Space(c)) {
                in_.U8();
            } else {
                return;
            }
        }
    }
    // A decimal number; -1 when there is none, or it passes `largest`.
    std::int64_t Number(std::int64_t largest) {
        SkipSpace();
        if (in_.Left() == 0 || !Digit(Peek()))
            return -1;
        std::int64_t v = 0;
        while (in_.Left() > 0 && Digit(Peek())) {
            v = v * 10 + (in_.U8() - '0');
            // Checked after each digit, so the value stays small enough that it cannot overflow:
            // with largest 65536, "65537" gives -1.
            if (v > largest)
                return -1;
        }
        return v;
    }
    // One digit 0 or 1 of a plain bitmap (P1), whose digits need no spaces.
    int Bit() {
        SkipSpace();
        if (in_.Left() == 0)
            return -1;
        const std::uint8_t c = in_.U8();
        // -1 means the data ended; -2 a character other than 0 or 1, which the caller notes as
        // corrupt but still reads.
        return c == '0' ? 0 : c == '1' ? 1 : -2;
    }
    // A word of a PAM header line.
    std::string_view Word() {
        SkipSpace();
        const std::uint64_t start = in_.Position();
        while (in_.Left() > 0 && !Space(Peek()))
            in_.U8();
        // The reader goes back to the word's start so that Bytes can hand out the whole word as
        // one span of the file.
        in_.Seek(start);
        const FileBytes word = in_.Bytes(LengthFrom(start));
        return {reinterpret_cast<const char*>(word.data()), word.size()};
    }

private:
    std::uint8_t Peek() {
        const std::uint64_t at = in_.Position();
        const std::uint8_t c = in_.U8();
        in_.Seek(at);
        return c;
    }
    std::uint64_t LengthFrom(std::uint64_t start) {
        std::uint64_t end = start;
        // A copy of the reader, so probing ahead leaves the position at the word's start.
        ByteReader probe = in_;
        while (probe.Left() > 0) {
            const std::uint8_t c = probe.U8();
            if (Space(c))
                break;
            ++end;
        }
        return end - start;
    }

    ByteReader& in_;
};

[[noreturn]] void Corrupt() {
    throw LoadError(std::string(PictureDamage::kCorrupt));
}

struct Header {
    int kind = 0; // 1 to 7
    std::int64_t width = 0, height = 0;
    int depth = 0; // samples per pixel: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int maxval = 1;
};

Header ReadHeader(ByteReader& in) {
    Header h;
    // The kind is the digit after 'P', which IsPnm accepts only as 1 to 7.
    in.Seek(1);
    h.kind = in.U8() - '0';
    Tokens tokens(in);
    constexpr std::int64_t kLargest = INT_MAX;
    if (h.kind == 7) {
        for (;;) {
            const std::string_view key = tokens.Word();
            // SkipSpace has skipped all white space, so an empty word means the bytes ran out
            // before ENDHDR.
            if (key.empty())
                throw LoadError(std::string(PictureDamage::kEndsEarly));
            if (key == "ENDHDR")
                break;
            if (key == "TUPLTYPE") {
                tokens.Word(); // the depth and maxval tell all that is needed
                continue;
            }
            const std::int64_t v = tokens.Number(kLargest);
            if (v < 0)
                Corrupt();
            if (key == "WIDTH")
                h.width = v;
            else if (key == "HEIGHT")
                h.height = v;
            else if (key == "DEPTH")
                h.depth = int(std::min<std::int64_t>(v, 5));
            else if (key == "MAXVAL")
                h.maxval = int(std::min<std::int64_t>(v, 65536));
            else
                Corrupt();
        }
        if (h.depth < 1 || h.depth > 4)
            Corrupt();
    } else {
        h.width = tokens.Number(kLargest);
        h.height = tokens.Number(kLargest);
        h.depth = h.kind == 3 || h.kind == 6 ? 3 : 1;
        // Bitmaps (P1, P4) have no maxval field, so it stays 1.
        if (h.kind != 1 && h.kind != 4)
            h.maxval = int(tokens.Number(65536));
    }
    if (h.width < 1 || h.height < 1 || h.maxval < 1 || h.maxval > 65535) {
        // Number gives -1 for a missing field, so whether bytes remain tells a header cut short
        // from one holding a wrong value.
        if (in.Left() == 0) // the header is cut short
            throw LoadError(std::string(PictureDamage::kEndsEarly));
        Corrupt();
    }
    // One white space character ends the header of the raw formats (PAM's
    // ENDHDR line ends with its newline).
    if (h.kind >= 4)
        in.U8();
    return h;
}

// Scales samples of 0..maxval to 0..255, rounded; values past maxval are 255.
class Scale {
public:
    explicit Scale(int maxval) : maxval_(maxval) {
        table_.resize(std::size_t(maxval) + 1);
        for (std::uint32_t v = 0; v <= std::uint32_t(maxval); ++v)
            table_[v] =
                std::uint8_t((v * 255u + std::uint32_t(maxval) / 2) / std::uint32_t(maxval));
    }
    std::uint32_t operator()(std::uint32_t v, PictureDamage& damage) const {
        if (v > std::uint32_t(maxval_)) {
            damage.Note(PictureDamage::kCorrupt);
            return 255;
        }
        return table_[v];
    }

private:
    int maxval_;
    std::vector<std::uint8_t> table_;
};

std::uint32_t Pixel(const std::array<std::uint32_t, 4>& s, int depth) {
    switch (depth) {
    case 1:
        // Multiplying by 0x010101 copies the grey into red, green and blue.
        return kOpaqueBlack | s[0] * 0x010101u;
    case 2:
        return s[1] << 24 | s[0] * 0x010101u;
    case 3:
        return kOpaqueBlack | s[0] << 16 | s[1] << 8 | s[2];
    default:
        return s[3] << 24 | s[0] << 16 | s[1] << 8 | s[2];
    }
}

} // namespace

bool IsPnm(FileBytes file) {
    return file.size() >= 3 && file[0] == 'P' && file[1] >= '1' && file[1] <= '7' && Space(file[2]);
}

Picture DecodePnm(FileBytes file, const DecodeLimits& limits) {
    ByteReader in(file);
    const Header h = ReadHeader(in);
    if (!Decodable(h.width, h.height, limits))
        return SizeOnly(int(h.width), int(h.height));
    const int width = int(h.width), height = int(h.height);
    const bool plain = h.kind <= 3;
    const bool bits = h.kind == 1 || h.kind == 4;
    const int sampleBytes = h.maxval > 255 ? 2 : 1;
    // What the data left can give at most: raw samples have their size,
    // plain ones at least one digit and a space (P1: one digit).
    const std::int64_t left = std::int64_t(in.Left());
    // With P6, maxval 255 and 300 bytes left, at most 300 / 3 = 100 pixels can be given; each raw
    // bitmap byte gives 8.
    const std::int64_t given =
        bits ? (plain ? left : left * 8) : left / (std::int64_t(plain ? 2 : sampleBytes) * h.depth);
    CheckFillable(std::int64_t(width) * height, given);

    Canvas canvas(width, height);
    // The data stops at pixel (x, y): the rest is black.
    const auto cut = [&](int x, int y, std::string_view reason) {
        std::fill(canvas.Row(y) + x, canvas.Row(y) + width, kOpaqueBlack);
        canvas.damage.Note(reason);
        canvas.FillFrom(y + 1, reason);
        return std::move(canvas).Finish();
    };
    Tokens tokens(in);
    const Scale scale(h.maxval);
    std::array<std::uint32_t, 4> s{};
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = canvas.Row(y);
        if (bits) {
            // A raw bitmap row fills whole bytes, (width + 7) / 8 of them; the check below treats
            // a short span as the end of the data.
            const FileBytes packed = plain ? FileBytes() : in.Bytes((std::uint64_t(width) + 7) / 8);
            for (int x = 0; x < width; ++x) {
                int bit = 0;
                if (plain) {
                    bit = tokens.Bit();
                    if (bit == -2)
                        canvas.damage.Note(PictureDamage::kCorrupt);
                } else {
                    const std::size_t byte = std::size_t(x) / 8;
                    // The most significant bit comes first: x = 10 takes byte 1 shifted right by
                    // 5.
                    bit = byte < packed.size() ? (packed[byte] >> (7 - x % 8)) & 1 : -1;
                }
                if (bit == -1)
                    return cut(x, y, PictureDamage::kEndsEarly);
                // In a bitmap 1 is black and 0 white; a corrupt digit (-2) also becomes white.
                row[x] = bit == 1 ? kOpaqueBlack : 0xFFFFFFFFu;
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            for (int i = 0; i < h.depth; ++i) {
                std::int64_t v = 0;
                if (plain) {
                    v = tokens.Number(INT_MAX);
                } else {
                    v = sampleBytes == 2 ? in.U16be() : in.U8();
                    if (in.RanOut())
                        v = -1;
                }
                if (v < 0)
                    return cut(
                        x, y, in.Left() == 0 ? PictureDamage::kEndsEarly : PictureDamage::kCorrupt);
                s[std::size_t(i)] =
                    scale(std::uint32_t(std::min<std::int64_t>(v, 65536)), canvas.damage);
            }
            row[x] = Pixel(s, h.depth);
        }
    }
    return std::move(canvas).Finish();
}

} // namespace quorvin

#include "intake/BmpDecoder.h"

#include "intake/ByteReader.h"
#include "intake/Canvas.h"
#include "intake/PictureDamage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace quorvin {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kBlack = kOpaque;
// Marks, during decoding, a pixel whose colour index lies past the palette.
// Every colour that a palette gives is opaque, so this value cannot be one.
constexpr std::uint32_t kNoColour = 0;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kAlphaBitfields = 6,
};

// Little-endian fields of the file. Every offset is 64-bit and checked with
// Has() before it is read.
class Input {
public:
    explicit Input(FileBytes bytes) : bytes_(bytes) {}

    std::uint64_t Size() const { return bytes_.size(); }
    bool Has(std::uint64_t at, std::uint64_t count) const {
        return at <= Size() && count <= Size() - at;
    }
    // How many of the `want` bytes from `at` the file holds.
    std::uint64_t Available(std::uint64_t at, std::uint64_t want) const {
        return at >= Size() ? 0 : std::min(want, Size() - at);
    }
    const std::uint8_t* At(std::uint64_t at) const { return bytes_.data() + at; }
    std::uint8_t U8(std::uint64_t at) const { return bytes_[at]; }
    std::uint32_t U16(std::uint64_t at) const {
        return std::uint32_t(bytes_[at]) | std::uint32_t(bytes_[at + 1]) << 8;
    }
    std::uint32_t U32(std::uint64_t at) const { return U16(at) | U16(at + 2) << 16; }
    FileBytes Bytes() const { return bytes_; }

private:
    FileBytes bytes_;
};

enum class Container { BmpFile, Icon };

// Where a bitmap's parts lie and how its pixels are stored, checked against
// the rules of the format; sizes within [1, kLargestHeaderSide].
struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    std::uint32_t compression = kRgb;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
    std::uint64_t paletteAt = 0;
    int entrySize = 4;            // bytes per palette entry
    int paletteColours = 0;       // palette entries the pixels can use
    std::uint64_t paletteEnd = 0; // where the palette's bytes stop
    std::uint64_t dataAt = 0;

    // The most pixels the file's data can give.
    std::int64_t Given(const Input& in) const {
        const std::uint64_t left = dataAt < in.Size() ? in.Size() - dataAt : 0;
        if (compression == kRle8 || compression == kRle4)
            return std::int64_t(left) * 128; // two bytes give a run of up to 255
        return std::int64_t(left * 8 / std::uint64_t(bits));
    }
    std::uint64_t Stride() const {
        return (std::uint64_t(width) * std::uint64_t(bits) + 31) / 32 * 4;
    }
};

// What each kind of bitmap header holds, by its size.
struct HeaderKind {
    std::uint32_t size;
    bool core;            // unsigned 16-bit sides, no compression field
    int entrySize;        // bytes per palette entry
    int masksHeld;        // colour masks in the header; 0: they follow it
    bool os2Compressions; // numbers its compressions past RLE4 apart
};
constexpr std::array<HeaderKind, 8> kHeaderKinds{{
    {.size = 12, .core = true, .entrySize = 3, .masksHeld = 0, .os2Compressions = false},
    {.size = 16, .core = false, .entrySize = 4, .masksHeld = 0, .os2Compressions = false},
    {.size = 40, .core = false, .entrySize = 4, .masksHeld = 0, .os2Compressions = false},
    {.size = 52, .core = false, .entrySize = 4, .masksHeld = 3, .os2Compressions = false},
    {.size = 56, .core = false, .entrySize = 4, .masksHeld = 4, .os2Compressions = false},
    {.size = 64, .core = false, .entrySize = 4, .masksHeld = 4, .os2Compressions = true},
    {.size = 108, .core = false, .entrySize = 4, .masksHeld = 4, .os2Compressions = false},
    {.size = 124, .core = false, .entrySize = 4, .masksHeld = 4, .os2Compressions = false},
}};

const HeaderKind* FindHeaderKind(std::uint32_t size) {
    for (const HeaderKind& kind : kHeaderKinds)
        if (kind.size == size)
            return &kind;
    return nullptr;
}

// The fields every header kind gives, as stored.
struct HeaderFields {
    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, bits = 0, compression = kRgb, colorsUsed = 0;
};

HeaderFields ReadFields(ByteReader r, const HeaderKind& kind) {
    HeaderFields f;
    if (kind.core) {
        f.width = r.U16le();
        f.height = r.U16le();
    } else {
        f.width = std::int32_t(r.U32le());
        f.height = std::int32_t(r.U32le());
    }
    f.planes = r.U16le();
    f.bits = r.U16le();
    if (kind.size >= 40) {
        f.compression = r.U32le();
        r.Skip(12); // image size, resolution
        f.colorsUsed = r.U32le();
    }
    return f;
}

// The sides and row order of `f`, checked; false when they are not a picture's.
bool PlaceRows(const HeaderFields& f, Container container, Layout& l) {
    std::int64_t height = f.height;
    if (container == Container::Icon) {
        if (height <= 0)
            return false;
        height /= 2; // the colour rows and the mask rows
    }
    l.topDown = height < 0;
    if (l.topDown)
        height = -height;
    if (f.width < 1 || f.width > kLargestHeaderSide || height < 1 || height > kLargestHeaderSide)
        return false;
    l.width = int(f.width);
    l.height = int(height);
    return true;
}

// The bits per pixel and compression of `f`, checked against each other.
bool PlaceEncoding(const HeaderFields& f, const HeaderKind& kind, Container container, Layout& l) {
    constexpr std::array<std::uint32_t, 7> kBits{1, 2, 4, 8, 16, 24, 32};
    if (f.planes != 1 || std::find(kBits.begin(), kBits.end(), f.bits) == kBits.end())
        return false;
    l.bits = int(f.bits);
    l.compression = f.compression;
    if (kind.os2Compressions && l.compression > kRle4) // Huffman 1D, RLE24
        return false;
    switch (l.compression) {
    case kRgb:
        return true;
    case kRle8:
    case kRle4:
        return f.bits == (l.compression == kRle8 ? 8u : 4u) && !l.topDown &&
               container != Container::Icon;
    case kBitfields:
    case kAlphaBitfields:
        return f.bits == 16 || f.bits == 32;
    default: // JPEG, PNG and anything else
        return false;
    }
}

// The colour masks of a bit-field picture (held in the header, or following
// a 40-byte one), or the fixed ones of 16 and 32 bits; where the palette
// starts. False when the masks are cut off.
bool PlaceMasks(const Input& in, std::uint64_t at, const HeaderKind& kind, Layout& l) {
    l.paletteAt = at + kind.size;
    if (l.compression == kBitfields || l.compression == kAlphaBitfields) {
        const int count = l.compression == kAlphaBitfields ? 4 : 3;
        const int held = kind.masksHeld != 0 ? kind.masksHeld : count;
        if (kind.masksHeld == 0) { // the masks follow the header
            if (!in.Has(at + 40, std::uint64_t(count) * 4))
                return false;
            l.paletteAt += std::uint64_t(count) * 4;
        }
        ByteReader masks(in.Bytes(), at + 40);
        for (int i = 0; i < held; ++i)
            l.masks[std::size_t(i)] = masks.U32le();
    } else if (l.bits == 16) {
        l.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (l.bits == 32) {
        l.masks = {0xFF0000, 0xFF00, 0xFF, 0};
    }
    return true;
}

// The palette follows the header and masks. Its declared length places the
// pixel data when the file header gives no usable offset; a file header's
// offset inside the palette shortens it. False for an icon's impossible count.
bool PlacePalette(const HeaderFields& f, Container container, std::uint64_t dataOffset, Layout& l) {
    const std::uint64_t fullPalette = l.bits <= 8 ? std::uint64_t(1) << l.bits : 0;
    const std::uint64_t declared = f.colorsUsed != 0 || l.bits > 8 ? f.colorsUsed : fullPalette;
    if (container == Container::Icon && declared > std::max<std::uint64_t>(fullPalette, 256))
        return false;
    l.paletteColours = int(std::min(declared, fullPalette));
    const std::uint64_t declaredEnd = l.paletteAt + declared * std::uint64_t(l.entrySize);
    const bool offsetGiven = container == Container::BmpFile && dataOffset >= l.paletteAt;
    l.dataAt = offsetGiven ? dataOffset : declaredEnd;
    l.paletteEnd = l.dataAt;
    return true;
}

// Reads the bitmap header at `at`. `dataOffset` is the file header's offset
// of the pixel data (BMP files only).
std::optional<Layout> ReadLayout(const Input& in, std::uint64_t at, Container container,
                                 std::uint64_t dataOffset) {
    if (!in.Has(at, 4))
        return std::nullopt;
    const std::uint32_t size = in.U32(at);
    const HeaderKind* kind = FindHeaderKind(size);
    if (!kind || !in.Has(at, size))
        return std::nullopt;
    const HeaderFields f =
        ReadFields(ByteReader(in.Bytes().subspan(std::size_t(at), size), 4), *kind);
    Layout l;
    l.entrySize = kind->entrySize;
    if (!PlaceRows(f, container, l) || !PlaceEncoding(f, *kind, container, l) ||
        !PlaceMasks(in, at, *kind, l) || !PlacePalette(f, container, dataOffset, l))
        return std::nullopt;
    return l;
}

// The scaling of one colour channel: the bits under `mask`, taken as a number
// from 0 to mask >> shift, widened to 0-255 (rounded; the largest value
// gives 255).
class Channel {
public:
    explicit Channel(std::uint32_t mask) : mask_(mask) {
        if (mask == 0)
            return;
        shift_ = std::countr_zero(mask);
        largest_ = mask >> shift_;
        if (largest_ <= 0xFFFF) {
            table_.resize(largest_ + 1);
            for (std::uint32_t v = 0; v <= largest_; ++v)
                table_[v] = Scale(v, largest_);
        }
    }

    bool Present() const { return mask_ != 0; }
    std::uint32_t operator()(std::uint32_t pixel) const {
        if (mask_ == 0)
            return 0;
        const std::uint32_t v = (pixel & mask_) >> shift_;
        return table_.empty() ? Scale(v, largest_) : table_[v];
    }

private:
    static std::uint8_t Scale(std::uint32_t v, std::uint32_t largest) {
        return std::uint8_t((std::uint64_t(v) * 510 + largest) / (2 * std::uint64_t(largest)));
    }

    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::uint32_t largest_ = 0;
    std::vector<std::uint8_t> table_;
};

// Four channels made into one 0xAARRGGBB pixel; without an alpha mask the
// pixel is opaque.
class MaskedColour {
public:
    explicit MaskedColour(const std::array<std::uint32_t, 4>& masks)
        : red_(masks[0]), green_(masks[1]), blue_(masks[2]), alpha_(masks[3]) {}

    std::uint32_t operator()(std::uint32_t v) const {
        const std::uint32_t a = alpha_.Present() ? alpha_(v) : 0xFF;
        return a << 24 | red_(v) << 16 | green_(v) << 8 | blue_(v);
    }

private:
    Channel red_, green_, blue_, alpha_;
};

std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // little-endian hosts only, as the pixel words themselves
}
static_assert(std::endian::native == std::endian::little);

// Turns stored rows into pixels, with the tables the format needs built once.
class RowConverter {
public:
    RowConverter(const Layout& l, const Input& in) : bits_(l.bits) {
        if (l.bits <= 8) {
            kind_ = Kind::Indexed;
            palette_.fill(kNoColour);
            const std::uint64_t end = std::min(l.paletteEnd, in.Size());
            const std::uint64_t present =
                end > l.paletteAt ? (end - l.paletteAt) / std::uint64_t(l.entrySize) : 0;
            const int colours =
                int(std::min<std::uint64_t>(present, std::uint64_t(l.paletteColours)));
            for (int i = 0; i < colours; ++i) {
                const std::uint8_t* e = in.At(l.paletteAt + std::uint64_t(i * l.entrySize));
                palette_[std::size_t(i)] =
                    kOpaque | std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0];
            }
            shortPalette_ = colours < (1 << l.bits);
        } else if (l.bits == 24) {
            kind_ = Kind::Rgb24;
        } else if (l.bits == 16) {
            kind_ = Kind::Table16;
            const MaskedColour colour(l.masks);
            table16_.resize(0x10000);
            for (std::uint32_t v = 0; v < 0x10000; ++v)
                table16_[v] = colour(v);
        } else if (l.masks == std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0}) {
            kind_ = Kind::Xrgb32;
        } else if (l.masks == std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000}) {
            kind_ = Kind::Argb32;
        } else {
            kind_ = Kind::Masked32;
            masked_.emplace(l.masks);
        }
    }

    // Whether some colour indices may lie past the palette (kNoColour pixels).
    bool ShortPalette() const { return shortPalette_; }
    const std::array<std::uint32_t, 256>& Palette() const { return palette_; }

    // Converts the first `count` pixels of the stored row `src`.
    void operator()(const std::uint8_t* src, int count, std::uint32_t* dst) const {
        switch (kind_) {
        case Kind::Indexed:
            Indexed(src, count, dst);
            break;
        case Kind::Rgb24:
            Rgb24(src, count, dst);
            break;
        case Kind::Table16:
            for (int x = 0; x < count; ++x)
                dst[x] = table16_[std::uint32_t(src[2 * x]) | std::uint32_t(src[2 * x + 1]) << 8];
            break;
        case Kind::Xrgb32:
            for (int x = 0; x < count; ++x)
                dst[x] = Load32(src + 4 * x) | kOpaque;
            break;
        case Kind::Argb32:
            std::memcpy(dst, src, std::size_t(count) * 4);
            break;
        case Kind::Masked32:
            for (int x = 0; x < count; ++x)
                dst[x] = (*masked_)(Load32(src + 4 * x));
            break;
        }
    }

private:
    enum class Kind { Indexed, Rgb24, Table16, Xrgb32, Argb32, Masked32 };

    void Indexed(const std::uint8_t* src, int count, std::uint32_t* dst) const {
        if (bits_ == 8) {
            for (int x = 0; x < count; ++x)
                dst[x] = palette_[src[x]];
            return;
        }
        const int perByte = 8 / bits_;
        const unsigned low = (1u << bits_) - 1;
        int x = 0;
        for (const std::uint8_t* byte = src; x < count; ++byte)
            for (int i = 0; i < perByte && x < count; ++i, ++x)
                dst[x] = palette_[(unsigned(*byte) >> (8 - bits_ * (i + 1))) & low];
    }

    // B, G, R bytes; four pixels from three 32-bit words where they fit.
    static void Rgb24(const std::uint8_t* src, int count, std::uint32_t* dst) {
        int x = 0;
        for (; x + 4 <= count; x += 4, src += 12) {
            const std::uint32_t w0 = Load32(src), w1 = Load32(src + 4), w2 = Load32(src + 8);
            dst[x] = kOpaque | w0;
            dst[x + 1] = kOpaque | w0 >> 24 | w1 << 8;
            dst[x + 2] = kOpaque | w1 >> 16 | w2 << 16;
            dst[x + 3] = kOpaque | w2 >> 8;
        }
        for (; x < count; ++x, src += 3)
            dst[x] = kOpaque | std::uint32_t(src[2]) << 16 | std::uint32_t(src[1]) << 8 | src[0];
    }

    int bits_;
    Kind kind_ = Kind::Indexed;
    bool shortPalette_ = false;
    std::array<std::uint32_t, 256> palette_{};
    std::vector<std::uint32_t> table16_;
    std::optional<MaskedColour> masked_;
};

// A picture's pixel buffer while it is being decoded.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::shared_ptr<std::uint32_t[]> pixels;
    PictureDamage damage;

    std::uint32_t* Row(int y) const { return pixels.get() + std::ptrdiff_t(y) * width; }
    std::size_t Count() const { return std::size_t(width) * std::size_t(height); }

    Picture Finish() && { return {width, height, std::move(pixels), std::string(damage.Reason())}; }
};

Bitmap MakeBitmap(const Layout& l) {
    Bitmap c{l.width, l.height, nullptr, {}};
    // Every pixel is written by the decoder, so the buffer is not cleared first.
    c.pixels.reset(new std::uint32_t[c.Count()]);
    return c;
}

void DecodeRows(const Layout& l, const Input& in, const RowConverter& convert, Bitmap& c) {
    const std::uint64_t stride = l.Stride();
    const std::uint64_t rowBytes = (std::uint64_t(l.width) * std::uint64_t(l.bits) + 7) / 8;
    for (int y = 0; y < l.height; ++y) {
        const std::uint64_t stored = std::uint64_t(l.topDown ? y : l.height - 1 - y);
        const std::uint64_t start = l.dataAt + stored * stride;
        const std::uint64_t given = in.Available(start, rowBytes) * 8 / std::uint64_t(l.bits);
        const int count = int(std::min<std::uint64_t>(given, std::uint64_t(l.width)));
        std::uint32_t* row = c.Row(y);
        if (count > 0)
            convert(in.At(start), count, row);
        if (count < l.width) {
            std::fill(row + count, row + l.width, kBlack);
            c.damage.Note(PictureDamage::kEndsEarly);
        }
    }
}

// Run-length encoded rows (RLE8, RLE4), from the bottom row up. Runs never
// wrap: what passes the right edge is dropped. Pixels that no run reaches stay
// black.
void DecodeRle(const Layout& l, const Input& in, const RowConverter& convert, Bitmap& c) {
    std::fill(c.pixels.get(), c.pixels.get() + c.Count(), kBlack);
    const std::array<std::uint32_t, 256>& palette = convert.Palette();
    const bool four = l.compression == kRle4;
    const std::int64_t width = l.width, height = l.height;
    std::int64_t x = 0, y = 0, written = 0;
    const auto put = [&](std::uint32_t index) {
        if (x < width) {
            c.Row(int(height - 1 - y))[x] = palette[index];
            ++written;
        }
        ++x;
    };
    std::uint64_t at = l.dataAt;
    bool cut = false;
    while (y < height) {
        if (!in.Has(at, 2)) {
            cut = true;
            break;
        }
        const unsigned count = in.U8(at), value = in.U8(at + 1);
        at += 2;
        if (count > 0) { // a run of one index (RLE4: two alternating)
            const std::int64_t shown = std::clamp<std::int64_t>(width - x, 0, count);
            for (std::int64_t i = 0; i < shown; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 15u) : value);
            x += std::int64_t(count) - shown;
        } else if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of picture
            break;
        } else if (value == 2) { // delta: right and up
            if (!in.Has(at, 2)) {
                cut = true;
                break;
            }
            x += in.U8(at);
            y += in.U8(at + 1);
            at += 2;
        } else { // absolute run of `value` indices, padded to 16 bits
            const std::uint64_t bytes = four ? (value + 1) / 2 : value;
            const std::uint64_t present = in.Available(at, bytes);
            const std::uint64_t given = four ? present * 2 : present;
            for (std::uint64_t i = 0; i < std::min<std::uint64_t>(given, value); ++i) {
                const unsigned byte = in.U8(at + (four ? i / 2 : i));
                put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15u) : byte);
            }
            if (present < bytes) {
                cut = true;
                break;
            }
            at += (bytes + 1) & ~std::uint64_t(1);
        }
    }
    if (written < width * height)
        c.damage.Note(cut ? PictureDamage::kEndsEarly : PictureDamage::kSkipsPixels);
}

// Pixels whose index lies past the palette become black.
void BlackenMissingColours(Bitmap& c) {
    std::uint32_t* p = c.pixels.get();
    for (std::size_t i = 0; i < c.Count(); ++i) {
        if (p[i] == kNoColour) {
            p[i] = kBlack;
            c.damage.Note(PictureDamage::kPastPalette);
        }
    }
}

Bitmap DecodePixels(const Layout& l, const Input& in) {
    Bitmap c = MakeBitmap(l);
    const RowConverter convert(l, in);
    if (l.compression == kRle8 || l.compression == kRle4)
        DecodeRle(l, in, convert, c);
    else
        DecodeRows(l, in, convert, c);
    if (convert.ShortPalette())
        BlackenMissingColours(c);
    return c;
}

// Whether the pixels of `l` are decoded under `limits` (else the picture
// comes back with its size alone); refuses a file whose data cannot fill
// most of the size its header claims.
bool Decode(const Layout& l, const Input& in, const DecodeLimits& limits) {
    if (!Decodable(l.width, l.height, limits))
        return false;
    CheckFillable(std::int64_t(l.width) * l.height, l.Given(in));
    return true;
}

// The AND mask of an icon: one bit per pixel, rows from the bottom; a set bit
// makes the pixel transparent.
void ApplyIconMask(const Layout& l, const Input& in, Bitmap& c) {
    const std::uint64_t maskAt = l.dataAt + l.Stride() * std::uint64_t(l.height);
    const std::uint64_t stride = (std::uint64_t(l.width) + 31) / 32 * 4;
    const std::uint64_t rowBytes = (std::uint64_t(l.width) + 7) / 8;
    for (int y = 0; y < l.height; ++y) {
        const std::uint64_t start = maskAt + std::uint64_t(l.height - 1 - y) * stride;
        const std::uint64_t present = in.Available(start, rowBytes);
        if (present < rowBytes)
            c.damage.Note(PictureDamage::kEndsEarly);
        std::uint32_t* row = c.Row(y);
        const int given = int(std::min<std::uint64_t>(present * 8, std::uint64_t(l.width)));
        for (int x = 0; x < given; ++x)
            if ((in.U8(start + std::uint64_t(x / 8)) >> (7 - x % 8)) & 1)
                row[x] &= 0x00FFFFFFu;
    }
}

} // namespace

std::optional<Picture> DecodeBmp(FileBytes file, const DecodeLimits& limits) {
    const Input in(file);
    if (!in.Has(0, 14) || in.U8(0) != 'B' || in.U8(1) != 'M')
        return std::nullopt;
    const std::optional<Layout> layout = ReadLayout(in, 14, Container::BmpFile, in.U32(10));
    if (!layout)
        return std::nullopt;
    if (!Decode(*layout, in, limits))
        return SizeOnly(layout->width, layout->height);
    return DecodePixels(*layout, in).Finish();
}

std::optional<Picture> DecodeIconBitmap(FileBytes file, std::uint64_t at,
                                        const DecodeLimits& limits) {
    const Input in(file);
    std::optional<Layout> layout = ReadLayout(in, at, Container::Icon, 0);
    if (!layout)
        return std::nullopt;
    if (!Decode(*layout, in, limits))
        return SizeOnly(layout->width, layout->height);
    // A 32-bit icon may carry alpha in its fourth bytes; when every one of
    // them is 0 the AND mask gives the alpha instead.
    const bool ownAlpha = layout->bits == 32 && layout->compression == kRgb;
    if (ownAlpha)
        layout->masks[3] = 0xFF000000u;
    Bitmap c = DecodePixels(*layout, in);
    std::uint32_t* const begin = c.pixels.get();
    std::uint32_t* const end = begin + c.Count();
    if (!ownAlpha || std::all_of(begin, end, [](std::uint32_t v) { return v >> 24 == 0; })) {
        if (ownAlpha)
            for (std::uint32_t* p = begin; p != end; ++p)
                *p |= kOpaque;
        ApplyIconMask(*layout, in, c);
    }
    return std::move(c).Finish();
}

} // namespace quorvin

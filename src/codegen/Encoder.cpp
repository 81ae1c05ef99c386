#include "codegen/Encoder.h"

#include "codegen/Quantizer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quorvin {
namespace {

constexpr int kMaxRowAlign = 256;

// Packs `count` levels of `bits` bits (1, 2, 4 or 8) into whole bytes, the
// first of each byte in its highest bits (Msb) or its lowest (Lsb); the last
// byte's unused bits stay 0.
void PackRow(const std::uint8_t* levels, int count, int bits, BitOrder order, std::uint8_t* out) {
    if (bits == 8) {
        std::memcpy(out, levels, std::size_t(count));
        return;
    }
    const int perByte = 8 / bits;
    for (int x = 0; x < count; x += perByte) {
        const int n = std::min(perByte, count - x);
        unsigned byte = 0;
        for (int k = 0; k < n; ++k) {
            const int shift = order == BitOrder::Msb ? 8 - bits * (k + 1) : bits * k;
            byte |= unsigned(levels[x + k]) << shift;
        }
        *out++ = std::uint8_t(byte);
    }
}

// Packs a band of `rows` (1 to 8) rows of 1-bit levels, `width` each, one
// byte per column: the band's top row in bit 0 (Lsb) or bit 7 (Msb).
void PackBand(const std::uint8_t* levels, int rows, int width, BitOrder order, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        unsigned byte = 0;
        for (int r = 0; r < rows; ++r)
            byte |= unsigned(levels[r * width + x] & 1u) << (order == BitOrder::Lsb ? r : 7 - r);
        out[x] = std::uint8_t(byte);
    }
}

std::vector<Plane> Planes(int width, int height, const PixelLayout& layout) {
    if (PixelRows{width, height}.PixelCount() == 0)
        return {{0, 0, 0}};
    if (layout.pages)
        return {{0, std::size_t(RowStride(width, 8, layout.rowAlign)), (height + 7) / 8}};
    if (Info(layout.format).alphaPlane) {
        const std::size_t colour = std::size_t(RowStride(width, 16, layout.rowAlign));
        return {{0, colour, height},
                {colour * std::size_t(height), std::size_t(RowStride(width, 8, layout.rowAlign)),
                 height}};
    }
    return {{0, std::size_t(RowStride(width, layout.BitsPerPixel(), layout.rowAlign)), height}};
}

// The channels of a colour format that keep fewer than 8 bits: those that
// dithering reduces.
std::vector<ReducedChannel> NarrowChannels(const FormatInfo& info) {
    std::vector<ReducedChannel> channels;
    const std::pair<int, int> bits[] = {
        {info.bits.r, 16}, {info.bits.g, 8}, {info.bits.b, 0}, {info.bits.a, 24}};
    for (const auto& [n, shift] : bits)
        if (n > 0 && n < 8)
            channels.push_back({shift, (1 << n) - 1, shift != 24});
    return channels;
}

// Writes `pixels` converted by `layout` (a format of whole bytes) to `out`,
// leaving the `padding` bytes after them 0.
void ConvertRow(const std::uint32_t* pixels, int width, const PixelLayout& layout,
                std::uint8_t* out, std::size_t padding) {
    std::uint8_t* end = ConvertPixels(pixels, std::size_t(width), layout, out);
    std::memset(end, 0, padding);
}

class RowEncoder {
public:
    RowEncoder(const PixelRows& pixels, const EncodeRequest& request, EncodedPicture& encoded)
        : request_(request), layout_(request.layout), info_(Info(request.layout.format)),
          width_(pixels.width), encoded_(encoded) {
        const bool compose = request.background && !KeepsAlpha(layout_);
        // Indexed formats build their palette of the swapped colours; the
        // others swap the levels they have reduced to.
        const bool invertColour = request.invert && info_.kind == FormatKind::Indexed;
        prepare_ = compose || invertColour;
        compose_ = compose;
        background_ = compose ? *request.background : 0;
        invertMask_ = invertColour ? 0xFFFFFFu : 0;
        rowBuffer_.resize(std::size_t(width_));
        reduced_.resize(std::size_t(width_));
        levels_.resize(std::size_t(width_) * (layout_.pages ? 8 : 1));
        bytes_.resize(std::size_t(width_) * 4 + kConvertSlack);
        source_ = pixels;
        if (layout_.Indexed())
            SetUpPalette(pixels);
        else if (info_.kind == FormatKind::Colour) {
            const std::vector<ReducedChannel> narrow = NarrowChannels(info_);
            if (request.dither != Dither::None && !narrow.empty())
                reducer_.emplace(narrow, request.dither, request.threshold, true, width_);
        } else {
            const int bits = info_.kind == FormatKind::Grey ? info_.bits.r : info_.bits.a;
            const ReducedChannel channel{0, (1 << bits) - 1, info_.kind == FormatKind::Grey};
            reducer_.emplace(std::span(&channel, 1), bits == 8 ? Dither::None : request.dither,
                             request.threshold, false, width_);
        }
    }

    void Row(int y) {
        const std::uint32_t* row = Source(y);
        switch (info_.kind) {
        case FormatKind::Colour:
            return ColourRow(row, y);
        case FormatKind::Grey:
        case FormatKind::Alpha:
            if (info_.bitsPerPixel == 8 && !request_.invert && !layout_.pages) {
                // l8, a8: a byte per pixel, straight from the pixels
                const std::size_t padding = encoded_.planes[0].stride - std::size_t(width_);
                return ConvertRow(row, width_, layout_, PlaneRow(0, y), padding);
            }
            return ChannelRow(row, y);
        case FormatKind::Indexed:
            if (diffuser_)
                diffuser_->Reduce(row, Levels(y), y);
            else
                for (int x = 0; x < width_; ++x)
                    Levels(y)[x] = std::uint8_t(matcher_->Nearest(row[x]));
            return Emit(y);
        }
    }

private:
    void SetUpPalette(const PixelRows& pixels) {
        if (prepare_) {
            // The palette is built from the colours the rows will show.
            whole_.resize(std::size_t(pixels.PixelCount()));
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < width_; ++x)
                    whole_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] =
                        Prepare(pixels.Row(y)[x]);
            source_ = {width_, pixels.height, reinterpret_cast<const std::uint8_t*>(whole_.data()),
                       std::ptrdiff_t(width_) * 4};
            prepare_ = false;
        }
        const int count = layout_.PaletteCount();
        std::vector<std::uint32_t> palette = BuildPalette(source_, count);
        matcher_.emplace(palette);
        if (request_.dither != Dither::None) {
            const PaletteMatcher* matcher = &*matcher_;
            diffuser_.emplace(
                palette, request_.dither,
                [matcher](float r, float g, float b, float a) {
                    return matcher->NearestLinear(r, g, b, a);
                },
                [matcher](std::uint32_t p) { return matcher->Nearest(p); }, width_);
        }
        palette.resize(std::size_t(count), 0);
        PixelLayout entry;
        entry.format = layout_.paletteFormat;
        entry.byteOrder = layout_.byteOrder;
        encoded_.palette.resize(std::size_t(PaletteDataSize(layout_)) + kConvertSlack);
        ConvertPixels(palette.data(), palette.size(), entry, encoded_.palette.data());
        encoded_.palette.resize(std::size_t(PaletteDataSize(layout_)));
        encoded_.paletteCount = count;
    }

    std::uint32_t Prepare(std::uint32_t p) const {
        if (compose_)
            p = Compose(p, background_);
        return p ^ invertMask_;
    }

    const std::uint32_t* Source(int y) {
        const std::uint32_t* row = OutputRow(source_, y, layout_.flip);
        if (!prepare_)
            return row;
        for (int x = 0; x < width_; ++x)
            rowBuffer_[std::size_t(x)] = Prepare(row[x]);
        return rowBuffer_.data();
    }

    std::uint8_t* PlaneRow(int plane, int y) {
        const Plane& p = encoded_.planes[std::size_t(plane)];
        return encoded_.data.data() + p.offset + std::size_t(y) * p.stride;
    }

    void ColourRow(const std::uint32_t* row, int y) {
        if (reducer_) {
            reducer_->Reduce(row, reduced_.data(), y);
            row = reduced_.data();
        }
        if (request_.invert) {
            // Each shown value v becomes 255 - v, which is the level
            // max - n of the level n it shows.
            for (int x = 0; x < width_; ++x)
                reduced_[std::size_t(x)] = row[x] ^ 0xFFFFFFu;
            row = reduced_.data();
        }
        if (!info_.alphaPlane) {
            const std::size_t used = std::size_t(width_) * std::size_t(layout_.BytesPerPixel());
            ConvertRow(row, width_, layout_, PlaneRow(0, y), encoded_.planes[0].stride - used);
            return;
        }
        // Two planes: each row through a buffer, so that no conversion
        // reaches into the other plane.
        PixelLayout plane;
        plane.format = PixelFormat::Rgb565;
        plane.byteOrder = layout_.byteOrder;
        ConvertPixels(row, std::size_t(width_), plane, bytes_.data());
        std::memcpy(PlaneRow(0, y), bytes_.data(), std::size_t(width_) * 2);
        plane.format = PixelFormat::A8;
        ConvertPixels(row, std::size_t(width_), plane, bytes_.data());
        std::memcpy(PlaneRow(1, y), bytes_.data(), std::size_t(width_));
    }

    // Grey and alpha: the one channel in the low byte, the pixel's alpha on
    // top (which marks the transparent pixels), reduced to levels.
    void ChannelRow(const std::uint32_t* row, int y) {
        const bool grey = info_.kind == FormatKind::Grey;
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t p = row[x];
            reduced_[std::size_t(x)] = (p & 0xFF000000u) | (grey ? detail::Luma(p) : p >> 24);
        }
        reducer_->Reduce(reduced_.data(), reduced_.data(), y);
        // --invert: the level n becomes max - n, after reducing, so that a
        // panel that shows the levels swapped shows the picture.
        const std::uint32_t invert = request_.invert ? (1u << info_.bitsPerPixel) - 1 : 0;
        std::uint8_t* levels = Levels(y);
        for (int x = 0; x < width_; ++x)
            levels[x] = std::uint8_t(reduced_[std::size_t(x)] ^ invert);
        Emit(y);
    }

    std::uint8_t* Levels(int y) {
        return levels_.data() + (layout_.pages ? std::size_t(y % 8) * std::size_t(width_) : 0);
    }

    // Packs the levels of row `y` (with pages: of its band, once whole).
    void Emit(int y) {
        if (!layout_.pages) {
            PackRow(levels_.data(), width_, layout_.BitsPerPixel(), layout_.bitOrder,
                    PlaneRow(0, y));
            return;
        }
        const int rows = encoded_.height;
        if (y % 8 == 7 || y == rows - 1)
            PackBand(levels_.data(), y % 8 + 1, width_, layout_.bitOrder, PlaneRow(0, y / 8));
    }

    const EncodeRequest& request_;
    const PixelLayout& layout_;
    const FormatInfo& info_;
    int width_;
    EncodedPicture& encoded_;
    PixelRows source_;
    bool prepare_ = false;
    bool compose_ = false;
    std::uint32_t background_ = 0;
    std::uint32_t invertMask_ = 0;
    std::vector<std::uint32_t> whole_;
    std::vector<std::uint32_t> rowBuffer_;
    std::vector<std::uint32_t> reduced_;
    std::vector<std::uint8_t> levels_;
    std::vector<std::uint8_t> bytes_;
    std::optional<ChannelReducer> reducer_;
    std::optional<PaletteMatcher> matcher_;
    std::optional<PaletteDiffuser> diffuser_;
};

} // namespace

bool KeepsAlpha(const PixelLayout& layout) {
    const FormatInfo& info = Info(layout.format);
    if (info.kind == FormatKind::Indexed)
        return Info(layout.paletteFormat).bits.a > 0;
    return info.bits.a > 0;
}

std::uint32_t Compose(std::uint32_t p, std::uint32_t background) {
    const std::uint32_t a = p >> 24;
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t c = (p >> shift) & 0xFFu;
        const std::uint32_t b = (background >> shift) & 0xFFu;
        out |= ((c * a + b * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

const char* RequestProblem(const EncodeRequest& request) {
    const PixelLayout& layout = request.layout;
    if (layout.pages && layout.BitsPerPixel() != 1)
        return "pages need a 1-bit format (l1, a1, i1)";
    if (layout.rowAlign < 1 || layout.rowAlign > kMaxRowAlign)
        return "the row alignment is 1 to 256 bytes";
    if (layout.Indexed() && !PaletteFormat(layout.paletteFormat))
        return "the palette format is a 16 or 32-bit colour format, or rgb888";
    if (request.threshold < 0 || request.threshold > 255)
        return "the threshold is 0 to 255";
    return nullptr;
}

EncodedPicture Encode(const PixelRows& pixels, const EncodeRequest& request) {
    if (const char* problem = RequestProblem(request))
        throw std::invalid_argument(problem);
    EncodedPicture encoded;
    encoded.width = pixels.width;
    encoded.height = pixels.height;
    encoded.layout = request.layout;
    encoded.planes = Planes(pixels.width, pixels.height, request.layout);
    const std::size_t size =
        std::size_t(PixelDataSize(pixels.width, pixels.height, request.layout));
    if (size == 0) {
        if (request.layout.Indexed()) {
            encoded.palette.assign(std::size_t(PaletteDataSize(request.layout)), 0);
            encoded.paletteCount = request.layout.PaletteCount();
        }
        return encoded;
    }
    // Rows are written in order, so what a conversion writes past a row's
    // end is overwritten by the next row; the last row's lands in the slack.
    encoded.data.assign(size + kConvertSlack, 0);
    RowEncoder rows(pixels, request, encoded);
    for (int y = 0; y < pixels.height; ++y)
        rows.Row(y);
    encoded.data.resize(size);
    return encoded;
}

} // namespace quorvin

/*
 * Decodes the first frame of a GIF through giflib, which pulls bytes through ReadGif from a
 * GifSource that records whether the data ran out, so each failure becomes a LoadError saying
 * either that the data ends early or that it is corrupt. DecodeGif reads the logical screen size
 * and returns size only above the limits. It then walks the records to the first image descriptor,
 * taking the transparent index from a graphics control extension. The frame's rows, interlaced in
 * four passes or not, go onto a transparent canvas through a 256-entry colour table.
 */
#include "intake/Canvas.h"
#include "intake/FormatDecoders.h"

#include <gif_lib.h>

#include <array>
#include <cstring>
#include <vector>

namespace quorvin {
namespace {

// The most pixels one byte of LZW codes can give: a code of 9 bits or more
// stands for at most 4096 pixels.
constexpr std::int64_t kLargestPerByte = 4096 * 8 / 9;

struct GifSource {
    FileBytes bytes;
    std::size_t at = 0;
    bool ranOut = false;
};

// Hands giflib at most the bytes left and flags a short read: with 10 bytes left and 16 asked, it
// copies 10 and sets ranOut.
int ReadGif(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const std::size_t left = source->bytes.size() - source->at;
    std::size_t given = std::size_t(count);
    if (given > left) {
        given = left;
        source->ranOut = true;
    }
    if (given > 0)
        std::memcpy(out, source->bytes.data() + source->at, given);
    source->at += given;
    return int(given);
}

// A failure after the data ran out is reported as the data ending early, otherwise as corrupt.
[[noreturn]] void Refuse(const GifSource& source) {
    throw LoadError(
        std::string(source.ranOut ? PictureDamage::kEndsEarly : PictureDamage::kCorrupt));
}

} // namespace

bool IsGif(FileBytes file) {
    return file.size() >= 6 && (std::memcmp(file.data(), "GIF87a", 6) == 0 ||
                                std::memcmp(file.data(), "GIF89a", 6) == 0);
}

Picture DecodeGif(FileBytes file, const DecodeLimits& limits) {
    GifSource source{file};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadGif, &error);
    if (!gif)
        Refuse(source);
    struct Release {
        GifFileType* gif;
        ~Release() { DGifCloseFile(gif, nullptr); }
    } release{gif};

    const int width = gif->SWidth, height = gif->SHeight;
    if (width < 1 || height < 1)
        Refuse(source);
    if (!Decodable(width, height, limits))
        return SizeOnly(width, height);

    // The records up to the first picture: its transparent colour, if any.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            Refuse(source);
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        if (type == TERMINATE_RECORD_TYPE)
            Refuse(source);
        if (type != EXTENSION_RECORD_TYPE)
            continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            Refuse(source);
        // block[0] is the sub-block's length; bit 0 of block[1] says whether block[4] is a
        // transparent index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            transparent = (block[1] & 1) ? block[4] : -1;
        // The remaining sub-blocks are drained so that the reader stands at the next record.
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                Refuse(source);
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        Refuse(source);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || frame.Width < 1 || frame.Height < 1)
        Refuse(source);
    // Each byte left yields at most 3640 pixels, so 100 bytes bound a picture to 364000 pixels. A
    // 4000 x 4000 screen then leaves over kLargestFill unfilled and is refused.
    CheckFillable(std::int64_t(width) * height,
                  std::int64_t(file.size() - source.at) * kLargestPerByte);

    // Entries past the palette stay opaque black, and a byte index can never leave the 256
    // entries.
    std::array<std::uint32_t, 256> colours{};
    colours.fill(kOpaqueBlack);
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        const GifColorType& c = map->Colors[i];
        colours[std::size_t(i)] = std::uint32_t(i == transparent ? 0 : 0xFF) << 24 |
                                  std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
    }

    // Outside the first frame the screen is transparent.
    Canvas canvas(width, height);
    std::fill(canvas.Begin(), canvas.Begin() + canvas.Count(), 0u);
    std::vector<GifPixelType> line(std::size_t(frame.Width));
    // Pass 0 gives rows 0, 8, 16 and so on, pass 1 rows 4, 12, pass 2 rows 2, 6, and pass 3 the
    // odd rows, in the order giflib yields lines.
    constexpr std::array<int, 4> kStart{0, 4, 2, 1}, kStep{8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    bool cut = false;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kStart[std::size_t(pass)] : 0;
        const int step = frame.Interlace ? kStep[std::size_t(pass)] : 1;
        for (int row = start; row < frame.Height; row += step) {
            const int y = frame.Top + row;
            // After the first failed line no more are read, and the frame's remaining pixels
            // become opaque black.
            if (!cut && DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
                cut = true;
                canvas.damage.Note(source.ranOut ? PictureDamage::kEndsEarly
                                                 : PictureDamage::kCorrupt);
            }
            // A row below the screen is still read, so later lines stay in step, but it is not
            // stored.
            if (y >= height)
                continue;
            std::uint32_t* out = canvas.Row(y);
            for (int x = 0; x < frame.Width && frame.Left + x < width; ++x) {
                if (cut) {
                    out[frame.Left + x] = kOpaqueBlack;
                    continue;
                }
                const GifPixelType index = line[std::size_t(x)];
                if (index >= map->ColorCount)
                    canvas.damage.Note(PictureDamage::kPastPalette);
                out[frame.Left + x] = colours[index];
            }
        }
    }
    return std::move(canvas).Finish();
}

} // namespace quorvin

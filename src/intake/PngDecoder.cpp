#include "intake/Canvas.h"
#include "intake/FormatDecoders.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvin {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// No chunk that is kept may take more than this, nor all of them together.
constexpr png_alloc_size_t kLargestChunk = 1 << 20;
// The most that deflate makes of one byte.
constexpr std::int64_t kLargestInflation = 1032;

// libpng reads from the bytes in memory; running out is an error of its own.
struct PngSource {
    FileBytes bytes;
    std::size_t at = 0;
    bool ranOut = false;
};

void ReadPng(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->bytes.size() - source->at) {
        source->ranOut = true;
        png_error(png, "end of data");
    }
    std::memcpy(out, source->bytes.data() + source->at, count);
    source->at += count;
}

[[noreturn]] void PngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarned(png_structp, png_const_charp) {}

// The steps below run under libpng's error jump: they hold no object with a
// destructor, and report failure by their result.

struct Header {
    png_uint_32 width = 0, height = 0;
    int bitsPerPixel = 0; // as stored
    bool interlaced = false;
};

bool ReadHeader(png_structp png, png_infop info, Header* header) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, png_uint_32(kLargestHeaderSide), png_uint_32(kLargestHeaderSide));
    png_set_chunk_malloc_max(png, kLargestChunk);
    png_set_chunk_cache_max(png, 16);
    // Text, profiles and every other ancillary chunk are skipped unread:
    // none of them changes the pixels that are converted, except tRNS.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    static constexpr png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0pCAL\0sCAL\0"
                                           "hIST\0sBIT\0pHYs\0oFFs\0cHRM\0gAMA\0sRGB\0bKGD";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->bitsPerPixel = png_get_channels(png, info) * png_get_bit_depth(png, info);
    header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    return true;
}

// Reads the rows into `pixels` as 0xAARRGGBB words (bytes B, G, R, A), and
// the file's end; `*rows` counts the rows of the last pass that were read whole.
bool ReadRows(png_structp png, png_infop info, std::uint32_t* pixels, const Header& h,
              png_uint_32* rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(h.width) * 4)
        return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h.height; ++y) {
            png_read_row(png, reinterpret_cast<png_bytep>(pixels + std::size_t(y) * h.width),
                         nullptr);
            if (pass == passes - 1)
                *rows = y + 1;
        }
    png_read_end(png, nullptr); // checks the data's CRC and Adler-32
    return true;
}

} // namespace

bool IsPng(FileBytes file) {
    return file.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), file.begin());
}

Picture DecodePng(FileBytes file, const DecodeLimits& limits) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    if (!png)
        throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_read_struct(png, info, nullptr); }
    } release{&png, &info};
    if (!info)
        throw std::bad_alloc();

    PngSource source{file};
    png_set_read_fn(png, &source, ReadPng);
    Header h;
    if (!ReadHeader(png, info, &h) || h.width == 0 || h.height == 0)
        throw LoadError(
            std::string(source.ranOut ? PictureDamage::kEndsEarly : PictureDamage::kCorrupt));
    const int width = int(h.width), height = int(h.height);
    if (!Decodable(width, height, limits))
        return SizeOnly(width, height);
    const std::int64_t claimed = std::int64_t(width) * height;
    const std::int64_t left = std::int64_t(file.size() - source.at);
    CheckFillable(claimed, left * kLargestInflation * 8 / std::max(h.bitsPerPixel, 1));

    Canvas canvas(width, height);
    if (h.interlaced) // the passes leave the rows unfinished until the last
        std::fill(canvas.Begin(), canvas.Begin() + canvas.Count(), kOpaqueBlack);
    png_uint_32 rows = 0;
    if (!ReadRows(png, info, canvas.Begin(), h, &rows)) {
        const std::string_view reason =
            source.ranOut ? PictureDamage::kEndsEarly : PictureDamage::kCorrupt;
        if (h.interlaced)
            canvas.damage.Note(reason);
        else
            canvas.FillFrom(int(rows), reason);
    }
    return std::move(canvas).Finish();
}

} // namespace quorvin

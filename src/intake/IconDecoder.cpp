#include "intake/IconDecoder.h"

#include "intake/PictureDamage.h"
#include "intake/SizeCheck.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvin {
namespace {

constexpr std::size_t kDirectory = 6;
constexpr std::size_t kEntry = 16;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Ancillary chunks (text, profiles) are not needed: none may take more.
constexpr png_alloc_size_t kLargestChunk = 1 << 20;

std::uint32_t Le(FileBytes b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + std::size_t(i)];
    return v;
}

// libpng reads from the icon's bytes; running out is an error of its own.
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

// The two steps below run under libpng's error jump: they hold no object
// with a destructor, and report failure by their result.

// Reads the PNG's header; its size into `width` and `height`.
bool ReadPngHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, png_uint_32(kLargestHeaderSide), png_uint_32(kLargestHeaderSide));
    png_set_chunk_malloc_max(png, kLargestChunk);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    return true;
}

// Reads every row into `pixels` as 0xAARRGGBB words (bytes B, G, R, A);
// the rows it reaches before an error keep what it read.
bool ReadPngRows(png_structp png, png_infop info, std::uint32_t* pixels, png_uint_32 width,
                 png_uint_32 height) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(width) * 4)
        return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(pixels + std::size_t(y) * width),
                         nullptr);
    return true;
}

std::optional<Picture> DecodePng(FileBytes bytes) {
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

    PngSource source{bytes};
    png_set_read_fn(png, &source, ReadPng);
    png_uint_32 width = 0, height = 0;
    if (!ReadPngHeader(png, info, &width, &height) || width == 0 || height == 0)
        return std::nullopt;
    Picture picture{int(width), int(height), nullptr, {}};
    if (width > png_uint_32(kLargestSide) || height > png_uint_32(kLargestSide))
        return picture;

    const std::size_t count = std::size_t(width) * height;
    std::shared_ptr<std::uint32_t[]> pixels(new std::uint32_t[count]);
    // What a damaged file does not give stays opaque black.
    std::fill(pixels.get(), pixels.get() + count, 0xFF000000u);
    if (!ReadPngRows(png, info, pixels.get(), width, height))
        picture.damage = source.ranOut ? PictureDamage::kEndsEarly : PictureDamage::kCorrupt;
    picture.pixels = std::move(pixels);
    return picture;
}

} // namespace

std::optional<Picture> DecodeIcon(FileBytes file) {
    if (file.size() < kDirectory + kEntry)
        return std::nullopt;
    const std::uint32_t reserved = Le(file, 0, 2), type = Le(file, 2, 2), count = Le(file, 4, 2);
    if (reserved != 0 || (type != 1 && type != 2) || count == 0)
        return std::nullopt;
    // The first entry's picture: where it starts (its stated length is not
    // needed; each format knows its own end).
    const std::uint64_t at = Le(file, kDirectory + 12, 4);
    if (at >= file.size())
        return std::nullopt;
    const FileBytes rest = file.subspan(std::size_t(at));
    if (rest.size() >= kPngSignature.size() &&
        std::equal(kPngSignature.begin(), kPngSignature.end(), rest.begin()))
        return DecodePng(rest);
    return DecodeIconBitmap(file, at);
}

} // namespace quorvin

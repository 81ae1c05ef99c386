/*
 * WritePng unpacks 0xAARRGGBB words into rows of R, G, B, A bytes, then lets libpng encode them,
 * and the Write callback hands each piece libpng produces to the sink. Errors never unwind through
 * libpng: Fail stores libpng's message and long-jumps back to the setjmp in WriteImage, while a
 * sink exception is stored in Context and only rethrown after the libpng structures are destroyed.
 */
#include "export/PngWriter.h"

#include <png.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvin {
namespace {

struct Context {
    const ByteSink* sink;
    std::string error;
    std::exception_ptr thrown; // what the sink threw, passed on once libpng is left
};

void Write(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<Context*>(png_get_io_ptr(png));
    try {
        (*context->sink)({reinterpret_cast<const char*>(data), length});
    } catch (...) {
        // The exception is parked here and becomes a libpng error, so it does not propagate
        // through libpng's frames.
        context->thrown = std::current_exception();
        png_error(png, "the sink failed");
    }
}

void Flush(png_structp) {}

[[noreturn]] void Fail(png_structp png, png_const_charp message) {
    auto* context = static_cast<Context*>(png_get_error_ptr(png));
    context->error = message;
    png_longjmp(png, 1);
}

void Warn(png_structp, png_const_charp) {}

// libpng's part: false when it jumped out with an error. No object here
// needs its destructor run.
bool WriteImage(png_structp png, png_infop info, Context* context, png_bytepp rows, int width,
                int height) {
    // Nonzero when Fail jumps back here, whether from a libpng error or from a sink failure.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, context, Write, Flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

void WritePng(std::span<const std::uint32_t> pixels, int width, int height, const ByteSink& sink) {
    Context context{&sink, {}, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, Fail, Warn);
    if (!png)
        throw std::runtime_error("cannot start libpng");
    png_infop info = png_create_info_struct(png);
    // Rows of R, G, B, A bytes, made before libpng may jump out.
    std::vector<png_byte> bytes(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t p = pixels[i];
        // For 0x80FF2010 the four bytes are FF, 20, 10 and 80.
        bytes[4 * i] = png_byte(p >> 16);
        bytes[4 * i + 1] = png_byte(p >> 8);
        bytes[4 * i + 2] = png_byte(p);
        bytes[4 * i + 3] = png_byte(p >> 24);
    }
    // A negative height gives no rows.
    std::vector<png_bytep> rows(std::size_t(height > 0 ? height : 0));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = bytes.data() + y * std::size_t(width) * 4;
    // A null info skips libpng entirely, so written is false with an empty error, reported as
    // "libpng failed".
    const bool written = info && WriteImage(png, info, &context, rows.data(), width, height);
    png_destroy_write_struct(&png, &info);
    // The sink's own exception wins over the generic libpng failure it caused.
    if (context.thrown)
        std::rethrow_exception(context.thrown);
    if (!written)
        throw std::runtime_error("PNG: " +
                                 (context.error.empty() ? "libpng failed" : context.error));
}

} // namespace quorvin

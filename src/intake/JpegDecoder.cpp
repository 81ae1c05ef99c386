#include "intake/Canvas.h"
#include "intake/FormatDecoders.h"

#include <cstdio> // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace quorvin {
namespace {

// The memory libjpeg may take for its own buffers (the coefficients of a
// progressive picture): what the file could need, not what its header claims.
constexpr long kBaseMemory = 16L << 20;
constexpr long kMemoryPerByte = 256;
// A progressive file of more scans than this is refused (each scan is a pass
// over the whole picture).
constexpr int kLargestScans = 1000;

struct Decoder {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    bool endedEarly = false;
};

Decoder& Of(j_common_ptr common) {
    return *reinterpret_cast<Decoder*>(reinterpret_cast<char*>(common) - offsetof(Decoder, info));
}

[[noreturn]] void Failed(j_common_ptr common) {
    std::longjmp(Of(common).jump, 1);
}

void Said(j_common_ptr common, int level) {
    const int code = common->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        Of(common).endedEarly = true;
}

void Progressed(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kLargestScans)
        Failed(common);
}

// The steps below run under the error jump: they hold no object with a
// destructor, and report failure by their result.

bool ReadHeader(Decoder* d, FileBytes file) {
    if (setjmp(d->jump))
        return false;
    jpeg_mem_src(&d->info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&d->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d->info, TRUE);
    const bool cmyk = d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK;
    d->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    return true;
}

bool Start(Decoder* d) {
    if (setjmp(d->jump))
        return false;
    jpeg_start_decompress(&d->info);
    return d->info.output_components == 4;
}

// Reads rows into `pixels` (4 bytes each, as libjpeg gives them) until the
// end or the end of the data; `*rows` counts them.
bool ReadRows(Decoder* d, std::uint32_t* pixels, int width, int* rows) {
    if (setjmp(d->jump))
        return false;
    while (d->info.output_scanline < d->info.output_height && !d->endedEarly) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + std::size_t(*rows) * std::size_t(width));
        if (jpeg_read_scanlines(&d->info, &row, 1) != 1)
            return false;
        ++*rows;
    }
    return true;
}

// The EXIF orientation (1 to 8) of the APP1 markers, or 1.
int Orientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 ||
            std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const FileBytes tiff(m->data + 6, m->data_length - 6);
        ByteReader in(tiff);
        const std::uint32_t order = in.U16le();
        if (order != 0x4949 && order != 0x4D4D)
            continue;
        const bool big = order == 0x4D4D;
        const auto u16 = [&] { return big ? in.U16be() : in.U16le(); };
        const auto u32 = [&] { return big ? in.U32be() : in.U32le(); };
        u16(); // 42
        in.Seek(u32());
        const std::uint32_t count = u16();
        for (std::uint32_t i = 0; i < count && !in.RanOut(); ++i) {
            const std::uint32_t tag = u16(), type = u16();
            u32(); // count
            const std::uint32_t value = u16();
            u16();
            if (tag == 0x0112 && type == 3 && value >= 1 && value <= 8 && !in.RanOut())
                return int(value);
        }
    }
    return 1;
}

// Where the pixel (x, y) of a w x h picture goes when the picture is turned
// upright for `orientation`.
struct Turn {
    int orientation, w, h;
    bool Swaps() const { return orientation >= 5; }
    std::size_t To(int x, int y) const {
        const int ow = Swaps() ? h : w;
        int dx = x, dy = y;
        switch (orientation) {
        case 2:
            dx = w - 1 - x;
            break;
        case 3:
            dx = w - 1 - x;
            dy = h - 1 - y;
            break;
        case 4:
            dy = h - 1 - y;
            break;
        case 5:
            dx = y;
            dy = x;
            break;
        case 6:
            dx = h - 1 - y;
            dy = x;
            break;
        case 7:
            dx = h - 1 - y;
            dy = w - 1 - x;
            break;
        case 8:
            dx = y;
            dy = w - 1 - x;
            break;
        default:
            break;
        }
        return std::size_t(dy) * std::size_t(ow) + std::size_t(dx);
    }
};

std::uint32_t Ink(unsigned paper, unsigned k) {
    return (paper * k + 127) / 255;
}

} // namespace

bool IsJpeg(FileBytes file) {
    return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

Picture DecodeJpeg(FileBytes file, const DecodeLimits& limits) {
    Decoder d;
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = Failed;
    d.errors.emit_message = Said;
    jpeg_create_decompress(&d.info);
    struct Release {
        jpeg_decompress_struct* info;
        ~Release() { jpeg_destroy_decompress(info); }
    } release{&d.info};
    d.progress.progress_monitor = Progressed;
    d.info.progress = &d.progress;
    d.info.mem->max_memory_to_use = kBaseMemory + kMemoryPerByte * long(file.size());

    if (!ReadHeader(&d, file))
        throw LoadError(
            std::string(d.endedEarly ? PictureDamage::kEndsEarly : PictureDamage::kCorrupt));
    const int width = int(d.info.image_width), height = int(d.info.image_height);
    const Turn turn{Orientation(d.info), width, height};
    if (!Decodable(width, height, limits) || width < 1 || height < 1)
        return turn.Swaps() ? SizeOnly(height, width) : SizeOnly(width, height);
    if (!Start(&d))
        throw LoadError(
            std::string(d.endedEarly ? PictureDamage::kEndsEarly : PictureDamage::kCorrupt));

    Canvas canvas(width, height);
    int rows = 0;
    const bool whole = ReadRows(&d, canvas.Begin(), width, &rows);
    const std::string_view reason =
        d.endedEarly || whole ? PictureDamage::kEndsEarly : PictureDamage::kCorrupt;
    if (d.endedEarly && rows == height)
        canvas.damage.Note(reason); // a progressive picture with scans missing
    canvas.FillFrom(rows, reason);
    if (d.info.out_color_space == JCS_CMYK) {
        // Adobe's files store the inks inverted: what they hold is the paper.
        const unsigned flip = d.info.saw_Adobe_marker ? 0 : 255;
        auto* bytes = reinterpret_cast<std::uint8_t*>(canvas.Begin());
        std::uint32_t* out = canvas.Begin();
        for (std::size_t i = 0; i < std::size_t(rows) * std::size_t(width); ++i) {
            const std::uint8_t* p = bytes + 4 * i;
            const unsigned k = p[3] ^ flip;
            out[i] = kOpaqueBlack | Ink(p[0] ^ flip, k) << 16 | Ink(p[1] ^ flip, k) << 8 |
                     Ink(p[2] ^ flip, k);
        }
    }
    if (turn.orientation == 1)
        return std::move(canvas).Finish();
    Canvas upright(turn.Swaps() ? height : width, turn.Swaps() ? width : height);
    upright.damage.Note(canvas.damage.Reason());
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = canvas.Row(y);
        for (int x = 0; x < width; ++x)
            upright.Begin()[turn.To(x, y)] = row[x];
    }
    return std::move(upright).Finish();
}

} // namespace quorvin

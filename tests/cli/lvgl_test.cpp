// LVGL images as quorvin-cli writes them (-s lvgl, -s lvgl8): every format
// x --row-align x --premultiply, on pictures with alpha and odd widths,
// compiled as C99 and C++20 against stand-ins for lvgl.h that this test
// writes from LVGL's documented layout (cli/fake_lvgl, never LVGL's files):
// one translation unit holds the descriptors, another reaches them through
// the headers (-H), so C++'s linkage is tried too. The compiled program
// prints every header field and the data; the test decodes the data by its
// own reading of LVGL's formats back to the picture within each format's
// precision, and checks the binary image's 12 bytes and data likewise.
// Compressed data goes through an RLE decoder written here and through
// liblz4's decompressor, to exactly the uncompressed bytes.

#include "support/BmpBytes.h"
#include "support/PlainFixtures.h"

#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using plain::Args;
using plain::operator+;

// ---- what the test knows of LVGL, from its documentation ----

// One Quorvin format as LVGL 9 and LVGL 8 read it.
struct LvFormat {
    const char* name; // -F
    bool big;         // --byte-order=big
    unsigned cf9;     // lv_color_format_t; 0: LVGL 9 has none
    int minor9;       // the first 9.x that has it
    unsigned cf8;     // lv_img_cf_t; 0: LVGL 8 has none
    // Takes reads 0 as 16, so these entries are built only against LV_COLOR_DEPTH 16.
    int depth8;       // LVGL 8: the LV_COLOR_DEPTH the bytes need (0: any)
    int swap8;        // and LV_COLOR_16_SWAP
    int bpp;          // bits per pixel in the first plane
    // Whether LVGL 9 cases with --premultiply are added for this entry; entries with false run
    // only unpremultiplied.
    bool premultipliable;
};

// One row per -F value and byte order. cf8 is a position in LVGL 8's lv_img_cf_t: 4 is TRUE_COLOR,
// 5 TRUE_COLOR_ALPHA and 20 RGB565A8, whose bytes depend on LV_COLOR_DEPTH and LV_COLOR_16_SWAP.
// Big-endian rgb565 is LVGL 9.3's RGB565_SWAPPED (0x1B). Big-endian argb8565 and rgb565a8 have no
// LVGL 9 format, so they run only for LVGL 8 with LV_COLOR_16_SWAP 1.
constexpr LvFormat kLv[] = {
    {"l8", false, 0x06, 0, 0, 0, 0, 8, false},
    {"i1", false, 0x07, 0, 7, 0, 0, 1, true},
    {"i2", false, 0x08, 0, 8, 0, 0, 2, true},
    {"i4", false, 0x09, 0, 9, 0, 0, 4, true},
    {"i8", false, 0x0A, 0, 10, 0, 0, 8, true},
    {"a1", false, 0x0B, 0, 11, 0, 0, 1, false},
    {"a2", false, 0x0C, 0, 12, 0, 0, 2, false},
    {"a4", false, 0x0D, 0, 13, 0, 0, 4, false},
    {"a8", false, 0x0E, 0, 14, 0, 0, 8, false},
    {"bgr888", false, 0x0F, 0, 0, 0, 0, 24, false},
    {"bgra8888", false, 0x10, 0, 5, 32, 0, 32, true},
    {"bgrx8888", false, 0x11, 0, 4, 32, 0, 32, false},
    {"rgb565", false, 0x12, 0, 4, 16, 0, 16, false},
    {"rgb565", true, 0x1B, 3, 4, 16, 1, 16, false},
    {"argb8565", false, 0x13, 1, 5, 16, 0, 24, true},
    {"argb8565", true, 0, 0, 5, 16, 1, 24, false},
    {"rgb565a8", false, 0x14, 0, 20, 16, 0, 16, true},
    {"rgb565a8", true, 0, 0, 20, 16, 1, 16, false},
    {"argb4444", false, 0x17, 3, 0, 0, 0, 16, false},
};

// The two-letter names are the grey, indexed and alpha formats, and each yields its first letter:
// "i4" gives 'i', while "rgb565" gives 'c'.
char Kind(const LvFormat& f) {
    const std::string name = f.name;
    return name.size() == 2 ? name[0] : 'c'; // 'l', 'i', 'a' or colour
}

// Bytes RLE repeats or copies as a unit: the pixel's bytes, 2 for RGB565A8.
int RleBlock(const LvFormat& f) {
    // Otherwise it is the pixel's bits rounded up to bytes: a2 and i4 give 1, bgr888 gives 3 and
    // bgra8888 gives 4.
    return std::string(f.name) == "rgb565a8" ? 2 : (f.bpp + 7) / 8;
}

// LVGL's RLE: a control byte with its top bit set copies the next (n & 0x7F)
// blocks; else it repeats the next block n times. The last block may run
// past the data's size.
std::vector<std::uint8_t> UnRle(const std::vector<std::uint8_t>& in, int block, std::size_t size) {
    // Builds the output block by block. A control byte that asks for more input than remains makes
    // the whole result empty, and callers read empty as a failure.
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    const std::size_t b = std::size_t(block);
    while (i < in.size()) {
        const unsigned control = in[i++];
        const std::size_t n = control & 0x7Fu;
        // For example, 0x83 copies the next 3 blocks as they are. 0x05 writes the next block 5
        // times while consuming it once.
        if (control & 0x80u) {
            if (i + n * b > in.size())
                return {};
            out.insert(out.end(), in.begin() + std::ptrdiff_t(i),
                       in.begin() + std::ptrdiff_t(i + n * b));
            i += n * b;
        } else {
            if (i + b > in.size())
                return {};
            for (std::size_t k = 0; k < n; ++k)
                out.insert(out.end(), in.begin() + std::ptrdiff_t(i),
                           in.begin() + std::ptrdiff_t(i + b));
            i += b;
        }
    }
    // The output may overshoot the expected size by less than one block, the cut-short last block.
    // With size 91 and 2-byte blocks, 92 bytes pass and are trimmed to 91, while 90 or 93 fail.
    if (out.size() < size || out.size() - size >= b)
        return {};
    out.resize(size);
    return out;
}

// Reads little-endian, so the bytes 0C 00 00 00 give 12. There is no bounds check, so the caller
// must hold four bytes from at.
unsigned Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return unsigned(d[at]) | unsigned(d[at + 1]) << 8 | unsigned(d[at + 2]) << 16 |
           unsigned(d[at + 3]) << 24;
}

// The data behind LVGL's 12-byte compression header (method, compressed
// size, decompressed size), decompressed; empty when anything disagrees.
std::vector<std::uint8_t> Decompress(const std::vector<std::uint8_t>& payload, int block) {
    // The header must be complete, and its compressed size must be exactly the number of bytes
    // that follow it.
    if (payload.size() < 12 || Le32(payload, 4) != payload.size() - 12)
        return {};
    const std::vector<std::uint8_t> stream(payload.begin() + 12, payload.end());
    const std::size_t size = Le32(payload, 8);
    // The method is the low four bits of the first word: 1 for RLE, 2 for LZ4. Any other value
    // fails.
    switch (Le32(payload, 0) & 0xFu) {
    case 1:
        return UnRle(stream, block, size);
    case 2: {
        std::vector<std::uint8_t> out(size);
        const int n =
            LZ4_decompress_safe(reinterpret_cast<const char*>(stream.data()),
                                reinterpret_cast<char*>(out.data()), int(stream.size()), int(size));
        // LZ4_decompress_safe returns the number of bytes written, or a negative value on bad
        // input. Only exactly the promised size counts as success.
        return n == int(size) ? out : std::vector<std::uint8_t>{};
    }
    default:
        return {};
    }
}

// ---- pictures ----

struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px; // 0xAARRGGBB, rows from the top
};

// Random colours and alpha, with the alphas 0, 255, 128 and 127 among them.
Picture Translucent(int w, int h, std::uint32_t seed) {
    // After the first six pixels, each pixel takes two draws, one for alpha and one for the
    // colour. The seed makes each picture repeatable.
    std::mt19937 random(seed);
    Picture pic{w, h, {}};
    // The first six pixels take these alphas in order, so even the smallest picture has clear,
    // opaque and borderline values.
    constexpr std::uint32_t kEdges[] = {0, 255, 128, 127, 1, 254};
    for (int i = 0; i < w * h; ++i) {
        const std::uint32_t alpha = i < 6 ? kEdges[i] : std::uint32_t(random() & 255u);
        pic.px.push_back(alpha << 24 | (std::uint32_t(random()) & 0xFFFFFFu));
    }
    return pic;
}

// At most `colours` distinct colours (alpha included), so that an indexed
// format holds them exactly.
Picture FewColours(int w, int h, int colours, std::uint32_t seed) {
    // The first palette colour is opaque and the second half-transparent. Each pixel then takes
    // entry (3x + 5y) % colours, so pixel (1, 0) takes entry 3 % colours. Not every entry need
    // appear.
    std::mt19937 random(seed);
    std::vector<std::uint32_t> set;
    for (int i = 0; i < colours; ++i) {
        const std::uint32_t alpha = i == 0 ? 255 : i == 1 ? 128 : std::uint32_t(random() & 255u);
        set.push_back(alpha << 24 | (std::uint32_t(random()) & 0xFFFFFFu));
    }
    Picture pic{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pic.px.push_back(set[std::size_t((x * 3 + y * 5) % colours)]);
    return pic;
}

// A 32-bit BMP whose masks include alpha.
std::string Bmp(const Picture& pic) {
    return bmpbytes::AlphaBmpFile(pic.px, pic.w);
}

// Keeps alpha and rounds each colour channel from c * a / 255. For example, 200 at alpha 128 gives
// 100.39, so 100, and alpha 0 clears the colour.
std::uint32_t Premultiply(std::uint32_t p) {
    const double a = double(p >> 24);
    std::uint32_t out = p & 0xFF000000u;
    for (const int shift : {16, 8, 0}) {
        const double c = double((p >> shift) & 255u);
        out |= std::uint32_t(std::lround(c * a / 255.0)) << shift;
    }
    return out;
}

// ---- reading LVGL's data back ----

// A decoded pixel: 8-bit channels and how many bits each had (0: none).
struct Pixel {
    // Alpha defaults to 255, so formats without alpha read as opaque.
    double a = 255, r = 0, g = 0, b = 0;
};
struct Precision {
    // The bits of each channel, as PrecisionOf gives them; 0 makes Near skip that channel.
    int a = 0, r = 0, g = 0, b = 0;
};

// Scales an n-bit value to the range 0 to 255. A 5-bit 31 gives 255, a 5-bit 16 about 131.6, and a
// 4-bit 8 exactly 136.
double Expand(unsigned v, int bits) {
    return double(v) * 255.0 / double((1u << bits) - 1);
}

Precision PrecisionOf(const LvFormat& f) {
    const std::string n = f.name;
    if (n == "rgb565")
        return {0, 5, 6, 5};
    if (n == "argb8565" || n == "rgb565a8")
        return {8, 5, 6, 5};
    if (n == "argb4444")
        return {4, 4, 4, 4};
    if (n == "bgra8888")
        return {8, 8, 8, 8};
    if (n == "bgr888" || n == "bgrx8888")
        return {0, 8, 8, 8};
    if (Kind(f) == 'a')
        return {f.bpp, 0, 0, 0};
    // Indexed formats are exact: the palette holds 8-bit B, G, R, A, and FewColours never uses
    // more colours than the palette has entries.
    if (Kind(f) == 'i')
        return {8, 8, 8, 8};
    return {0, 8, 8, 8}; // l8: the luma, compared as such
}

// Pixel (x, y) of data that LVGL reads as format `f` with `stride` bytes a
// row (the alpha plane of RGB565A8 at `alphaStride`).
Pixel Read(const LvFormat& f, const std::vector<std::uint8_t>& d, int w, int h, std::size_t stride,
           std::size_t alphaStride, int x, int y) {
    const std::string n = f.name;
    // Indexed data begins with the palette at 4 bytes an entry, 64 bytes for i4 and 1024 for i8.
    // Rows start after it.
    const std::size_t palette = Kind(f) == 'i' ? std::size_t(4) << f.bpp : 0;
    const std::uint8_t* row = d.data() + palette + std::size_t(y) * stride;
    Pixel p;
    // Sub-byte pixels and every one-byte grey, indexed or alpha format share this packed path.
    if (f.bpp < 8 || Kind(f) == 'i' || Kind(f) == 'a' || Kind(f) == 'l') {
        const int bit = x * f.bpp;
        const unsigned v =
            (row[bit / 8] >> (8 - f.bpp - bit % 8)) & ((1u << f.bpp) - 1); // first pixel highest
        if (Kind(f) == 'i') {
            // The index selects a 4-byte palette entry at the start of the data, stored as B, G,
            // R, A.
            const std::uint8_t* e = d.data() + 4 * v; // B, G, R, A
            return {double(e[3]), double(e[2]), double(e[1]), double(e[0])};
        }
        // Alpha formats carry only coverage, expanded to 8 bits. An l8 byte is a luma, so all
        // three colour channels take it.
        if (Kind(f) == 'a')
            p.a = Expand(v, f.bpp);
        else
            p.r = p.g = p.b = double(v);
        return p;
    }
    const auto word = [&](const std::uint8_t* at) {
        // Big-endian words have their high byte first; the other formats are little-endian.
        return f.big ? unsigned(at[0]) << 8 | at[1] : unsigned(at[1]) << 8 | at[0];
    };
    const auto rgb565 = [&](unsigned v) {
        p.r = Expand(v >> 11, 5);
        p.g = Expand((v >> 5) & 63, 6);
        p.b = Expand(v & 31, 5);
    };
    if (n == "bgr888" || n == "bgra8888" || n == "bgrx8888") {
        const std::uint8_t* at = row + x * (f.bpp / 8);
        // bgr888 has 3 bytes, B, G, R, and the 32-bit formats add a fourth byte that is read as
        // alpha. For bgrx8888 that byte has 0 bits in PrecisionOf, so Compare ignores it.
        p = {f.bpp == 32 ? double(at[3]) : 255.0, double(at[2]), double(at[1]), double(at[0])};
    } else if (n == "rgb565") {
        rgb565(word(row + 2 * x));
    } else if (n == "argb8565") {
        // Three bytes a pixel: the RGB565 word, then the alpha byte.
        rgb565(word(row + 3 * x));
        p.a = row[3 * x + 2];
    } else if (n == "rgb565a8") {
        rgb565(word(row + 2 * x));
        // The alpha plane follows the h colour rows, with one byte a pixel and alphaStride bytes a
        // row.
        p.a = d[stride * std::size_t(h) + std::size_t(y) * alphaStride + std::size_t(x)];
    } else if (n == "argb4444") {
        const unsigned v = word(row + 2 * x);
        p = {Expand(v >> 12, 4), Expand((v >> 8) & 15, 4), Expand((v >> 4) & 15, 4),
             Expand(v & 15, 4)};
    }
    (void)w;
    return p;
}

// Within half a step of the channel's precision, plus one for the rounding.
bool Near(double decoded, std::uint32_t expected, int bits) {
    if (bits == 0)
        return true;
    // Eight-bit channels must be exact. The tolerance is 255 / 62 + 1 ≈ 5.1 for 5 bits, about 3.0
    // for 6 bits, 9.5 for 4 bits and 128.5 for 1 bit.
    const double tolerance = bits == 8 ? 0.0 : 255.0 / (2.0 * ((1 << bits) - 1)) + 1.0;
    return std::abs(decoded - double(expected)) <= tolerance + 1e-9;
}

// An empty string when `data` holds `pic` as LVGL reads `f`, else what differs.
std::string Compare(const LvFormat& f, const Picture& pic, bool premultiplied,
                    const std::vector<std::uint8_t>& data, std::size_t stride,
                    std::size_t alphaStride) {
    const Precision bits = PrecisionOf(f);
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            // With --premultiply, the expected colour is premultiplied with the same rounding
            // before the comparison.
            std::uint32_t want = pic.px[std::size_t(y * pic.w + x)];
            if (premultiplied)
                want = Premultiply(want);
            const Pixel got = Read(f, data, pic.w, pic.h, stride, alphaStride, x, y);
            const std::uint32_t a = want >> 24, r = (want >> 16) & 255, g = (want >> 8) & 255,
                                b = want & 255;
            bool ok = Near(got.a, a, bits.a);
            // The grey format ignores alpha and must hold exactly the rounded luma of weights 77,
            // 150, 29 over 256. Indexed pixels with alpha 0 skip the colour check. Every other
            // format compares each colour channel within its precision.
            if (Kind(f) == 'l')
                ok = std::abs(got.r - double((77 * r + 150 * g + 29 * b + 128) / 256)) <= 0.0;
            else if (!(Kind(f) == 'i' && a == 0)) // an invisible pixel's colour is free
                ok = ok && Near(got.r, r, bits.r) && Near(got.g, g, bits.g) &&
                     Near(got.b, b, bits.b);
            // Stops at the first wrong pixel and describes it, with the expected value in hex.
            if (!ok) {
                std::ostringstream text;
                text << "pixel " << x << "," << y << ": want " << std::hex << want << ", got a "
                     << got.a << " r " << got.r << " g " << got.g << " b " << got.b;
                return text.str();
            }
        }
    return {};
}

// ---- the cases and the programs that read them ----

struct Case {
    std::string name;
    const LvFormat* format;
    const Picture* pic;
    std::string picture; // its BMP file
    // Whether the case is for LVGL 8 (--style=lvgl8) rather than LVGL 9.
    bool v8 = false;
    // The byte multiple each row is padded to; LVGL 8 cases keep 1.
    int rowAlign = 1;
    bool premultiply = false;
    std::string compress; // "", "rle" or "lz4"
};

// Rounds the row's bits up to bytes, then up to rowAlign. Thirteen i2 pixels are 26 bits, so 4
// bytes, or 64 bytes at align 64. Thirteen bgr888 pixels are 39 bytes, so 40 at align 4.
std::size_t Stride(const Case& c) {
    const std::size_t bytes = (std::size_t(c.pic->w) * std::size_t(c.format->bpp) + 7) / 8;
    const std::size_t align = std::size_t(c.rowAlign);
    return (bytes + align - 1) / align * align;
}

std::size_t DataSize(const Case& c) {
    const LvFormat& f = *c.format;
    const std::size_t stride = Stride(c);
    std::size_t size = stride * std::size_t(c.pic->h);
    // RGB565A8 adds an alpha plane: rows of w bytes for LVGL 8 and of half the colour stride for
    // LVGL 9. With w 13 and align 4 the colour stride is 28, so the size is 28 * 7 + 14 * 7 = 294
    // bytes.
    if (std::string(f.name) == "rgb565a8")
        size += (c.v8 ? std::size_t(c.pic->w) : stride / 2) * std::size_t(c.pic->h);
    // Indexed formats add the palette, 4 << bpp bytes.
    if (Kind(f) == 'i')
        size += std::size_t(4) << f.bpp;
    return size;
}

Args CliArgs(const Case& c) {
    // Every case gets a header (-H) and its own name, which names the descriptor and its files.
    Args args{"-q",
              "-n",
              c.name,
              "-H",
              std::string("--style=") + (c.v8 ? "lvgl8" : "lvgl"),
              std::string("--format=") + c.format->name};
    if (c.format->big)
        args.push_back("--byte-order=big");
    if (c.rowAlign != 1)
        args.push_back("--row-align=" + std::to_string(c.rowAlign));
    if (c.premultiply)
        args.push_back("--premultiply");
    if (!c.compress.empty())
        args.push_back("--compress=" + c.compress);
    // Only LVGL 9 cases ask for the binary image, which is read later under the case's name with
    // .bin.
    if (!c.v8)
        args.push_back("--bin");
    args.push_back(c.picture);
    return args;
}

// The program that prints each descriptor: one line of header fields, one
// of the data in hex. It reaches the descriptors through the headers only.
std::string MainUnit(const std::vector<const Case*>& cases, bool v8) {
    // Emits C that includes each case's header and prints, per case, one line of header fields and
    // one line of hex bytes. The lines follow the order of `cases`, and the parser relies on that
    // order.
    std::string text = "#include <stdio.h>\n#include <stdint.h>\n";
    for (const Case* c : cases)
        text += "#include \"" + c->name + ".h\"\n";
    const std::string type = v8 ? "lv_img_dsc_t" : "lv_image_dsc_t";
    text += "static void data(const " + type +
            "* d) {\n"
            "    uint32_t i;\n"
            "    for (i = 0; i < d->data_size; ++i)\n"
            "        printf(\"%02x\", (unsigned)d->data[i]);\n"
            "    printf(\"\\n\");\n}\nint main(void) {\n";
    for (const Case* c : cases) {
        const std::string& n = c->name;
        if (v8) {
            // LVGL 8 line: name, cf, always_zero, reserved, w, h and data_size.
            text += "    printf(\"" + n + " %u %u %u %u %u %u\\n\", (unsigned)" + n +
                    ".header.cf, (unsigned)" + n + ".header.always_zero, (unsigned)" + n +
                    ".header.reserved, (unsigned)" + n + ".header.w, (unsigned)" + n +
                    ".header.h, (unsigned)" + n + ".data_size);\n";
        } else {
            // LVGL 9 line: nine fields, the last being the data pointer modulo 4. It must be 0
            // when the alignment attribute takes effect.
            text += "    printf(\"" + n + " %u %u %u %u %u %u %u %u %u\\n\", (unsigned)" + n +
                    ".header.magic, (unsigned)" + n + ".header.cf, (unsigned)" + n +
                    ".header.flags, (unsigned)" + n + ".header.w, (unsigned)" + n +
                    ".header.h, (unsigned)" + n + ".header.stride, (unsigned)" + n +
                    ".header.reserved_2, (unsigned)" + n + ".data_size, (unsigned)((uintptr_t)" +
                    n + ".data % 4)";
            text += ");\n";
            // The reserved pointers exist only from 9.1 and 9.3, so they are tested under the same
            // version checks. A set pointer prints an extra line, which breaks the
            // two-lines-per-case reading and fails the test.
            text += "#if LVGL_VERSION_MINOR >= 1\n    if (" + n +
                    ".reserved) printf(\"reserved set\\n\");\n#endif\n"
                    "#if LVGL_VERSION_MINOR >= 3\n    if (" +
                    n + ".reserved_2) printf(\"reserved_2 set\\n\");\n#endif\n";
        }
        text += "    data(&" + n + ");\n";
    }
    text += "    return 0;\n}\n";
    return text;
}

std::string DataUnit(const std::vector<const Case*>& cases) {
    // A unit that only includes every generated .c file. The descriptors are thus defined apart
    // from main and are reached through the headers' declarations at link time.
    std::string text;
    for (const Case* c : cases)
        text += "#include \"" + c->name + ".c\"\n";
    return text;
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    // Reads two hex digits a byte; a trailing odd digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// One compiler run over a group of cases.
struct Build {
    const char* program;
    const char* language; // -x
    const char* standard;
    std::vector<const char*> defines; // -D..., also the version and lv_conf.h settings
    const char* include;              // under cli/fake_lvgl
    bool v8;
    int minor;         // LVGL 9: the minor version it stands in for
    int depth8, swap8; // LVGL 8: the cases whose bytes need these
};

class LvglTest : public plain::SandboxTest {
protected:
    std::string Fake(const char* sub) const {
        // The headers live in cli/fake_lvgl beside the tests' data folder, and sub picks a folder
        // within it.
        return std::string(QUORVIN_SOURCE_TESTS_DATA) + "/../cli/fake_lvgl" + sub;
    }

    // Runs the named compiler in folder; a compiler that is not installed is reported as a test
    // failure.
    fixtures::Spawned Compile(const Build& b, const Args& extra, const std::string& folder) {
        const std::string program = plain::FindExecutable(b.program);
        EXPECT_FALSE(program.empty()) << b.program << " is not installed";
        // -x sets the language whatever the extension, so g++ and clang++ compile the .c files as
        // C++. Warnings are errors. The sandbox with the generated headers comes before the lvgl
        // folder on the include path.
        Args args{"-x",      b.language, b.standard, "-Wall", "-Wextra",      "-pedantic-errors",
                  "-Werror", "-I",       Dir(),      "-I",    Fake(b.include)};
        for (const char* define : b.defines)
            args.push_back(std::string("-D") + define);
        return plain::RunProcess(program, args + extra, folder);
    }
};

// LVGL 9 builds take every format that exists by their minor version. LVGL 8 builds take the
// formats whose bytes match their depth and swap. For example, argb4444 (9.3) is left out of the
// 9.0 and 9.1 builds, and big-endian rgb565 goes only to the build with LV_COLOR_16_SWAP 1.
bool Takes(const Build& b, const Case& c) {
    if (b.v8 != c.v8)
        return false;
    if (!b.v8)
        return c.format->minor9 <= b.minor;
    const int depth = c.format->depth8 ? c.format->depth8 : 16;
    return depth == b.depth8 && c.format->swap8 == b.swap8;
}

TEST_F(LvglTest, EveryFormatRowAlignAndPremultiplyCompilesAndDecodesBackToThePicture) {
    // The width 13 is odd, so sub-byte rows end mid-byte and the padding is exercised.
    const Picture translucent = Translucent(13, 7, 3);
    std::map<int, Picture> few; // by bits per index
    // The colour count is capped at 40: i1 gets 2 colours, i2 4, i4 16 and i8 40.
    for (const int bits : {1, 2, 4, 8})
        few.emplace(bits, FewColours(13, 7, std::min(1 << bits, 40), std::uint32_t(bits)));
    plain::WriteBytes(Path("translucent.bmp"), Bmp(translucent));
    for (const auto& [bits, pic] : few)
        plain::WriteBytes(Path("few" + std::to_string(bits) + ".bmp"), Bmp(pic));

    std::vector<Case> cases;
    const auto add = [&](const LvFormat& f, bool v8, int rowAlign, bool premultiply,
                         std::string compress) {
        // Built by append: gcc 12's -Wrestrict misfires on short concatenations.
        std::string name("t");
        name.append(std::to_string(cases.size()));
        // Cases use the translucent picture by default; indexed formats get the few-colour picture
        // of their bit depth instead.
        Case c{name, &f,       &translucent, "translucent.bmp",
               v8,   rowAlign, premultiply,  std::move(compress)};
        if (Kind(f) == 'i') {
            c.pic = &few.at(f.bpp);
            c.picture = std::string("few").append(std::to_string(f.bpp)).append(".bmp");
        }
        cases.push_back(c);
    };
    // Each LVGL 9 format runs at alignments 1, 4 and 64, with and without premultiplication where
    // allowed. i4 thus yields six cases, plus one for LVGL 8, which is always at alignment 1 and
    // unpremultiplied.
    for (const LvFormat& f : kLv) {
        if (f.cf9)
            for (const int align : {1, 4, 64})
                for (const bool premultiply : {false, true})
                    if (!premultiply || f.premultipliable)
                        add(f, false, align, premultiply, "");
        if (f.cf8)
            add(f, true, 1, false, "");
    }
    // Compressed: RLE over blocks of 1 to 4 bytes, the last one cut short
    // (RGB565A8's alpha plane of odd size), LZ4 with and without alpha.
    for (const auto& [name, compress, premultiply] :
         {std::tuple{"bgr888", "rle", false}, std::tuple{"bgra8888", "lz4", true},
          std::tuple{"rgb565a8", "rle", true}, std::tuple{"i4", "lz4", false},
          std::tuple{"a2", "rle", false}, std::tuple{"rgb565", "rle", false}})
        for (const LvFormat& f : kLv)
            if (std::string(f.name) == name && !f.big)
                add(f, false, 1, premultiply, compress);

    for (const Case& c : cases) {
        // All the files are written before any compiler runs; a failed conversion stops the test
        // here.
        const fixtures::Spawned run = plain::RunCli(CliArgs(c), Dir());
        ASSERT_EQ(run.status, 0) << c.name << " " << c.format->name << ": " << run.err;
    }

    // The include entry picks the folder added with -I. An empty entry adds fake_lvgl itself,
    // while "/lvgl" and "/lvgl8" add the folders holding each lvgl.h. Minor 0 gets the oldest 9.x
    // descriptor and minor 3 the newest. The LVGL 8 builds cover depth 16 with and without swap,
    // and depth 32.
    const Build builds[] = {
        {"gcc", "c", "-std=c99", {"FAKE_LVGL_MINOR=0"}, "", false, 0, 0, 0},
        {"g++", "c++", "-std=c++20", {"FAKE_LVGL_MINOR=0"}, "", false, 0, 0, 0},
        {"gcc", "c", "-std=c99", {}, "", false, 3, 0, 0},
        {"g++", "c++", "-std=c++20", {}, "", false, 3, 0, 0},
        {"clang++", "c++", "-std=c++20", {}, "", false, 3, 0, 0},
        {"clang",
         "c",
         "-std=c99",
         {"FAKE_LVGL_MINOR=1", "LV_LVGL_H_INCLUDE_SIMPLE"},
         "/lvgl",
         false,
         1,
         0,
         0},
        {"gcc", "c", "-std=c99", {"LV_LVGL_H_INCLUDE_SYSTEM"}, "/lvgl8", true, 0, 16, 0},
        {"g++", "c++", "-std=c++20", {"LV_LVGL_H_INCLUDE_SYSTEM"}, "/lvgl8", true, 0, 16, 0},
        {"g++",
         "c++",
         "-std=c++20",
         {"LV_LVGL_H_INCLUDE_SYSTEM", "LV_COLOR_16_SWAP=1"},
         "/lvgl8",
         true,
         0,
         16,
         1},
        {"gcc",
         "c",
         "-std=c99",
         {"LV_LVGL_H_INCLUDE_SYSTEM", "LV_COLOR_DEPTH=32"},
         "/lvgl8",
         true,
         0,
         32,
         0},
    };
    // Every LVGL 9 case reaches at least the three 9.3 builds (gcc, g++ and clang++). An LVGL 8
    // case goes only to the one or two builds that match its bytes.
    std::map<std::string, int> checked; // case name -> builds that printed it
    for (std::size_t i = 0; i < std::size(builds); ++i) {
        const Build& b = builds[i];
        std::vector<const Case*> group;
        for (const Case& c : cases)
            if (Takes(b, c))
                group.push_back(&c);
        // A build that matches no cases compiles nothing.
        if (group.empty())
            continue;
        const std::string folder = Path("build" + std::to_string(i));
        SCOPED_TRACE(folder + ": " + b.program + " " + b.standard);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(std::filesystem::is_directory(folder));
        plain::WriteBytes(folder + "/main.c", MainUnit(group, b.v8));
        plain::WriteBytes(folder + "/data.c", DataUnit(group));
        // The two units are compiled apart and then linked. A mismatch between a header's
        // declaration and its definition, or between C and C++ linkage, therefore fails the link.
        for (const std::string unit : {"main", "data"}) {
            const fixtures::Spawned run =
                Compile(b, {"-c", folder + "/" + unit + ".c", "-o", unit + ".o"}, folder);
            ASSERT_EQ(run.status, 0) << unit << ": " << run.err.substr(0, 3000);
        }
        const fixtures::Spawned link =
            plain::RunProcess(b.program, {"main.o", "data.o", "-o", "print"}, folder);
        ASSERT_EQ(link.status, 0) << link.err;
        const fixtures::Spawned print = plain::RunProcess(folder + "/print", {}, folder);
        ASSERT_EQ(print.status, 0);

        std::istringstream lines(print.out);
        // The output is read in group order, two lines a case, as MainUnit wrote it.
        for (const Case* c : group) {
            const LvFormat& f = *c->format;
            std::string fieldsLine, hex;
            ASSERT_TRUE(std::getline(lines, fieldsLine) && std::getline(lines, hex)) << c->name;
            std::istringstream fields(fieldsLine);
            std::string name;
            fields >> name;
            ASSERT_EQ(name, c->name) << fieldsLine << hex;
            const std::string what = c->name + " " + f.name + (f.big ? " big" : "") + " align " +
                                     std::to_string(c->rowAlign) +
                                     (c->premultiply ? " premultiplied " : " ") + c->compress;
            SCOPED_TRACE(what);
            std::vector<std::uint8_t> data = FromHex(hex);
            std::size_t stride = Stride(*c);
            // LVGL 9's alpha-plane rows are half the colour stride; for LVGL 8 this is replaced
            // with w below.
            std::size_t alphaStride = stride / 2;
            if (c->v8) {
                unsigned cf, zero, reserved, w, h, size;
                fields >> cf >> zero >> reserved >> w >> h >> size;
                EXPECT_EQ(cf, f.cf8);
                EXPECT_EQ(zero, 0u);
                EXPECT_EQ(reserved, 0u);
                EXPECT_EQ(w, unsigned(c->pic->w));
                EXPECT_EQ(h, unsigned(c->pic->h));
                EXPECT_EQ(size, DataSize(*c));
                alphaStride = std::size_t(c->pic->w);
            } else {
                unsigned magic, cf, flags, w, h, headerStride, reserved, size, misaligned;
                fields >> magic >> cf >> flags >> w >> h >> headerStride >> reserved >> size >>
                    misaligned;
                EXPECT_EQ(magic, 0x19u);
                EXPECT_EQ(cf, f.cf9);
                // LVGL's flags: 0x1 means premultiplied and 0x8 means compressed.
                EXPECT_EQ(flags, (c->premultiply ? 0x1u : 0u) | (c->compress.empty() ? 0u : 0x8u));
                EXPECT_EQ(w, unsigned(c->pic->w));
                EXPECT_EQ(h, unsigned(c->pic->h));
                // The header's stride includes the row padding.
                EXPECT_EQ(headerStride, stride);
                EXPECT_EQ(reserved, 0u);
                EXPECT_EQ(size, data.size());
                EXPECT_EQ(misaligned, 0u) << "LV_ATTRIBUTE_MEM_ALIGN is not applied";
                // The binary image: the same header in 12 bytes, then the same data.
                const std::string bin = plain::ReadBytes(Path(c->name + ".bin"));
                ASSERT_GE(bin.size(), 12u);
                // The 12 bytes are the magic, cf, and the flags' low and high bytes, the high one
                // 0 for these flags. Then come w, h and stride as 16-bit little-endian values, and
                // two zero bytes for reserved_2.
                const std::vector<std::uint8_t> expected{0x19,
                                                         std::uint8_t(f.cf9),
                                                         std::uint8_t(flags),
                                                         0,
                                                         std::uint8_t(w),
                                                         std::uint8_t(w >> 8),
                                                         std::uint8_t(h),
                                                         std::uint8_t(h >> 8),
                                                         std::uint8_t(stride),
                                                         std::uint8_t(stride >> 8),
                                                         0,
                                                         0};
                EXPECT_EQ(std::vector<std::uint8_t>(bin.begin(), bin.begin() + 12), expected);
                EXPECT_EQ(std::vector<std::uint8_t>(bin.begin() + 12, bin.end()), data);
                if (!c->compress.empty()) {
                    EXPECT_EQ(Le32(data, 0) & 0xFu, c->compress == "rle" ? 1u : 2u);
                    // From here on, data holds the uncompressed bytes and is checked against the
                    // size and the picture like any other case.
                    data = Decompress(data, RleBlock(f));
                    ASSERT_FALSE(data.empty()) << "does not decompress";
                }
            }
            EXPECT_EQ(data.size(), DataSize(*c));
            // Read indexes without bounds checks, so the pixels are compared only when the size is
            // right.
            if (data.size() == DataSize(*c)) {
                EXPECT_EQ(Compare(f, *c->pic, c->premultiply, data, stride, alphaStride), "");
            }
            ++checked[c->name];
        }
    }
    // The lower bound catches a case that Takes leaves out of builds it should reach.
    for (const Case& c : cases)
        EXPECT_GE(checked[c.name], c.v8 ? 1 : 3) << c.name << " was compiled too rarely";
}

// The checks the generated file makes of LVGL's version and lv_conf.h: a
// descriptor that this LVGL cannot read stops the build with a message that
// says what to change.
TEST_F(LvglTest, WhatThisLvglCannotReadStopsTheBuildWithTheSettingToChange) {
    const Picture pic = Translucent(9, 5, 7);
    plain::WriteBytes(Path("p.bmp"), Bmp(pic));
    struct Refusal {
        Args args;
        Build build;
        const char* message;
    };
    // Each case writes a file and compiles it with -fsyntax-only against an LVGL setting that
    // cannot read it, and the compiler must fail with a message naming the setting. The last case,
    // with no message, must compile cleanly.
    const Refusal refusals[] = {
        {{"-F", "argb4444"},
         {"gcc", "c", "-std=c99", {"FAKE_LVGL_MINOR=2"}, "", false, 2, 0, 0},
         "LVGL 9.3 or later reads LV_COLOR_FORMAT_ARGB4444"},
        {{"--compress=rle"},
         {"gcc", "c", "-std=c99", {"LV_USE_RLE=0"}, "", false, 3, 0, 0},
         "set LV_USE_RLE 1 in lv_conf.h"},
        {{"--compress=lz4"},
         {"gcc", "c", "-std=c99", {"LV_BIN_DECODER_RAM_LOAD=0"}, "", false, 3, 0, 0},
         "set LV_BIN_DECODER_RAM_LOAD 1 in lv_conf.h"},
        {{"-s", "lvgl8", "-F", "rgb565"},
         {"gcc",
          "c",
          "-std=c99",
          {"LV_COLOR_DEPTH=32", "LV_LVGL_H_INCLUDE_SIMPLE"},
          "/lvgl8",
          true,
          0,
          32,
          0},
         "need LV_COLOR_DEPTH 16 and LV_COLOR_16_SWAP 0 in lv_conf.h"},
        {{},
         {"gcc", "c", "-std=c99", {"LV_LVGL_H_INCLUDE_SIMPLE"}, "/lvgl8", true, 0, 16, 0},
         "written for LVGL 9 (quorvin-cli --style=lvgl8 writes for LVGL 8)"},
        // Big-endian LVGL declares the header's fields the other way round,
        // and C++ takes designated initialisers only in declaration order.
        {{"-F", "bgra8888", "--premultiply"},
         {"g++", "c++", "-std=c++20", {"LV_BIG_ENDIAN_SYSTEM=1"}, "", false, 3, 0, 0},
         nullptr},
    };
    int i = 0;
    for (const Refusal& r : refusals) {
        // Built by append: gcc 12's -Wrestrict misfires on short concatenations.
        std::string name("r");
        name.append(std::to_string(i++));
        // Every case starts with -s lvgl; the case's own options come after it.
        const Args args = Args{"-q", "-s", "lvgl", "-n", name} + r.args + Args{"p.bmp"};
        ASSERT_EQ(plain::RunCli(args, Dir()).status, 0) << plain::Join(args);
        // The checks act at compile time, so no object or link is needed.
        const fixtures::Spawned run = Compile(r.build, {"-fsyntax-only", Path(name + ".c")}, Dir());
        if (r.message) {
            EXPECT_NE(run.status, 0) << plain::Join(args);
            EXPECT_TRUE(plain::Contains(run.err, r.message)) << run.err;
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
        }
    }
}

// RLE and LZ4 give back exactly the uncompressed data, for random, flat and
// striped pictures, and a flat picture shrinks to at most 2 % of its data.
TEST_F(LvglTest, CompressedDataDecompressesToExactlyTheUncompressedData) {
    // Three kinds of picture: a single colour over 65536 pixels, columns striped every 4 pixels,
    // and random pixels with alpha. These give long runs, short runs and almost no runs.
    Picture flat{256, 256, std::vector<std::uint32_t>(256 * 256, 0xC0336699u)};
    Picture striped{61, 47, {}};
    for (int y = 0; y < striped.h; ++y)
        for (int x = 0; x < striped.w; ++x)
            striped.px.push_back((x / 4) % 2 ? 0xFF102030u : 0x80F0E0D0u);
    const Picture random = Translucent(61, 47, 11);
    const std::pair<const char*, const Picture*> pictures[] = {
        {"flat", &flat}, {"striped", &striped}, {"random", &random}};
    for (const auto& [name, pic] : pictures)
        plain::WriteBytes(Path(std::string(name) + ".bmp"), Bmp(*pic));

    for (const LvFormat& f : kLv) {
        // Compression is LVGL 9's, and it is tried only on its little-endian entries.
        if (!f.cf9 || f.big)
            continue;
        for (const auto& [name, pic] : pictures) {
            const std::string stem = std::string(name) + "-" + f.name;
            const Args common{"-q", "-s", "lvgl", "-F", f.name, std::string(name) + ".bmp"};
            ASSERT_EQ(
                plain::RunCli(Args{"-o", stem + ".c", "--bin=" + stem + ".bin"} + common, Dir())
                    .status,
                0);
            const std::string whole = plain::ReadBytes(Path(stem + ".bin"));
            ASSERT_GE(whole.size(), 12u);
            // The reference is the uncompressed data after the binary image's 12-byte header.
            const std::vector<std::uint8_t> raw(whole.begin() + 12, whole.end());
            for (const char* method : {"rle", "lz4"}) {
                SCOPED_TRACE(stem + " " + method);
                const std::string packed = stem + "-" + method;
                ASSERT_EQ(plain::RunCli(Args{"-o", packed + ".c", "--bin=" + packed + ".bin",
                                             std::string("--compress=") + method} +
                                            common,
                                        Dir())
                              .status,
                          0);
                const std::string bin = plain::ReadBytes(Path(packed + ".bin"));
                ASSERT_GE(bin.size(), 24u);
                // Byte 2 is the low byte of the flags.
                EXPECT_EQ(std::uint8_t(bin[2]) & 0x8u, 0x8u) << "no COMPRESSED flag";
                const std::vector<std::uint8_t> payload(bin.begin() + 12, bin.end());
                EXPECT_EQ(Decompress(payload, RleBlock(f)), raw);
                if (std::string(name) == "flat") {
                    // For example, a flat rgb565 picture has 256 * 256 * 2 = 131072 bytes of data,
                    // so its payload, compression header included, may hold at most 2621 bytes.
                    EXPECT_LE(double(payload.size()), 0.02 * double(raw.size()))
                        << payload.size() << " of " << raw.size();
                }
            }
        }
    }
}

// Usage errors: what LVGL cannot read is refused before anything is
// written, naming the nearest format or setting it can read.
TEST_F(LvglTest, WhatLvglCannotReadIsAUsageErrorThatNamesWhatItCan) {
    // Every refusal must exit with status 2 and its message, before any file is written.
    plain::WriteBytes(Path("p.bmp"), Bmp(Translucent(9, 5, 1)));
    struct Refusal {
        Args args;
        const char* message;
    };
    const Refusal refusals[] = {
        {{"-s", "lvgl", "-F", "l4"},
         "LVGL 9 has no format like l4; the nearest it reads is --format=i4 "
         "(LV_COLOR_FORMAT_I4)"},
        {{"-s", "lvgl8", "-F", "l8"},
         "the nearest it reads is --format=i8 (LV_IMG_CF_INDEXED_8BIT)"},
        {{"-s", "lvgl", "-F", "a2", "--bit-order=lsb"},
         "LVGL 9 reads the first pixel of a byte in its highest bits: leave out --bit-order=lsb"},
        {{"-s", "lvgl", "-F", "a1", "--pages"}, "reads rows, not pages: leave out --pages"},
        {{"-s", "lvgl", "-F", "i4", "--palette=rgb565"}, "which is bgra8888: leave out --palette"},
        {{"-s", "lvgl8", "-F", "i4", "--row-align=4"},
         "LVGL 8 reads rows without padding: leave out --row-align"},
        {{"-s", "lvgl", "-F", "rgb888"},
         "LVGL 9 has no format like rgb888; the nearest it reads is --format=bgr888 "
         "(LV_COLOR_FORMAT_RGB888)"},
        {{"-s", "lvgl", "-F", "argb8888"}, "the nearest it reads is --format=bgra8888"},
        {{"-s", "lvgl", "-F", "rgb555"}, "the nearest it reads is --format=rgb565"},
        {{"-s", "lvgl8", "-F", "argb4444"}, "LVGL 8 has no format like argb4444"},
        {{"-s", "lvgl8", "-F", "bgr888"}, "the nearest it reads is --format=bgrx8888"},
        {{"-s", "lvgl", "-F", "argb4444", "--byte-order=big"},
         "LVGL 9 reads argb4444 only little-endian: leave out --byte-order=big"},
        {{"-s", "lvgl", "--premultiply"}, "--premultiply needs a format with colour and alpha"},
        {{"-s", "lvgl8", "-F", "bgra8888", "--premultiply"}, "LVGL 8 has no premultiplied images"},
        {{"-s", "lvgl8", "--compress=rle"}, "LVGL 8 reads no compressed images"},
        {{"-s", "lvgl8", "--bin"}, "option '--bin' writes LVGL 9's image file"},
        {{"--premultiply"}, "option '--premultiply' needs --style=lvgl"},
        {{"--compress=lz4"}, "option '--compress' needs --style=lvgl"},
        {{"--bin"}, "option '--bin' needs --style=lvgl"},
        {{"-s", "lvgl", "--compress=zip"}, "invalid compression 'zip'; it is rle, lz4 or none"},
        {{"-s", "lvgl", "--flip"}, "LVGL 9 reads rows from the top: leave out --flip"},
        {{"-s", "lvgl", "--static"}, "option '--static' does not go with style 'lvgl'"},
        {{"-s", "lvgl8", "--align=4"}, "option '--align' does not go with style 'lvgl8'"},
        {{"-s", "lvgl", "--bin=", "-o", "x.c"}, "option '--bin' needs a file name"},
    };
    for (const Refusal& r : refusals) {
        const fixtures::Spawned run = plain::RunCli(r.args + Args{"p.bmp"}, Dir());
        EXPECT_EQ(run.status, 2) << plain::Join(r.args);
        EXPECT_TRUE(plain::Contains(run.err, r.message)) << plain::Join(r.args) << ": " << run.err;
    }
    Args files;
    // Only the picture written above may remain; any output of a refused run would show up here.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(Dir()))
        if (entry.is_regular_file())
            files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, Args{"p.bmp"}) << "something was written";
}

// -s lvgl writes rgb565 unless told otherwise, whatever the picture's shape.
TEST_F(LvglTest, TheDefaultFormatIsRgb565AndAnyShapeIsTaken) {
    plain::WriteBytes(Path("p.bmp"), Bmp(Translucent(3, 11, 2)));
    const fixtures::Spawned run = plain::RunCli({"-s", "lvgl", "--bin", "p.bmp"}, Dir());
    ASSERT_EQ(run.status, 0) << run.err;
    // -q is not given, yet nothing at all may be written to standard error.
    EXPECT_EQ(run.err, "") << "no warning about the shape";
    const std::string bin = plain::ReadBytes(Path("p.bin"));
    // Default rgb565: 3 pixels of 2 bytes make unpadded rows of 6 bytes, over 11 rows.
    ASSERT_EQ(bin.size(), std::size_t(12 + 6 * 11));
    std::string head;
    // Turns the 12 header bytes into lowercase hex, two digits a byte.
    for (const char byte : bin.substr(0, 12)) {
        constexpr char kDigits[] = "0123456789abcdef";
        head += kDigits[std::uint8_t(byte) >> 4];
        head += kDigits[std::uint8_t(byte) & 0xF];
    }
    // The fields are 19 magic, 12 RGB565, 0000 flags, 0300 width 3, 0b00 height 11, 0600 stride 6
    // and 0000 reserved.
    EXPECT_EQ(head, "1912000003000b0006000000");
    EXPECT_TRUE(plain::Contains(plain::ReadBytes(Path("p.c")), ".cf = LV_COLOR_FORMAT_RGB565,"));
}

// The documentation's examples: each quorvin-cli command of docs/lvgl.md
// run, and each C function compiled with the files it made, as C99 and
// C++20, against the stand-in lvgl.h of its version.
TEST_F(LvglTest, TheDocumentationsExamplesConvertAndCompile) {
    const std::string doc =
        plain::ReadBytes(std::string(QUORVIN_SOURCE_TESTS_DATA) + "/../../docs/lvgl.md");
    ASSERT_FALSE(doc.empty());
    std::istringstream lines(doc);
    std::string line, block, fence;
    std::vector<std::pair<std::string, std::string>> blocks; // language, text
    while (std::getline(lines, line)) {
        // An opening fence needs a language after the backticks. A bare fence outside a block is
        // ignored, and inside one it closes the block.
        if (fence.empty() && line.starts_with("```") && line.size() > 3) {
            fence = line.substr(3);
            block.clear();
        } else if (!fence.empty() && line == "```") {
            blocks.emplace_back(fence, block);
            fence.clear();
        } else if (!fence.empty()) {
            block += line + "\n";
        }
    }
    int commands = 0, functions = 0;
    for (const auto& [language, text] : blocks) {
        if (language == "sh") {
            // Text from the first '#' is a shell comment. The command's last word is the picture,
            // written beforehand with 12 colours so that indexed formats can hold it.
            std::istringstream words(text.substr(0, text.find('#')));
            std::string word;
            Args args;
            words >> word;
            ASSERT_EQ(word, "quorvin-cli") << text;
            while (words >> word)
                args.push_back(word);
            ASSERT_FALSE(args.empty()) << text;
            const std::string picture = args.back();
            plain::WriteBytes(Path(picture), Bmp(FewColours(13, 7, 12, 5)));
            const fixtures::Spawned run = plain::RunCli(args, Dir());
            ASSERT_EQ(run.status, 0) << text << run.err;
            ++commands;
        } else if (language == "c" && text.find("void ") != std::string::npos) {
            // C blocks holding a function are compiled, and one that names lv_img_ is for LVGL 8.
            const bool v8 = text.find("lv_img_") != std::string::npos;
            plain::WriteBytes(Path("example.c"), text);
            // Compiles syntax only, as C99 and C++20, against the matching lvgl.h. The files made
            // by earlier sh blocks must already be in the sandbox, so each function must follow
            // its command in the document.
            for (const Build& b : {Build{"gcc",
                                         "c",
                                         "-std=c99",
                                         {"LV_LVGL_H_INCLUDE_SIMPLE"},
                                         v8 ? "/lvgl8" : "/lvgl",
                                         v8,
                                         3,
                                         16,
                                         0},
                                   Build{"g++",
                                         "c++",
                                         "-std=c++20",
                                         {"LV_LVGL_H_INCLUDE_SIMPLE"},
                                         v8 ? "/lvgl8" : "/lvgl",
                                         v8,
                                         3,
                                         16,
                                         0}}) {
                const fixtures::Spawned run =
                    Compile(b, {"-fsyntax-only", Path("example.c")}, Dir());
                EXPECT_EQ(run.status, 0) << text << run.err;
            }
            ++functions;
        }
    }
    // The document must hold exactly two commands and two functions, so a dropped or mistagged
    // block fails here.
    EXPECT_EQ(commands, 2);
    EXPECT_EQ(functions, 2);
}

// The binary image is an output like the others: never over the picture or
// another output of the command, never over an existing file without
// --force, once on standard output, whole or not at all.
TEST_F(LvglTest, TheBinaryImageKeepsThePromisesOfEveryOutput) {
    plain::WriteBytes(Path("p.bmp"), Bmp(Translucent(9, 5, 4)));
    struct Refusal {
        Args args;
        int status;
        const char* message;
    };
    // Problems with files exit with 1 and usage errors with 2.
    const Refusal refusals[] = {
        {{"--bin=p.bmp"}, 1, "p.bmp: the picture itself; not converted"},
        {{"-o", "x.c", "--bin=./x.c"},
         1,
         "./x.c: the same file for the C text and the binary image"},
        {{"--bin=none/x.bin"}, 1, "none/x.bin: No such file or directory"},
        {{"-o", "-", "--bin=-"},
         2,
         "only one of '--output', '--tex', '--header' and '--bin' can write to standard output"},
        {{"--bin=x.bin", "q.bmp"}, 2, "option '--bin=FILE' takes a single picture"},
    };
    for (const Refusal& r : refusals) {
        const fixtures::Spawned run =
            plain::RunCli(Args{"-s", "lvgl"} + r.args + Args{"p.bmp"}, Dir());
        EXPECT_EQ(run.status, r.status) << plain::Join(r.args);
        EXPECT_TRUE(plain::Contains(run.err, r.message)) << run.err;
    }
    // The refused --bin=p.bmp must leave the picture's bytes as they were.
    EXPECT_EQ(plain::ReadBytes(Path("p.bmp")), Bmp(Translucent(9, 5, 4)));

    // An existing file stays as it is without --force, and is replaced with it.
    plain::WriteBytes(Path("p.bin"), "old");
    fixtures::Spawned run = plain::RunCli({"-s", "lvgl", "-o", "a.c", "--bin", "p.bmp"}, Dir());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(plain::Contains(run.err, "p.bin: File exists; --force replaces it")) << run.err;
    EXPECT_EQ(plain::ReadBytes(Path("p.bin")), "old");
    run = plain::RunCli({"-s", "lvgl", "-f", "-o", "a.c", "--bin", "p.bmp"}, Dir());
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string file = plain::ReadBytes(Path("p.bin"));
    // 12 header bytes, then default rgb565: 9 pixels of 2 bytes over 5 rows.
    EXPECT_EQ(file.size(), std::size_t(12 + 9 * 2 * 5));

    // On standard output, the same bytes.
    run = plain::RunCli({"-s", "lvgl", "-f", "-o", "a.c", "--bin=-", "p.bmp"}, Dir());
    // -f is needed because a.c remains from the previous run. The bytes on standard output must
    // equal the file written before.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, file);
}

} // namespace

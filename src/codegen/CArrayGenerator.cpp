#include "codegen/CArrayGenerator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

namespace quorvin {
namespace {

static_assert(std::endian::native == std::endian::little, "the hex table is stored little-endian");

// For each component value, "0xH," or "0xHH," (`lineEnd`: followed by CR LF)
// in the low bytes and the length of that text in the top byte: one load and
// one 8-byte store per component. The spare bytes land where the next
// component or line goes.
constexpr std::array<std::uint64_t, 256> HexTable(bool lineEnd) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::uint64_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        char text[8] = {'0', 'x'};
        unsigned len = 2;
        if (v >= 16)
            text[len++] = digits[v >> 4];
        text[len++] = digits[v & 15];
        text[len++] = ',';
        if (lineEnd) {
            text[len++] = '\r';
            text[len++] = '\n';
        }
        std::uint64_t word = 0;
        for (unsigned i = 0; i < len; ++i)
            word |= std::uint64_t(std::uint8_t(text[i])) << (8 * i);
        table[v] = word | (std::uint64_t(len) << 56);
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> kHex = HexTable(false);
constexpr std::array<std::uint64_t, 256> kHexLineEnd = HexTable(true);

// A pixel line is at most 17 characters, and its stores reach at most two
// characters past them; the text always goes on for two more ("};").
constexpr std::int64_t kMaxPixelLine = 17;

inline char* PutWord(char* out, std::uint64_t word) {
    std::memcpy(out, &word, 8);
    return out + (word >> 56);
}

// One "0xR,0xG,0xB," CR LF line per pixel.
char* WritePixelLines(char* out, const std::uint32_t* px, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint32_t p = px[i];
        out = PutWord(out, kHex[(p >> 16) & 0xFFu]);
        out = PutWord(out, kHex[(p >> 8) & 0xFFu]);
        out = PutWord(out, kHexLineEnd[p & 0xFFu]);
    }
    return out;
}

char* Put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* PutDecimal(char* out, int value) {
    return std::to_chars(out, out + 16, value).ptr;
}

int Digits(int value) {
    char tmp[16];
    return int(std::to_chars(tmp, tmp + sizeof tmp, value).ptr - tmp);
}

constexpr std::string_view kStars =
    "***********************************************************"; // 59
static_assert(kStars.size() == 59);

std::int64_t HeaderLength(int width, int height, std::string_view name, std::string_view credit) {
    return BannerLength(credit) + 2 + 23 + Digits(width) + 23 + Digits(height) + 23 +
           std::int64_t(name.size());
}

// Banner, empty line, width and height lines and the declaration line.
char* WriteHeader(char* out, int width, int height, std::string_view name,
                  std::string_view credit) {
    out = Put(out, "/");
    out = Put(out, kStars);
    out = Put(out, "\r\n** ");
    out = Put(out, kProgramCaption);
    out = Put(out, "\r\n** ");
    out = Put(out, credit);
    out = Put(out, "\r\n");
    out = Put(out, kStars);
    out = Put(out, "/\r\n\r\n/* Image Width  = ");
    out = PutDecimal(out, width);
    out = Put(out, " */\r\n/* Image Height = ");
    out = PutDecimal(out, height);
    out = Put(out, " */\r\nunsigned char ");
    out = Put(out, name);
    return Put(out, "[] = { \r\n");
}

// The last line end loses its CR to a blank, then the closing brace follows.
char* WriteClosing(char* out) {
    out[-2] = ' ';
    return Put(out, "};");
}

} // namespace

std::int64_t TextLength(int width, int height, std::string_view name, std::string_view credit,
                        std::int64_t pixelChars) {
    return HeaderLength(width, height, name, credit) + pixelChars + 2;
}

std::int64_t CodeCapacity(int width, int height, std::size_t nameLength, std::string_view credit) {
    const std::int64_t pixels = width > 0 && height > 0 ? std::int64_t(width) * height : 0;
    // No buffer that large can be had; saturating keeps the sums below exact.
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 4;
    if (pixels > kHuge / kMaxPixelLine || nameLength > std::uint64_t(kHuge) ||
        credit.size() > std::uint64_t(kHuge))
        return std::numeric_limits<std::int64_t>::max();
    const std::int64_t nominal = kMaxPixelLine * pixels + BannerLength(credit) + 255;
    const std::int64_t longest =
        TextLength(width, height, std::string_view(nullptr, 0), credit, kMaxPixelLine * pixels) +
        std::int64_t(nameLength);
    return std::max(nominal, longest);
}

void GenerateCode(CodeBuffer& code, const PixelRows& pixels, std::string_view name,
                  std::string_view credit, const ProgressFn& progress) {
    // The pixel stores below are not bounds-checked, so the room for the
    // longest text this picture and name can give is made sure of once.
    const std::int64_t capacity = CodeCapacity(pixels.width, pixels.height, name.size(), credit);
    if (code.Size() < capacity)
        code.Allocate(capacity);
    code.ClearCode();
    char* out = WriteHeader(code.Data(), pixels.width, pixels.height, name, credit);
    if (progress)
        progress(0);

    const std::int64_t total = pixels.PixelCount();
    std::int64_t done = 0;
    // The pixel count at which (done x 100) div total next changes.
    auto nextStep = [total](std::int64_t percent) {
        return percent >= 100 ? total + 1 : ((percent + 1) * total + 99) / 100;
    };
    std::int64_t next = nextStep(0);
    for (int y = 0; y < pixels.height && total > 0; ++y) {
        const std::uint32_t* row = pixels.Row(y);
        std::int64_t x = 0;
        while (x < pixels.width) {
            const std::int64_t n = std::min<std::int64_t>(pixels.width - x, next - done);
            out = WritePixelLines(out, row + x, n);
            x += n;
            done += n;
            if (done == next) {
                const std::int64_t percent = done * 100 / total;
                if (progress)
                    progress(int(percent));
                next = nextStep(percent);
            }
        }
    }
    out = WriteClosing(out);
    code.SetLength(out - code.Data());
    code.CutToText();
}

void StreamCode(const PixelRows& pixels, std::string_view name, std::string_view credit,
                const std::function<void(std::string_view)>& sink, std::size_t blockSize) {
    const std::int64_t header = HeaderLength(pixels.width, pixels.height, name, credit);
    const std::int64_t capacity =
        std::max<std::int64_t>(std::int64_t(blockSize), header + 4 * kMaxPixelLine);
    std::vector<char, UninitAllocator<char>> block(static_cast<std::size_t>(capacity));
    char* const begin = block.data();
    char* out = WriteHeader(begin, pixels.width, pixels.height, name, credit);

    // Keeps room for one store overhang and the closing "};".
    auto fitting = [&] { return (capacity - (out - begin) - 4) / kMaxPixelLine; };
    for (int y = 0; y < pixels.height && pixels.width > 0; ++y) {
        const std::uint32_t* row = pixels.Row(y);
        std::int64_t x = 0;
        while (x < pixels.width) {
            std::int64_t n = std::min<std::int64_t>(pixels.width - x, fitting());
            if (n <= 0) {
                sink({begin, std::size_t(out - begin)});
                out = begin;
                continue;
            }
            out = WritePixelLines(out, row + x, n);
            x += n;
        }
    }
    // The block always ends with the last line written, so the final touch
    // lands inside it.
    out = WriteClosing(out);
    sink({begin, std::size_t(out - begin)});
}

} // namespace quorvin

#include "codegen/CArrayGenerator.h"

#include "codegen/Encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvin {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the token tables are stored little-endian");

// A token table holds, for each byte value, the text that stands for it (at
// most 7 characters) in the low bytes and its length in the top byte: one
// load and one 8-byte store per byte. The spare bytes land where the next
// token goes.
using TokenTable = std::array<std::uint64_t, 256>;

constexpr std::uint64_t Word(std::string_view text) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        word |= std::uint64_t(std::uint8_t(text[i])) << (8 * i);
    return word | (std::uint64_t(text.size()) << 56);
}

constexpr int Length(std::uint64_t word) {
    return int(word >> 56);
}

// "0xH," or "0xHH," followed by `suffix`.
constexpr TokenTable HexTokens(std::string_view suffix) {
    constexpr char digits[] = "0123456789ABCDEF";
    TokenTable table{};
    for (unsigned v = 0; v < 256; ++v) {
        char text[8] = {'0', 'x'};
        std::size_t len = 2;
        if (v >= 16)
            text[len++] = digits[v >> 4];
        text[len++] = digits[v & 15];
        text[len++] = ',';
        for (char c : suffix)
            text[len++] = c;
        table[v] = Word({text, len});
    }
    return table;
}

// The byte inside a C string literal, followed by `suffix`: printable
// characters stand for themselves, every other byte is an octal escape of
// as few digits as it needs. Digits are escaped too, so that no character
// after an escape can lengthen it; '?' is escaped, so that no trigraph forms.
constexpr TokenTable StringTokens(std::string_view suffix) {
    TokenTable table{};
    for (unsigned v = 0; v < 256; ++v) {
        char text[8] = {};
        std::size_t len = 0;
        const bool plain =
            v >= 0x20 && v < 0x7F && v != '"' && v != '\\' && v != '?' && !(v >= '0' && v <= '9');
        if (plain) {
            text[len++] = char(v);
        } else {
            text[len++] = '\\';
            if (v >= 64)
                text[len++] = char('0' + (v >> 6));
            if (v >= 8)
                text[len++] = char('0' + ((v >> 3) & 7));
            text[len++] = char('0' + (v & 7));
        }
        for (char c : suffix)
            text[len++] = c;
        table[v] = Word({text, len});
    }
    return table;
}

constexpr TokenTable kHex = HexTokens("");
constexpr TokenTable kHexCrLf = HexTokens("\r\n");
constexpr TokenTable kHexLf = HexTokens("\n");
constexpr TokenTable kString = StringTokens("");
constexpr TokenTable kStringEnd = StringTokens("\"\n");

constexpr int Longest(const TokenTable& table) {
    int longest = 0;
    for (std::uint64_t word : table)
        longest = std::max(longest, Length(word));
    return longest;
}

// How a style writes the data bytes: each byte is a token, and the bytes
// come in groups (lines); a group opens with `prefix` and its last byte
// takes its token from `last`, which ends the line.
struct StyleRules {
    const TokenTable* plain;
    const TokenTable* last;
    std::uint64_t prefix;
    int group; // bytes per line; 0: the bytes of one pixel
    // Characters that a chunk's last store may reach past its text and that
    // must be left free after it.
    int slack;
};

constexpr std::array<StyleRules, 3> kStyles{{
    // The last store of a window line writes at most 2 characters past it,
    // and "};" always follows: the buffer is never larger than the text.
    {&kHex, &kHexCrLf, 0, 0, 2},
    {&kHex, &kHexLf, 0, 16, 8},
    {&kString, &kStringEnd, Word("\""), 64, 8},
}};

const StyleRules& Rules(CodeStyle style) {
    return kStyles[std::size_t(style)];
}

int Group(const CodeRequest& request) {
    const int group = Rules(request.style).group;
    return group ? group : request.layout.BytesPerPixel();
}

// The most characters one pixel's bytes can take: each byte a plain token,
// and (since a group is never shorter than a pixel) at most one line end and
// one line opening among them.
std::int64_t MaxPixelChars(const CodeRequest& request) {
    const StyleRules& rules = Rules(request.style);
    const int plain = Longest(*rules.plain);
    return request.layout.BytesPerPixel() * plain + (Longest(*rules.last) - plain) +
           Length(rules.prefix);
}

inline char* PutWord(char* out, std::uint64_t word) {
    std::memcpy(out, &word, 8);
    return out + Length(word);
}

// Turns pixels into tokens, lines and line openings, keeping its place in
// the current line from one call to the next.
class TokenWriter {
public:
    TokenWriter(const StyleRules& rules, int group, int bytesPerPixel)
        : plain_(*rules.plain), last_(*rules.last), prefix_(rules.prefix), group_(group),
          pixelLines_(group == bytesPerPixel && rules.prefix == 0) {}

    // Writes the tokens of `count` pixels, whose bytes `bytes` gives (see
    // VisitFormat).
    template <int BytesPerPixel, class Bytes>
    char* Write(char* out, const std::uint32_t* px, std::size_t count, Bytes bytes) {
        if (pixelLines_) {
            // Each pixel a line of its own: no place to keep.
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t word = bytes(px[i]);
                for (int k = 0; k + 1 < BytesPerPixel; ++k)
                    out = PutWord(out, plain_[(word >> (8 * k)) & 0xFFu]);
                out = PutWord(out, last_[(word >> (8 * (BytesPerPixel - 1))) & 0xFFu]);
            }
            return out;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t word = bytes(px[i]);
            for (int k = 0; k < BytesPerPixel; ++k) {
                if (column_ == 0 && prefix_ != 0)
                    out = PutWord(out, prefix_);
                const std::uint32_t byte = (word >> (8 * k)) & 0xFFu;
                if (++column_ == group_) {
                    out = PutWord(out, last_[byte]);
                    column_ = 0;
                } else {
                    out = PutWord(out, plain_[byte]);
                }
            }
        }
        return out;
    }

    // Writes the tokens of `count` bytes.
    char* WriteBytes(char* out, const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (column_ == 0 && prefix_ != 0)
                out = PutWord(out, prefix_);
            if (++column_ == group_) {
                out = PutWord(out, last_[bytes[i]]);
                column_ = 0;
            } else {
                out = PutWord(out, plain_[bytes[i]]);
            }
        }
        return out;
    }

    // Whether a line is open (started and not ended).
    bool InLine() const { return column_ != 0; }

private:
    const TokenTable& plain_;
    const TokenTable& last_;
    std::uint64_t prefix_;
    int group_;
    bool pixelLines_;
    int column_ = 0;
};

// The generator's working memory: text goes in at `out`; when a piece needs
// more room than is left, what the block holds goes to the sink first.
class BlockWriter {
public:
    BlockWriter(std::span<char> block, const ByteSink& sink)
        : begin_(block.data()), end_(block.data() + block.size()), sink_(sink), out(begin_) {}

    void Reserve(std::int64_t need) {
        if (end_ - out >= need)
            return;
        Flush();
        if (end_ - out < need)
            throw std::logic_error("Write: the block is too small");
    }
    void Put(std::string_view text) {
        Reserve(std::int64_t(text.size()));
        std::memcpy(out, text.data(), text.size());
        out += text.size();
    }
    void Flush() {
        sink_({begin_, std::size_t(out - begin_)});
        out = begin_;
    }

private:
    char* begin_;
    char* end_;
    const ByteSink& sink_;

public:
    char* out;
};

constexpr std::string_view kStars =
    "***********************************************************"; // 59
static_assert(kStars.size() == 59);

int Digits(std::int64_t value) {
    char tmp[24];
    return int(std::to_chars(tmp, tmp + sizeof tmp, value).ptr - tmp);
}

std::int64_t WindowHeadLength(int width, int height, std::string_view name,
                              std::string_view credit) {
    return BannerLength(credit) + 2 + 23 + Digits(width) + 23 + Digits(height) + 23 +
           std::int64_t(name.size());
}

// The window's banner, empty line, width and height lines and declaration line.
std::string WindowHead(int width, int height, std::string_view name, std::string_view credit) {
    std::string text;
    text.reserve(std::size_t(WindowHeadLength(width, height, name, credit)));
    text.append("/").append(kStars).append("\r\n** ").append(kProgramCaption);
    text.append("\r\n** ").append(credit).append("\r\n").append(kStars).append("/\r\n\r\n");
    text.append("/* Image Width  = ").append(std::to_string(width));
    text.append(" */\r\n/* Image Height = ").append(std::to_string(height));
    text.append(" */\r\nunsigned char ").append(name).append("[] = { \r\n");
    return text;
}

// What an array holds, for its comment: its count ("2 x 1 pixels, 8
// bytes") and its layout.
struct ArrayWhat {
    std::string count;
    std::string layout;
};

// The opening of the Array and String styles for the array `name`, up to
// its first data byte.
std::string CompactHead(std::string_view arrayName, const ArrayWhat& what,
                        const CodeRequest& request) {
    const std::string name(arrayName);
    std::string text = "/* " + name + ": " + what.count;
    if (request.style == CodeStyle::String)
        text += " and a final 0";
    text += ":\n   " + what.layout + ".\n   Written by " + std::string(kProgramCaption) + ". */\n";
    std::string qualifiers;
    if (request.align != 0) {
        const std::string macro = name + "_ALIGNED";
        const std::string n = std::to_string(request.align);
        text += "#if defined(__cplusplus) && __cplusplus >= 201103L\n#define " + macro +
                " alignas(" + n + ")\n" +
                "#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L\n#define " + macro +
                " _Alignas(" + n + ")\n#elif defined(__GNUC__)\n#define " + macro +
                " __attribute__((aligned(" + n + ")))\n#elif defined(_MSC_VER)\n#define " + macro +
                " __declspec(align(" + n + "))\n#else\n#error \"" + name +
                ": no way known to align data with this compiler\"\n#endif\n";
        qualifiers = macro + " ";
    }
    if (request.style == CodeStyle::String)
        // One literal of any length is valid C; only its length beyond the
        // minimum that C99 guarantees draws this pedantic warning.
        text += "#if defined(__GNUC__)\n#pragma GCC diagnostic push\n"
                "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n#endif\n";
    if (request.isStatic) {
        qualifiers += "static ";
    } else {
        text += "#ifdef __cplusplus\nextern \"C\" {\n#endif\nextern const unsigned char " + name +
                "[];\n";
    }
    text += qualifiers + "const unsigned char " + name + "[]";
    if (!request.attribute.empty())
        text.append(" ").append(request.attribute);
    text += " =";
    text += request.style == CodeStyle::String ? "\n" : " {\n";
    return text;
}

// The comment of the pixel array: sizes and layout.
ArrayWhat PixelsWhat(int width, int height, std::int64_t size, const PixelLayout& layout) {
    return {std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
                std::to_string(size) + " bytes",
            DescribeLayout(layout)};
}

// The rest after the last data byte of the array `name`; `inLine`: the last
// line is still open.
std::string CompactTail(std::string_view name, const CodeRequest& request, bool inLine,
                        bool empty) {
    std::string text;
    if (request.style == CodeStyle::String) {
        if (inLine)
            text += "\"\n";
        else if (empty)
            text += "\"\"\n";
        text += ";\n";
    } else {
        if (inLine)
            text += "\n";
        text += "};\n";
    }
    if (!request.isStatic)
        text += "#ifdef __cplusplus\n}\n#endif\n";
    if (request.style == CodeStyle::String)
        text += "#if defined(__GNUC__)\n#pragma GCC diagnostic pop\n#endif\n";
    if (request.align != 0)
        text += "#undef " + std::string(name) + "_ALIGNED\n";
    return text;
}

// Pixels converted and written per step: their bytes stay in the first-level cache.
constexpr std::int64_t kChunk = 256;
// Bytes written per step from an encoded picture.
constexpr std::size_t kChunkBytes = 1024;

std::int64_t MinBlock(const CodeRequest& request, std::int64_t headLength) {
    return std::max<std::int64_t>(headLength, 256) + kChunk * MaxPixelChars(request) +
           Rules(request.style).slack;
}

// The most characters one byte can take: its token, after a line opening.
std::int64_t MaxByteChars(const StyleRules& rules) {
    return std::max(Longest(*rules.plain), Longest(*rules.last)) + Length(rules.prefix);
}

// The window's array ends: the last line end loses its CR to a blank, then
// the closing brace follows; the slack kept after every piece leaves room
// for both.
void CloseWindowArray(BlockWriter& writer) {
    writer.out[-2] = ' ';
    std::memcpy(writer.out, "};", 2);
    writer.out += 2;
}

// The window's text for `pixels`, whose format converts pixel by pixel, with
// `head` (WindowHead) first, into `block`, its working memory, handing each
// filled part of it to `sink`, in order; the last part ends the text.
// `block` must hold at least MinBlock(request, head.size()) characters; a
// block that holds the whole text is filled once, and the sink is then
// called exactly once.
void Write(const PixelRows& pixels, const CodeRequest& request, std::string_view head,
           std::span<char> block, const ByteSink& sink, const ProgressFn& progress) {
    const StyleRules& rules = Rules(request.style);
    const std::int64_t pixelChars = MaxPixelChars(request);
    BlockWriter writer(block, sink);
    TokenWriter tokens(rules, Group(request), request.layout.BytesPerPixel());
    writer.Reserve(std::int64_t(head.size()) + rules.slack);
    writer.Put(head);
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
        const std::uint32_t* row = OutputRow(pixels, y, request.layout.flip);
        std::int64_t x = 0;
        while (x < pixels.width) {
            const std::int64_t n = std::min({std::int64_t(pixels.width) - x, next - done, kChunk});
            writer.Reserve(n * pixelChars + rules.slack);
            writer.out = VisitFormat(request.layout, [&](auto bytesPerPixel, auto bytes) {
                return tokens.Write<bytesPerPixel()>(writer.out, row + x, std::size_t(n), bytes);
            });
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
    CloseWindowArray(writer);
    writer.Flush();
}

// Writes the tokens of `bytes`, `group` to a line; returns whether the last
// line is still open. Leaves the style's slack free after the text.
bool WriteBytes(BlockWriter& writer, const StyleRules& rules, int group,
                std::span<const std::uint8_t> bytes) {
    TokenWriter tokens(rules, group, group);
    const std::int64_t byteChars = MaxByteChars(rules);
    writer.Reserve(rules.slack);
    for (std::size_t i = 0; i < bytes.size(); i += kChunkBytes) {
        const std::size_t n = std::min(kChunkBytes, bytes.size() - i);
        writer.Reserve(std::int64_t(n) * byteChars + rules.slack);
        writer.out = tokens.WriteBytes(writer.out, bytes.data() + i, n);
    }
    return tokens.InLine();
}

// Whether the window's text can put each pixel on a line of its own: whole
// bytes per pixel, one plane, no padding.
bool PixelLines(const EncodedPicture& picture) {
    const int bytes = picture.layout.BytesPerPixel();
    return bytes > 0 && !picture.layout.Indexed() && picture.planes.size() == 1 &&
           picture.Stride() == std::size_t(picture.width) * std::size_t(bytes);
}

ArrayWhat PaletteWhat(const EncodedPicture& picture) {
    const PixelLayout& layout = picture.layout;
    std::string text = std::string(Info(layout.paletteFormat).name) + " (" +
                       std::string(Info(layout.paletteFormat).layout);
    if (Info(layout.paletteFormat).words)
        text += layout.byteOrder == ByteOrder::Little ? ", stored little-endian"
                                                      : ", stored big-endian";
    return {std::to_string(picture.paletteCount) + " palette entries, " +
                std::to_string(picture.palette.size()) + " bytes",
            text + ")"};
}

} // namespace

std::string DescribeLayout(const PixelLayout& layout) {
    const FormatInfo& format = Info(layout.format);
    std::string text = std::string(format.name) + " (" + std::string(format.layout);
    if (format.words)
        text += layout.byteOrder == ByteOrder::Little ? ", stored little-endian"
                                                      : ", stored big-endian";
    if (layout.pages)
        text += std::string(", pages: a byte holds 8 rows of a column, the top row in bit ") +
                (layout.bitOrder == BitOrder::Lsb ? "0" : "7");
    else if (layout.BitsPerPixel() < 8)
        text += layout.bitOrder == BitOrder::Msb ? ", the first pixel in the highest bits"
                                                 : ", the first pixel in the lowest bits";
    if (layout.Indexed())
        text += ", palette " + std::string(Info(layout.paletteFormat).name);
    text += "), ";
    text += layout.pages ? "bands" : "rows";
    text += " from the ";
    text += layout.flip ? "bottom" : "top";
    if (layout.rowAlign > 1)
        text += ", each padded to a multiple of " + std::to_string(layout.rowAlign) + " bytes";
    return text;
}

std::int64_t TextLength(int width, int height, std::string_view name, std::string_view credit,
                        std::int64_t pixelChars) {
    return WindowHeadLength(width, height, name, credit) + pixelChars + 2;
}

std::int64_t CodeCapacity(int width, int height, std::size_t nameLength, std::string_view credit) {
    const std::int64_t pixels = width > 0 && height > 0 ? std::int64_t(width) * height : 0;
    const std::int64_t maxPixelLine = MaxPixelChars(CodeRequest{});
    // No buffer that large can be had; saturating keeps the sums below exact.
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 4;
    if (pixels > kHuge / maxPixelLine || nameLength > std::uint64_t(kHuge) ||
        credit.size() > std::uint64_t(kHuge))
        return std::numeric_limits<std::int64_t>::max();
    const std::int64_t nominal = maxPixelLine * pixels + BannerLength(credit) + 255;
    const std::int64_t longest =
        TextLength(width, height, std::string_view(nullptr, 0), credit, maxPixelLine * pixels) +
        std::int64_t(nameLength);
    return std::max(nominal, longest);
}

void GenerateCode(CodeBuffer& code, const PixelRows& pixels, std::string_view name,
                  std::string_view credit, const ProgressFn& progress) {
    // The whole text goes into the buffer, which is made sure of once to hold
    // the longest text this picture and name can give.
    const std::int64_t capacity = CodeCapacity(pixels.width, pixels.height, name.size(), credit);
    if (code.Size() < capacity)
        code.Allocate(capacity);
    code.ClearCode();
    bool handed = false;
    const CodeRequest request = WindowRequest(name, credit);
    Write(
        pixels, request, WindowHead(pixels.width, pixels.height, name, credit),
        {code.Data(), std::size_t(code.Size())},
        [&](std::string_view text) {
            if (handed)
                throw std::logic_error("GenerateCode: the text outgrew its capacity");
            handed = true;
            code.SetLength(std::int64_t(text.size()));
        },
        progress);
    code.CutToText();
}

void StreamCode(const PixelRows& pixels, const CodeRequest& request, const ByteSink& sink,
                std::size_t blockSize) {
    const PixelLayout& layout = request.layout;
    if (request.style != CodeStyle::Window || layout.BytesPerPixel() == 0 || layout.Indexed() ||
        layout.rowAlign > 1) {
        EncodeRequest plain;
        plain.layout = layout;
        StreamCode(Encode(pixels, plain), request, sink, blockSize);
        return;
    }
    const std::string head = WindowHead(pixels.width, pixels.height, request.name, request.credit);
    const std::int64_t size =
        std::max(std::int64_t(std::min<std::size_t>(blockSize, std::size_t(1) << 30)),
                 MinBlock(request, std::int64_t(head.size())));
    std::vector<char, UninitAllocator<char>> block(static_cast<std::size_t>(size));
    Write(pixels, request, head, block, sink, {});
}

void StreamCode(const EncodedPicture& picture, const CodeRequest& request, const ByteSink& sink,
                std::size_t blockSize) {
    if (std::size_t(request.style) >= kStyles.size())
        throw std::invalid_argument("StreamCode: the style is not one of its C texts");
    const StyleRules& rules = Rules(request.style);
    const bool window = request.style == CodeStyle::Window;
    const std::string head =
        window ? WindowHead(picture.width, picture.height, request.name, request.credit)
               : CompactHead(request.name,
                             PixelsWhat(picture.width, picture.height,
                                        std::int64_t(picture.data.size()), picture.layout),
                             request);
    const std::int64_t size =
        std::max(std::int64_t(std::min<std::size_t>(blockSize, std::size_t(1) << 30)),
                 std::max<std::int64_t>(std::int64_t(head.size()), 1024) +
                     std::int64_t(kChunkBytes) * MaxByteChars(rules) + rules.slack);
    std::vector<char, UninitAllocator<char>> block(static_cast<std::size_t>(size));
    BlockWriter writer(block, sink);
    writer.Reserve(std::int64_t(head.size()) + rules.slack);
    writer.Put(head);
    const int pixelGroup = PixelLines(picture) ? picture.layout.BytesPerPixel() : 1;
    const bool inLine =
        WriteBytes(writer, rules, window ? pixelGroup : rules.group, picture.Bytes());
    if (window)
        CloseWindowArray(writer);
    else
        writer.Put(CompactTail(request.name, request, inLine, picture.data.empty()));
    if (!picture.palette.empty()) {
        const std::string name = std::string(request.name) + "_palette";
        const int entry = picture.layout.PaletteEntryBytes();
        if (window) {
            const std::string open = "\r\n\r\nunsigned char " + name + "[] = { \r\n";
            writer.Reserve(std::int64_t(open.size()) + rules.slack);
            writer.Put(open);
            WriteBytes(writer, rules, entry, picture.palette);
            CloseWindowArray(writer);
        } else {
            writer.Put(CompactHead(name, PaletteWhat(picture), request));
            const bool open = WriteBytes(writer, rules, rules.group, picture.palette);
            writer.Put(CompactTail(name, request, open, false));
        }
    }
    writer.Flush();
}

} // namespace quorvin

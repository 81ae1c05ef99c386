/*
 * Writes a picture's bytes as C source for one array of 16 or 32-bit words. The header comment and
 * declaration go to the sink first, then the words as hex literals, eight to a line, gathered in a
 * block handed over whenever it reaches kBlock bytes, then the tail. A non-static array also gets
 * an extern declaration inside extern "C" guards, which the tail closes.
 */
#include "codegen/WordsStyle.h"

#include <array>
#include <string>

namespace quorvin {
namespace {

constexpr int kWordsPerLine = 8;
constexpr std::size_t kBlock = std::size_t(1) << 18;

// "0x" and the word's hex digits, most significant first, into `out`.
char* PutHex(char* out, std::uint32_t word, int digits) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    *out++ = '0';
    *out++ = 'x';
    // For 4 digits the shift runs 12, 8, 4, 0, so 0x1A2B gives "0x1A2B"; no terminating 0 is
    // written.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *out++ = kDigits[(word >> shift) & 15u];
    return out;
}

} // namespace

void StreamWords(const EncodedPicture& encoded, const CodeRequest& request, const ByteSink& sink) {
    const std::string name(request.name);
    const int bytes = encoded.layout.BytesPerPixel();
    const std::string type = bytes == 2 ? "uint16_t" : "uint32_t";
    // A trailing partial word is not written.
    const std::size_t count = encoded.data.size() / std::size_t(bytes);

    std::string text = "/* " + name + ": " + std::to_string(encoded.width) + " x " +
                       std::to_string(encoded.height) + " pixels, " +
                       std::to_string(encoded.data.size()) + " bytes as " + std::to_string(count) +
                       " words:\n   " + std::string(Info(encoded.layout.format).name) + " (" +
                       std::string(Info(encoded.layout.format).layout) + "), rows from the " +
                       (encoded.layout.flip ? "bottom" : "top") +
                       ",\n   one word per pixel in the machine's byte order.\n   Written by " +
                       std::string(kProgramCaption) + ". */\n#include <stdint.h>\n";
    if (request.isStatic)
        text += "static ";
    else
        text += "#ifdef __cplusplus\nextern \"C\" {\n#endif\nextern const " + type + " " + name +
                "[];\n";
    text += "const " + type + " " + name + "[]";
    if (!request.attribute.empty())
        text.append(" ").append(request.attribute);
    text += " = {\n";

    // Each word: "0x" + digits + ", " or ",\n".
    const int digits = bytes * 2;
    // Each word takes digits + 4 characters, and the block is flushed as soon as it holds kBlock,
    // so one extra line of room keeps the last word inside it.
    std::string block(kBlock + std::size_t(kWordsPerLine) * std::size_t(digits + 4), '\0');
    std::size_t used = 0;
    const auto handOver = [&] {
        sink({block.data(), used});
        used = 0;
    };
    sink(text);
    const std::uint8_t* in = encoded.data.data();
    for (std::size_t i = 0; i < count; ++i, in += bytes) {
        // 16-bit words take their bytes little-endian; 32-bit ones take the first byte as highest,
        // so bytes R, G, B, A give 0xRRGGBBAA.
        const std::uint32_t word = bytes == 2
                                       ? std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8
                                       : std::uint32_t(in[0]) << 24 | std::uint32_t(in[1]) << 16 |
                                             std::uint32_t(in[2]) << 8 | std::uint32_t(in[3]);
        char* out = PutHex(block.data() + used, word, digits);
        *out++ = ',';
        *out++ = (i + 1) % kWordsPerLine == 0 || i + 1 == count ? '\n' : ' ';
        used = std::size_t(out - block.data());
        if (used >= kBlock)
            handOver();
    }
    // Runs even when nothing remains, handing the sink an empty view.
    handOver();
    std::string tail = "};\n";
    if (!request.isStatic)
        tail += "#ifdef __cplusplus\n}\n#endif\n";
    sink(tail);
}

} // namespace quorvin

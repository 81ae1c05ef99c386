/*
 * Tests the C-array text generator and its buffer. Small pictures are built from colour functions
 * or seeded noise and converted, and the output is compared with text rebuilt here from printf
 * formats, the banner lines and one pixel line per pixel. Convert follows the main window's order:
 * it sizes the buffer with CodeCapacity before GenerateCode, then checks that buffer size and text
 * length agree. Streamed joins StreamCode's blocks so they can be compared with that same text.
 * Further tests pin progress percentages, capacities for given sizes and name lengths, buffer
 * reuse and growth, and how CodeBuffer fails on oversized, negative or overlong requests.
 */
#include "codegen/CArrayGenerator.h"
#include "codegen/CodeBuffer.h"
#include "common/Errors.h"
#include "common/PixelRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quorvin;

namespace {

// Fixed part of every capacity: the constant plus the credit text's length. The capacity cases
// below state their expected values on top of this sum.
constexpr std::int64_t kBanner = 152 + std::int64_t(kCreditText.size());

// A picture held as 0xAARRGGBB words, rows from the top.
struct Pic {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;

    // Calls rgb once per pixel in row order, top row first, and forces the alpha byte on, so rgb
    // supplies only the 24 colour bits. A zero or negative size gives no pixels.
    Pic(int width, int height, const std::function<std::uint32_t(int, int)>& rgb)
        : w(width), h(height) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px.push_back(0xFF000000u | rgb(x, y));
    }
    // Presents the words as rows of bytes whose stride is four bytes per pixel with no padding,
    // e.g. 16 for a width of 4.
    PixelRows Rows() const {
        return {w, h, reinterpret_cast<const std::uint8_t*>(px.data()), std::ptrdiff_t(w) * 4};
    }
};

// The seed is fixed, so equal arguments always give the same picture. With lowest at 16, every
// channel prints as two hex digits, so each pixel line takes its longest form of 17 characters.
Pic Noise(int w, int h, std::uint32_t seed, unsigned lowest = 0) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned> component(lowest, 255);
    return Pic(w, h, [&](int, int) {
        return component(random) << 16 | component(random) << 8 | component(random);
    });
}

// The text that a conversion must give, built with printf formats and the
// literal lines.
std::string ExpectedText(const Pic& pic, const std::string& name) {
    // The banner is framed by two lines of 59 stars, the first opened by a slash and the last
    // closed by one.
    const std::string stars(59, '*');
    std::string text;
    for (const std::string& line :
         {"/" + stars, std::string("** Quorvin v 0.6.0.en"), "** " + std::string(kCreditText),
          stars + "/", std::string(), "/* Image Width  = " + std::to_string(pic.w) + " */",
          "/* Image Height = " + std::to_string(pic.h) + " */",
          "unsigned char " + name + "[] = { "})
        text += line + "\r\n";
    // One line per pixel, red then green then blue, each in unpadded upper-case hex, so zero
    // prints as 0x0 and 0x0A as 0xA.
    for (std::uint32_t p : pic.px) {
        char line[32];
        const int n = std::snprintf(line, sizeof line, "0x%X,0x%X,0x%X,\r\n", (p >> 16) & 0xFF,
                                    (p >> 8) & 0xFF, p & 0xFF);
        text.append(line, std::size_t(n));
    }
    // Turns the carriage return of the final line into a space. The text then ends ", \n};" after
    // the last pixel, or "{  \n};" when there are no pixels and the declaration line comes last.
    text[text.size() - 2] = ' ';
    return text + "};";
}

// Runs one conversion as the main window does and checks that the buffer is
// exactly the text afterwards.
std::string Convert(CodeBuffer& code, const Pic& pic, const std::string& name,
                    std::vector<int>* percents = nullptr) {
    code.Allocate(CodeCapacity(pic.w, pic.h, name.size(), kCreditText));
    GenerateCode(code, pic.Rows(), name, kCreditText, [&](int percent) {
        if (percents)
            percents->push_back(percent);
    });
    // The buffer must end up exactly as long as its text; a mismatch is reported with the
    // picture's size.
    EXPECT_EQ(code.Size(), code.CodeLen()) << pic.w << "x" << pic.h;
    return std::string(code.Text());
}

// Runs the same conversion in a fresh buffer.
std::string Convert(const Pic& pic, const std::string& name, std::vector<int>* percents = nullptr) {
    CodeBuffer code;
    return Convert(code, pic, name, percents);
}

// Joins every block StreamCode hands over, counting them if asked, so the result can be compared
// with a buffered conversion.
std::string Streamed(const Pic& pic, const std::string& name, std::size_t blockSize,
                     int* blocks = nullptr) {
    std::string text;
    StreamCode(
        pic.Rows(), name, kCreditText,
        [&](std::string_view block) {
            text += block;
            if (blocks)
                ++*blocks;
        },
        blockSize);
    return text;
}

// Puts x in red and y in green with a fixed blue, so pixels differ from each other in pictures up
// to 256 wide and high.
std::uint32_t Distinct(int x, int y) {
    return std::uint32_t(x) << 16 | std::uint32_t(y) << 8 | 0xAB;
}

} // namespace

// The last two of the 64 pixels are set by hand: 0xFF996633 must print as 0x99,0x66,0x33 and
// 0xFFFF000A as 0xFF,0x0,0xA, with the alpha byte dropped.
TEST(CArrayGenerator, WorkedExampleEnd) {
    Pic pic = Noise(8, 8, 7);
    pic.px[62] = 0xFF996633;
    pic.px[63] = 0xFFFF000A;
    std::vector<int> percents;
    const std::string text = Convert(pic, "tex", &percents);

    const std::string declaration = "unsigned char tex[] = { \r\n";
    const std::size_t start = text.find(declaration);
    ASSERT_NE(start, std::string::npos);
    // The tail is 17 characters for the second-last pixel line, 15 for the last one (its carriage
    // return now a space) and 2 for the closing brace and semicolon.
    const std::string_view tail = std::string_view(text).substr(text.size() - 17 - 15 - 2);
    EXPECT_EQ(tail, "0x99,0x66,0x33,\r\n0xFF,0x0,0xA, \n};");
    // Nothing stands between the declaration line and the 64 pixel lines.
    EXPECT_EQ(
        std::count(text.begin() + std::ptrdiff_t(start + declaration.size()), text.end(), '\n'),
        64);

    // 100 / 64 > 1: every pixel moves the gauge, so entry k follows pixel k.
    ASSERT_EQ(percents.size(), 65u);
    // Entry k is k*100/64 in integer division, e.g. 63*100/64 = 98, and the last pixel reaches
    // 100.
    EXPECT_EQ(percents[0], 0);
    EXPECT_EQ(percents[1], 1);
    EXPECT_EQ(percents[32], 50);
    EXPECT_EQ(percents[63], 98);
    EXPECT_EQ(percents[64], 100);
}

TEST(CArrayGenerator, ProgressReportsEachChangeOnce) {
    struct Case {
        int w, h;
    };
    constexpr std::array cases{Case{8, 8},   Case{1, 1}, Case{3, 1},    Case{16, 8},
                               Case{40, 30}, Case{0, 0}, Case{1024, 3}, Case{0, 5}};
    for (const auto& [w, h] : cases) {
        // Builds the expected sequence: an initial 0, then each value of done*100/total that
        // differs from the one before. For 1024x3 (3072 pixels) about 30 pixels pass per step, yet
        // each percentage must appear once. For 0x0 and 0x5 the loop does not run, so only the 0
        // remains.
        std::vector<int> expected{0};
        const std::int64_t total = std::int64_t(std::max(w, 0)) * std::max(h, 0);
        for (std::int64_t done = 1; done <= total; ++done)
            if (int(done * 100 / total) != expected.back())
                expected.push_back(int(done * 100 / total));
        std::vector<int> percents;
        Convert(Pic(w, h, Distinct), "p", &percents);
        EXPECT_EQ(percents, expected) << w << "x" << h;
    }
}

TEST(CArrayGenerator, TextMatchesTheLayout) {
    struct Case {
        Pic pic;
        std::string name;
    };
    // The 2x2 picture covers zero channels, one-digit channels such as 0x0A and full ones. The
    // other cases cover wide and tall shapes, an empty name, an empty picture and noise.
    const std::vector<Case> cases{
        {Pic(2, 2, [](int x, int y) { return x   ? 0x10FF0Fu
                                             : y ? 0u
                                                 : 0x0A1B2Cu; }), "tex"},
        {Pic(16, 8, Distinct), "wide"},
        {Pic(8, 16, Distinct), "tall"},
        {Pic(3, 1, Distinct), ""},
        {Pic(0, 0, Distinct), "empty"},
        {Noise(24, 16, 3), "noise_texture"},
    };
    for (const auto& [pic, name] : cases) {
        const std::string text = Convert(pic, name);
        EXPECT_EQ(text, ExpectedText(pic, name)) << pic.w << "x" << pic.h << " " << name;
    }
}

TEST(CArrayGenerator, PixelLineFromColorValue) {
    struct Case {
        std::uint32_t color; // 0x00BBGGRR
        const char* line;
    };
    constexpr std::array cases{
        Case{0x000000, "0x0,0x0,0x0,\r\n"},      Case{0x0000FF, "0xFF,0x0,0x0,\r\n"},
        Case{0x00FF00, "0x0,0xFF,0x0,\r\n"},     Case{0xFF0000, "0x0,0x0,0xFF,\r\n"},
        Case{0x101010, "0x10,0x10,0x10,\r\n"},   Case{0xFFFFFF, "0xFF,0xFF,0xFF,\r\n"},
        Case{0x0A0B0C, "0xC,0xB,0xA,\r\n"},      Case{0xFF0F10, "0x10,0xF,0xFF,\r\n"},
        Case{0xAB123456, "0x56,0x34,0x12,\r\n"},
    };
    for (const auto& [color, line] : cases) {
        std::uint8_t r, g, b;
        // SplitColor takes the low byte as red, so 0x0A0B0C gives red 0x0C, green 0x0B and blue
        // 0x0A, and prints as 0xC,0xB,0xA.
        SplitColor(color, r, g, b);
        EXPECT_EQ(r, color & 0xFF) << std::hex << color;
        EXPECT_EQ(g, (color >> 8) & 0xFF) << std::hex << color;
        EXPECT_EQ(b, (color >> 16) & 0xFF) << std::hex << color;
        // The same colour as a picture word, alpha cleared: the alpha byte plays no part.
        const std::uint32_t word = (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
        // ColorValue maps the picture word 0x00RRGGBB back to 0x00BBGGRR; the 0xAB123456 case
        // shows that the top byte is lost.
        EXPECT_EQ(ColorValue(word), color & 0xFFFFFF) << std::hex << color;
        // The second pixel is black so the checked line is not the final one, whose carriage
        // return is replaced by a space.
        const std::string text = Convert(Pic(2, 1, [&](int x, int) { return x ? 0 : word; }), "c");
        // The first pixel line starts four characters after the brace, past "{ " and the line end.
        const std::size_t at = text.find("{ \r\n") + 4;
        EXPECT_EQ(text.substr(at, std::string_view(line).size()), line) << std::hex << color;
    }
}

TEST(CArrayGenerator, EmptyPicture) {
    CodeBuffer code;
    std::vector<int> percents;
    const std::string text = Convert(code, Pic(0, 0, Distinct), "tex", &percents);
    // With no pixels the capacity is only the fixed part plus 255, which is under 1 KB.
    EXPECT_EQ(CodeCapacity(0, 0, 3, kCreditText), kBanner + 255);
    EXPECT_TRUE(text.ends_with(" */\r\nunsigned char tex[] = {  \n};")) << text;
    EXPECT_EQ(percents, std::vector<int>{0});

    code.Allocate(CodeCapacity(0, 0, 3, kCreditText));
    EXPECT_EQ(code.Size() / 1024, 0); // "Alloc = 0Kbytes"
}

TEST(CodeCapacity, RoomForTheLongestText) {
    struct Case {
        int w, h;
        std::size_t name;
        std::int64_t capacity;
    };
    // Pairs such as 180/181 and 174/175 straddle the name length at which the capacity starts to
    // grow by one per extra character. The pixel part is 17 characters per pixel, e.g. 256*256*17
    // = 1114112. A negative width counts as no pixels.
    constexpr std::array cases{
        Case{0, 0, 3, kBanner + 255},
        Case{0, 0, 180, kBanner + 255},
        Case{0, 0, 181, kBanner + 256},
        Case{256, 256, 3, 1114112 + kBanner + 255},
        Case{1024, 1024, 174, 17825792 + kBanner + 255},
        Case{1024, 1024, 175, 17825792 + kBanner + 256},
        Case{8, 8, 5000, 17 * 64 + kBanner + 73 + 1 + 1 + 5000},
        Case{-8, 8, 3, kBanner + 255},
    };
    for (const auto& [w, h, name, capacity] : cases)
        EXPECT_EQ(CodeCapacity(w, h, name, kCreditText), capacity) << w << "x" << h << " " << name;
    EXPECT_EQ(CodeCapacity(256, 256, 3, kCreditText) / 1024, 1088); // "Alloc = 1088Kbytes"

    // Sizes no memory could hold give a capacity that cannot be had, not an overflow.
    CodeBuffer code;
    try {
        // The capacity must come back as a value that Allocate refuses with OutOfMemory, not as a
        // small wrapped-around size.
        code.Allocate(CodeCapacity(INT_MAX, INT_MAX, 3, kCreditText));
        FAIL() << "a capacity for INT_MAX x INT_MAX was allocated";
    } catch (const OutOfMemory& e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
}

TEST(CodeBuffer, ShorterTextLeavesNothingOfTheLonger) {
    CodeBuffer code;
    // The big conversion, with a 100-character name, runs first in the same buffer, so anything
    // left of it would show after the small text.
    const Pic big = Noise(32, 32, 5, 16);
    const Pic small(1, 1, Distinct);
    EXPECT_EQ(Convert(code, big, std::string(100, 'b')), ExpectedText(big, std::string(100, 'b')));
    const std::string text = Convert(code, small, "s");
    EXPECT_EQ(text, ExpectedText(small, "s"));
    // After reuse, both the size and the text length drop to the small text's length.
    EXPECT_EQ(code.Size(), std::int64_t(text.size()));
    EXPECT_EQ(code.CodeLen(), std::int64_t(text.size()));
}

// Under AddressSanitizer these also prove that nothing is written past the
// end of the buffer: the text reaches its very last character.
TEST(CodeBuffer, LongestTextsFillTheCapacityExactly) {
    struct Case {
        int w, h;
        std::size_t name;
    };
    constexpr std::array cases{Case{1024, 1024, 174}, Case{8, 8, 5000}, Case{0, 0, 5000},
                               Case{0, 0, 180}};
    for (const auto& [w, h, n] : cases) {
        const Pic pic = Noise(w, h, 11, 16);
        const std::string name(n, 'n');
        CodeBuffer code;
        const std::int64_t capacity = CodeCapacity(w, h, n, kCreditText);
        const std::string text = Convert(code, pic, name);
        EXPECT_EQ(code.CodeLen(), capacity) << w << "x" << h << " " << n;
        EXPECT_TRUE(text == ExpectedText(pic, name)) << w << "x" << h << " " << n;
    }
}

TEST(CodeBuffer, GrowsABufferTooSmallForTheName) {
    CodeBuffer code;
    // The buffer is sized for a three-character name and then given a 5000-character one, so
    // GenerateCode must enlarge it rather than cut the text.
    code.Allocate(CodeCapacity(8, 8, 3, kCreditText));
    const Pic pic = Noise(8, 8, 13, 16);
    const std::string name(5000, 'x');
    GenerateCode(code, pic.Rows(), name, kCreditText);
    EXPECT_EQ(code.Text(), ExpectedText(pic, name));
}

TEST(CArrayGenerator, StreamGivesTheSameBytes) {
    struct Case {
        Pic pic;
        std::string name;
        std::size_t block;
    };
    // Block sizes range from one byte, which splits every line, to a megabyte, which is larger
    // than most of these texts.
    const std::vector<Case> cases{
        {Pic(0, 0, Distinct), "tex", 1},
        {Pic(1, 1, Distinct), "a", 1},
        {Noise(16, 8, 1), "tex", 64},
        {Noise(37, 5, 2), "odd", 17},
        {Noise(64, 64, 3), "tex", 1000},
        {Noise(8, 8, 4, 16), std::string(5000, 'n'), 64},
        {Noise(100, 3, 5), "", std::size_t(1) << 20},
        {Noise(256, 256, 6), "big", 4096},
    };
    for (const auto& [pic, name, block] : cases) {
        int blocks = 0;
        const std::string expected = Convert(pic, name);
        EXPECT_TRUE(Streamed(pic, name, block, &blocks) == expected)
            << pic.w << "x" << pic.h << " block " << block;
        // More than one block is required only where the text exceeds twice both the block size
        // and 6000 bytes.
        if (expected.size() > 2 * std::max<std::size_t>(block, 6000)) {
            EXPECT_GT(blocks, 1) << pic.w << "x" << pic.h << " block " << block;
        }
    }
}

TEST(CodeBuffer, EmptyAppendChangesNothing) {
    CodeBuffer code;
    // Capacity 16 holding two characters; the empty append must leave both the length and the
    // capacity unchanged.
    code.Allocate(16);
    code.AddCode("ab");
    code.AddCode("");
    EXPECT_EQ(code.CodeLen(), 2);
    EXPECT_EQ(code.Size(), 16);
    EXPECT_EQ(code.Text(), "ab");
}

TEST(CodeBuffer, AllocationBeyondTheLimitFails) {
    // A buffer limited to 1000 bytes, which grants 1000 itself.
    CodeBuffer code(1000);
    code.Allocate(1000);
    // Both one byte past the limit and a negative capacity throw OutOfMemory and keep the earlier
    // allocation's size.
    for (const std::int64_t capacity : {std::int64_t(1001), std::int64_t(-1)}) {
        try {
            code.Allocate(capacity);
            FAIL() << capacity;
        } catch (const OutOfMemory& e) {
            EXPECT_STREQ(e.what(), "Out of memory") << capacity;
        }
        EXPECT_EQ(code.Size(), 1000) << capacity;
    }
}

TEST(CodeBuffer, NeverReportsMoreTextThanItHolds) {
    CodeBuffer code;
    code.Allocate(4);
    code.AddCode("abc");
    // Capacity 4 takes three characters. Adding two more would pass it, so AddCode throws
    // length_error and keeps the text as it was.
    EXPECT_THROW(code.AddCode("de"), std::length_error);
    EXPECT_EQ(code.Text(), "abc");
    // After the refused allocation, the text length reads zero.
    EXPECT_THROW(code.Allocate(-1), OutOfMemory);
    EXPECT_EQ(code.CodeLen(), 0);
    // SetLength beyond the capacity is clamped to it, so the reported length never exceeds what
    // the buffer holds.
    code.SetLength(100);
    EXPECT_EQ(code.CodeLen(), code.Size());
}

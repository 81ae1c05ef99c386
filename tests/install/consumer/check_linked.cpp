// Checks, from C++, the object file and the assembler file that
// quorvin_add_texture() linked into this program against the pixels of
// gradient.bmp (tests/data/install/README.md).
#include "gradient_o.h"
#include "gradient_s.h"

#include <cstdio>
#include <cstring>

// Pins the array sizes at compile time: 8x8 pixels at 3 bytes make 192 bytes with a 24-byte row,
// and rgb565 at 2 bytes makes 128 bytes with a 16-byte row.
static_assert(gradient_o_SIZE == 8 * 8 * 3 && gradient_o_STRIDE == 24);
static_assert(gradient_s_SIZE == 8 * 8 * 2 && gradient_s_STRIDE == 16);
static_assert(gradient_o_UNPACK_ALIGNMENT == 8 && gradient_s_UNPACK_ALIGNMENT == 8);

// Builds both expected arrays in one pass over the picture, rows from the top, then compares each
// whole array with memcmp.
int main() {
    unsigned char rgb[8 * 8 * 3];
    unsigned char words[8 * 8 * 2];
    unsigned char* p = rgb;
    unsigned char* q = words;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Pixel (3, 5) gives r = 96, g = 160 and b = 16 * 6 = 96; in rgb565 that is 12, 40 and
            // 12, so the word is 0x650C, stored as 0x0C then 0x65.
            const int r = 32 * x;
            const int g = 32 * y;
            const int b = 16 * (x ^ y);
            *p++ = static_cast<unsigned char>(r);
            *p++ = static_cast<unsigned char>(g);
            *p++ = static_cast<unsigned char>(b);
            // rgb565, little-endian words, each channel rounded to its scale.
            const unsigned word = (unsigned(r) * 31 + 127) / 255 << 11 |
                                  (unsigned(g) * 63 + 127) / 255 << 5 |
                                  (unsigned(b) * 31 + 127) / 255;
            *q++ = static_cast<unsigned char>(word & 0xFF);
            *q++ = static_cast<unsigned char>(word >> 8);
        }
    }
    // Both comparisons always run, so a failing build reports every array that differs rather than
    // only the first.
    int failures = 0;
    if (std::memcmp(gradient_o, rgb, sizeof rgb) != 0) {
        std::fprintf(stderr, "gradient_o (object file) differs from the picture\n");
        ++failures;
    }
    if (std::memcmp(gradient_s, words, sizeof words) != 0) {
        std::fprintf(stderr, "gradient_s (assembler file) differs from the picture\n");
        ++failures;
    }
    if (failures == 0)
        std::printf("the object and assembler files as expected\n");
    // Any mismatch gives a nonzero exit status, which the test runner reads as failure.
    return failures == 0 ? 0 : 1;
}

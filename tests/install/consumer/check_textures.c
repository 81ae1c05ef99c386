/* Checks the arrays that quorvin_add_texture() compiled into this program
 * against the pixels of the pictures (see tests/data/install/README.md). */
#include <stdio.h>
#include <string.h>

extern unsigned char gradient_rgb[];
extern unsigned char stripes_16x8[];

static int failures = 0;

static void expect_bytes(const char* array, const unsigned char* got, const unsigned char* want,
                         size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (got[i] != want[i]) {
            fprintf(stderr, "%s[%zu] is 0x%02X, expected 0x%02X\n", array, i, got[i], want[i]);
            ++failures;
            return;
        }
    }
}

int main(void) {
    unsigned char want[16 * 8 * 3];

    unsigned char* p = want;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            *p++ = (unsigned char)(32 * x);
            *p++ = (unsigned char)(32 * y);
            *p++ = (unsigned char)(16 * (x ^ y));
        }
    }
    expect_bytes("gradient_rgb", gradient_rgb, want, (size_t)(p - want));

    static const unsigned char palette[4][3] = {
        {0xC0, 0x40, 0x10}, {0x20, 0xA0, 0x30}, {0x10, 0x30, 0xE0}, {0xFF, 0xFF, 0xFF}};
    p = want;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            memcpy(p, palette[(x + y) % 4], 3);
            p += 3;
        }
    }
    expect_bytes("stripes_16x8", stripes_16x8, want, (size_t)(p - want));

    if (failures == 0)
        printf("both textures as expected\n");
    return failures == 0 ? 0 : 1;
}

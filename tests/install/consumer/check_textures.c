/* Checks the arrays and headers that quorvin_add_texture() compiled into this
 * program against the pixels of the pictures (tests/data/install/README.md). */
#include "gradient_565.h"
#include "gradient_obj.h"
#include "stripes_bgra.h"

#include <stdio.h>
#include <string.h>

/* These two arrays come without a header, so they are declared here; their lengths are taken from
   the expected bytes built below. */
extern const unsigned char gradient_rgb[];
extern const unsigned char stripes_16x8[];

/* Counts every failed check across main; expect_bytes adds at most one per array. */
static int failures = 0;

static void expect_value(const char* what, long got, long want) {
    if (got != want) {
        fprintf(stderr, "%s is %ld, expected %ld\n", what, got, want);
        ++failures;
    }
}

/* Returns at the first differing byte, so a wrong array prints one line instead of one per byte. */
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

/* A channel value 0..255 rounded to the nearest step of 0..max. */
static unsigned scale(int value, unsigned max) {
    /* Adding 127 rounds to the nearest step instead of down: 96 on a scale of 31 gives (2976 +
       127) / 255 = 12, where plain division would give 11. */
    return ((unsigned)value * max + 127) / 255;
}

int main(void) {
    /* Sized for the largest array, 16 x 8 pixels at 4 bytes, which is 512 bytes; each block below
       refills it from the start and measures its length as p - want. */
    unsigned char want[16 * 8 * 4];

    unsigned char* p = want;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            *p++ = (unsigned char)(32 * x);
            *p++ = (unsigned char)(32 * y);
            *p++ = (unsigned char)(16 * (x ^ y));
        }
    }
    /* gradient_rgb and gradient_obj must both hold the same 192 bytes. */
    expect_bytes("gradient_rgb", gradient_rgb, want, (size_t)(p - want));
    expect_value("gradient_obj_SIZE", gradient_obj_SIZE, (long)(p - want));
    expect_value("gradient_obj_STRIDE", gradient_obj_STRIDE, 8 * 3);
    expect_bytes("gradient_obj", gradient_obj, want, (size_t)(p - want));

    /* rgb565 in little-endian words, each channel rounded to its scale, rows
     * from the bottom. */
    expect_value("gradient_565_WIDTH", gradient_565_WIDTH, 8);
    expect_value("gradient_565_HEIGHT", gradient_565_HEIGHT, 8);
    expect_value("gradient_565_SIZE", gradient_565_SIZE, 8 * 8 * 2);
    expect_value("gradient_565_GL_FORMAT", gradient_565_GL_FORMAT, 0x1907); /* GL_RGB */
    expect_value("gradient_565_GL_TYPE", gradient_565_GL_TYPE,
                 0x8363); /* GL_UNSIGNED_SHORT_5_6_5 */
    p = want;
    /* y counts down from 7 because this array stores its rows from the bottom. */
    for (int y = 7; y >= 0; --y) {
        for (int x = 0; x < 8; ++x) {
            const unsigned word =
                scale(32 * x, 31) << 11 | scale(32 * y, 63) << 5 | scale(16 * (x ^ y), 31);
            *p++ = (unsigned char)(word & 0xFF);
            *p++ = (unsigned char)(word >> 8);
        }
    }
    expect_bytes("gradient_565", gradient_565, want, (size_t)(p - want));

    /* Pixel (x, y) takes color (x + y) % 4, so the stripes shift one color along each row. */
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

    /* bgra8888, opaque. */
    expect_value("stripes_bgra_WIDTH", stripes_bgra_WIDTH, 16);
    expect_value("stripes_bgra_HEIGHT", stripes_bgra_HEIGHT, 8);
    expect_value("stripes_bgra_SIZE", stripes_bgra_SIZE, 16 * 8 * 4);
    expect_value("stripes_bgra_GL_FORMAT", stripes_bgra_GL_FORMAT, 0x80E1); /* GL_BGRA */
    expect_value("stripes_bgra_GL_TYPE", stripes_bgra_GL_TYPE, 0x1401);     /* GL_UNSIGNED_BYTE */
    p = want;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            /* Writes the same palette color as blue, green and red, followed by an alpha of 0xFF. */
            const unsigned char* rgb = palette[(x + y) % 4];
            *p++ = rgb[2];
            *p++ = rgb[1];
            *p++ = rgb[0];
            *p++ = 0xFF;
        }
    }
    expect_bytes("stripes_bgra", stripes_bgra, want, (size_t)(p - want));

    /* Exits 0 only when no check failed. */
    if (failures == 0)
        printf("every texture as expected\n");
    return failures == 0 ? 0 : 1;
}

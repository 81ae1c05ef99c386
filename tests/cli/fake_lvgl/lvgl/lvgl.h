/* A stand-in for LVGL 9's lvgl.h with only what an image descriptor needs,
   written for the tests from LVGL's documented layout (lv_image_dsc.h,
   lv_color.h, lv_conf.h): not LVGL's file. FAKE_LVGL_MINOR picks the minor
   version (default 3): 9.1 added lv_image_dsc_t.reserved and ARGB8565, 9.3
   lv_image_dsc_t.reserved_2, RGB565_SWAPPED and ARGB4444. The lv_conf.h
   settings a compressed image needs are on unless the compiler's command
   line sets them. */
#ifndef FAKE_LVGL_H
#define FAKE_LVGL_H

#include <stddef.h>
#include <stdint.h>

#define LVGL_VERSION_MAJOR 9
#ifdef FAKE_LVGL_MINOR
#define LVGL_VERSION_MINOR FAKE_LVGL_MINOR
#else
#define LVGL_VERSION_MINOR 3
#endif

#ifndef LV_USE_RLE
#define LV_USE_RLE 1
#endif
#ifndef LV_USE_LZ4
#define LV_USE_LZ4 1
#endif
#ifndef LV_BIN_DECODER_RAM_LOAD
#define LV_BIN_DECODER_RAM_LOAD 1
#endif
/* As lv_conf.h sets it for a GPU that wants aligned buffers. */
#define LV_ATTRIBUTE_MEM_ALIGN __attribute__((aligned(4)))

#define LV_IMAGE_HEADER_MAGIC (0x19)

typedef enum {
    LV_COLOR_FORMAT_UNKNOWN = 0,
    LV_COLOR_FORMAT_L8 = 0x06,
    LV_COLOR_FORMAT_I1 = 0x07,
    LV_COLOR_FORMAT_I2 = 0x08,
    LV_COLOR_FORMAT_I4 = 0x09,
    LV_COLOR_FORMAT_I8 = 0x0A,
    LV_COLOR_FORMAT_A1 = 0x0B,
    LV_COLOR_FORMAT_A2 = 0x0C,
    LV_COLOR_FORMAT_A4 = 0x0D,
    LV_COLOR_FORMAT_A8 = 0x0E,
    LV_COLOR_FORMAT_RGB888 = 0x0F,
    LV_COLOR_FORMAT_ARGB8888 = 0x10,
    LV_COLOR_FORMAT_XRGB8888 = 0x11,
    LV_COLOR_FORMAT_RGB565 = 0x12,
#if LVGL_VERSION_MINOR >= 1
    LV_COLOR_FORMAT_ARGB8565 = 0x13,
#endif
    LV_COLOR_FORMAT_RGB565A8 = 0x14,
#if LVGL_VERSION_MINOR >= 3
    LV_COLOR_FORMAT_ARGB4444 = 0x17,
    LV_COLOR_FORMAT_RGB565_SWAPPED = 0x1B,
#endif
} lv_color_format_t;

typedef enum {
    LV_IMAGE_FLAGS_PREMULTIPLIED = 0x0001,
    LV_IMAGE_FLAGS_COMPRESSED = 0x0008,
} lv_image_flags_t;

#if LV_BIG_ENDIAN_SYSTEM
typedef struct {
    uint32_t reserved_2 : 16;
    uint32_t stride : 16;
    uint32_t h : 16;
    uint32_t w : 16;
    uint32_t flags : 16;
    uint32_t cf : 8;
    uint32_t magic : 8;
} lv_image_header_t;
#else
typedef struct {
    uint32_t magic : 8;
    uint32_t cf : 8;
    uint32_t flags : 16;
    uint32_t w : 16;
    uint32_t h : 16;
    uint32_t stride : 16;
    uint32_t reserved_2 : 16;
} lv_image_header_t;
#endif

typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data;
#if LVGL_VERSION_MINOR >= 1
    const void* reserved;
#endif
#if LVGL_VERSION_MINOR >= 3
    const void* reserved_2;
#endif
} lv_image_dsc_t;

#define LV_IMAGE_DECLARE(var_name) extern const lv_image_dsc_t var_name

/* The calls the documentation's examples make. */
typedef struct lv_obj_t lv_obj_t;
#ifdef __cplusplus
extern "C" {
#endif
lv_obj_t* lv_screen_active(void);
lv_obj_t* lv_image_create(lv_obj_t* parent);
void lv_image_set_src(lv_obj_t* obj, const void* src);
void lv_obj_center(lv_obj_t* obj);
#ifdef __cplusplus
}
#endif

#endif

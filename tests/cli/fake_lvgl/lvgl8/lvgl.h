/* A stand-in for LVGL 8's lvgl.h with only what an image descriptor needs,
   written for the tests from LVGL 8's documented layout (lv_img_buf.h,
   lv_conf.h): not LVGL's file. LV_COLOR_DEPTH (default 16) and
   LV_COLOR_16_SWAP (default 0) come from the compiler's command line, as
   from lv_conf.h; LVGL_VERSION_MINOR is 3 unless FAKE_LVGL_MINOR says. */
#ifndef FAKE_LVGL8_H
#define FAKE_LVGL8_H

#include <stddef.h>
#include <stdint.h>

#define LVGL_VERSION_MAJOR 8
#ifdef FAKE_LVGL_MINOR
#define LVGL_VERSION_MINOR FAKE_LVGL_MINOR
#else
#define LVGL_VERSION_MINOR 3
#endif
#ifndef LV_COLOR_DEPTH
#define LV_COLOR_DEPTH 16
#endif
#ifndef LV_COLOR_16_SWAP
#define LV_COLOR_16_SWAP 0
#endif

enum {
    LV_IMG_CF_UNKNOWN = 0,
    LV_IMG_CF_RAW,
    LV_IMG_CF_RAW_ALPHA,
    LV_IMG_CF_RAW_CHROMA_KEYED,
    LV_IMG_CF_TRUE_COLOR,
    LV_IMG_CF_TRUE_COLOR_ALPHA,
    LV_IMG_CF_TRUE_COLOR_CHROMA_KEYED,
    LV_IMG_CF_INDEXED_1BIT,
    LV_IMG_CF_INDEXED_2BIT,
    LV_IMG_CF_INDEXED_4BIT,
    LV_IMG_CF_INDEXED_8BIT,
    LV_IMG_CF_ALPHA_1BIT,
    LV_IMG_CF_ALPHA_2BIT,
    LV_IMG_CF_ALPHA_4BIT,
    LV_IMG_CF_ALPHA_8BIT,
    LV_IMG_CF_RGB888,
    LV_IMG_CF_RGBA8888,
    LV_IMG_CF_RGBX8888,
    LV_IMG_CF_RGB565,
    LV_IMG_CF_RGBA5658,
    LV_IMG_CF_RGB565A8,
};
typedef uint8_t lv_img_cf_t;

#if LV_BIG_ENDIAN_SYSTEM
typedef struct {
    uint32_t h : 11;
    uint32_t w : 11;
    uint32_t reserved : 2;
    uint32_t always_zero : 3;
    uint32_t cf : 5;
} lv_img_header_t;
#else
typedef struct {
    uint32_t cf : 5;
    uint32_t always_zero : 3;
    uint32_t reserved : 2;
    uint32_t w : 11;
    uint32_t h : 11;
} lv_img_header_t;
#endif

typedef struct {
    lv_img_header_t header;
    uint32_t data_size;
    const uint8_t* data;
} lv_img_dsc_t;

#define LV_IMG_DECLARE(var_name) extern const lv_img_dsc_t var_name;

/* The calls the documentation's examples make. */
typedef struct _lv_obj_t lv_obj_t;
#ifdef __cplusplus
extern "C" {
#endif
lv_obj_t* lv_scr_act(void);
lv_obj_t* lv_img_create(lv_obj_t* parent);
void lv_img_set_src(lv_obj_t* obj, const void* src);
void lv_obj_center(lv_obj_t* obj);
#ifdef __cplusplus
}
#endif

#endif

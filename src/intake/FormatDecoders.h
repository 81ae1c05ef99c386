#pragma once

// The decoders behind the format table (PictureFormats.cpp): for each format
// a test of the file's first bytes and the decoder, with the contract of
// PictureFormat. The table is the way in; these are declared for it, for the
// icon reader (PNG inside icons) and for the per-format fuzzers.

#include "intake/PictureFormats.h"

namespace quorvin {

bool IsBmp(FileBytes file);
Picture DecodeBmpFile(FileBytes file, const DecodeLimits& limits);

bool IsIcon(FileBytes file);
Picture DecodeIconFile(FileBytes file, const DecodeLimits& limits);

// PNG through libpng: every colour type and depth, tRNS, interlacing; 16-bit
// channels rounded to 8. Ancillary chunks (text, profiles) are skipped.
bool IsPng(FileBytes file);
Picture DecodePng(FileBytes file, const DecodeLimits& limits);

// JPEG through libjpeg-turbo: baseline and progressive, grey, RGB, YCbCr,
// CMYK and YCCK (Adobe's inverted CMYK too); the EXIF orientation applied.
bool IsJpeg(FileBytes file);
Picture DecodeJpeg(FileBytes file, const DecodeLimits& limits);

// GIF through giflib: the first frame on the logical screen, with its
// transparent colour.
bool IsGif(FileBytes file);
Picture DecodeGif(FileBytes file, const DecodeLimits& limits);

// WebP through libwebp: lossy, lossless, with alpha.
bool IsWebp(FileBytes file);
Picture DecodeWebp(FileBytes file, const DecodeLimits& limits);

// Netpbm pictures, our own: P1 to P6 and PAM (P7: BLACKANDWHITE, GRAYSCALE,
// RGB and their _ALPHA forms); a maxval other than 255 scaled to 0-255.
bool IsPnm(FileBytes file);
Picture DecodePnm(FileBytes file, const DecodeLimits& limits);

// Truevision TGA, our own: true colour (15, 16, 24, 32 bits), colour-mapped,
// grey, each plain or run-length encoded; either origin (bottom or top,
// left or right). It has no signature: a plausible header is the test.
bool IsTga(FileBytes file);
Picture DecodeTga(FileBytes file, const DecodeLimits& limits);

} // namespace quorvin

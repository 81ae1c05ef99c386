#pragma once

#include "common/Picture.h"

namespace quorvin {

// `picture` (decoded, not empty) resampled to width x height (each from 1)
// with a separable Lanczos-3 filter, widened by the scale factor when it
// shrinks. The work is done in linear light (sRGB decoded by a table and
// encoded back rounded to the nearest value) on premultiplied alpha, so
// that fully transparent pixels lend no colour to their neighbours; a pixel
// that comes out fully transparent is 0x00000000. Edges are handled by
// leaving out the taps past them and scaling the others up to a sum of 1,
// so a flat picture stays exactly flat.
//
// Memory: the output and a ring of filtered rows, at most 16 bytes per
// pixel of the narrower of the input and output widths times the input
// height. Nothing is allocated per row or pixel.
Picture Resample(const Picture& picture, int width, int height);

} // namespace quorvin

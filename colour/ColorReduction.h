#pragma once
// The colour reduction driver: turns a bitmap of any depth into a new 8-bit bitmap whose colour
// table holds at most 256 colours, from one of the palette sources of ReduceMode and one of the
// pixel mappings of DitherKind. Rows are walked serpentine: row 0 left to right, row 1 right to
// left, and so on, whatever the engine.

#include <memory>

#include "colour/ReduceKinds.h"
#include "platform/Bitmap.h"
#include "platform/Palette.h"

// Returns a new bitmap that the caller owns.
//
// - ReduceMode::Off: a 24-bit copy of the source; the source is left as it is.
// - Any other mode converts the source in place to 24 bits per pixel first; it stays so.
// - reductionDepth is read by ReduceMode::Quantized only, which asks for 2^reductionDepth colours
//   (the depth is kept within 0..8); suppliedPalette by ReduceMode::GivenPalette only.
// - A mode above 9, a palette source that gives no usable palette (GivenPalette without a
//   palette) or a dither above 6 raise nothing and return an empty bitmap, 1 bit per pixel when
//   the source has more than 500000 pixels.
// - A source without pixels fails with GIFException "Invalid image dimensions"; failures of the
//   row access and the palette sources pass through unchanged.
std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap& source, ReduceMode mode, DitherKind dither, int reductionDepth,
                                            const TPalette& suppliedPalette);

#pragma once
// Fitting a picture into a frame size: scaled with its aspect kept, centred on white.

#include "platform/Bitmap.h"

struct FitResult {
    double Scale = 0;
    int Width = 0;   // fitted width, at most the frame's
    int Height = 0;  // fitted height, at most the frame's
};

// The scale min(h / H, w / W) and the fitted size RoundEven(W x s) x RoundEven(H x s). Fails with
// an EToolkitError for a non-positive side or a fitted side of 0.
FitResult FitScale(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight);

// Replaces the picture by a 24-bit frameWidth x frameHeight picture: the source resampled to its
// fitted size (untouched when that is its own size) and centred on white, any odd band pixel
// going to the right or bottom.
void ResizeToFit(TBitmap& picture, int frameWidth, int frameHeight);

// Resamples source to width x height with the triangle filter, rows first, then columns; target
// becomes 24-bit and may be source itself. EInvalidGraphicOperation for a non-positive size.
void Resample(const TBitmap& source, TBitmap& target, int width, int height);

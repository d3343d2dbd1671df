// Fitting pictures into a frame: the scale rule, the centring on white, and the calls into the
// triangle-filter resampler (its arithmetic is documented in Resampler.cpp).

#include "toolkit/Resize.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "platform/Exceptions.h"
#include "toolkit/Errors.h"
#include "toolkit/Resampler.h"

namespace {

int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// Moves the top-left fitted part of a picture already sized to the frame to (left, top) and
// whitens what it leaves behind.
void CentreInPlace(TBitmap& picture, int fittedWidth, int fittedHeight, int left, int top) {
    const size_t leftBytes = static_cast<size_t>(left) * 3;
    const size_t fittedBytes = static_cast<size_t>(fittedWidth) * 3;
    // Rows move from the bottom up: row y goes to row y + top, never above it, so no row is
    // overwritten before it is read.
    for (int y = fittedHeight - 1; y >= 0; --y) {
        uint8_t* row = picture.ScanLine(y + top);
        // memmove, as with top 0 a row moves within itself; the left band is whitened only after
        // the move, since before it those bytes may still hold pixels to move.
        std::memmove(row + leftBytes, picture.ScanLine(y), fittedBytes);
        std::memset(row, 0xFF, leftBytes);
    }
    // Whitened last, as these rows were sources of the moves above.
    for (int y = 0; y < top; ++y) std::memset(picture.ScanLine(y), 0xFF, static_cast<size_t>(picture.Width()) * 3);
}

}  // namespace

// Example: 400 x 300 into 200 x 200 gives the scale min(200/300, 200/400) = 0.5 and the fitted
// size 200 x 150.
FitResult FitScale(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight) {
    if (sourceWidth <= 0) throw EToolkitError("宽度不能为0或负数!");
    if (sourceHeight <= 0) throw EToolkitError("高度不能为0或负数!");
    if (frameWidth <= 0) throw EToolkitError("新宽度不能为0或负数!");
    if (frameHeight <= 0) throw EToolkitError("新高度不能为0或负数!");
    const double scale = std::min(static_cast<double>(frameHeight) / sourceHeight,
                                  static_cast<double>(frameWidth) / sourceWidth);
    FitResult fit{scale, RoundEven(sourceWidth * scale), RoundEven(sourceHeight * scale)};
    // A very thin source rounds to nothing: 1000 x 1 into 10 x 10 has the scale 0.01 and a fitted
    // height of RoundEven(0.01) = 0.
    if (fit.Width == 0) throw EToolkitError("新宽度不能为0!");
    if (fit.Height == 0) throw EToolkitError("新高度不能为0!");
    assert(fit.Width <= frameWidth && fit.Height <= frameHeight);
    return fit;
}

void Resample(const TBitmap& source, TBitmap& target, int width, int height) {
    if (width <= 0 || height <= 0 || source.Empty())
        throw EInvalidGraphicOperation("Cannot resample to or from an empty picture");
    // The resampler reads 24-bit rows that the target does not share.
    TBitmap copy;
    const TBitmap* from = &source;
    // Needed when source is target, whose pixels the resizing below would discard before they are
    // read, or when the source is not 24-bit.
    if (&source == &target || source.PixelFormat() != TPixelFormat::Bit24) {
        copy.Assign(source);
        copy.SetPixelFormat(TPixelFormat::Bit24);
        from = &copy;
    }
    target.SetSize(0, 0);
    target.SetPixelFormat(TPixelFormat::Bit24);
    target.SetSize(width, height);
    resampler::ResampleBgr(from->ScanLine(0), from->Stride(), from->Width(), from->Height(), target.ScanLine(0),
                           target.Stride(), width, height);
}

void ResizeToFit(TBitmap& picture, int frameWidth, int frameHeight) {
    const FitResult fit = FitScale(picture.Width(), picture.Height(), frameWidth, frameHeight);
    // ResampleBgr reads 24-bit rows, and every path below leaves a 24-bit picture.
    picture.SetPixelFormat(TPixelFormat::Bit24);
    // Integer halving puts an odd pixel right or bottom: 151 fitted columns in a frame of 200
    // leave 24 on the left and 25 on the right.
    const int left = (frameWidth - fit.Width) / 2;
    const int top = (frameHeight - fit.Height) / 2;

    // Already at its fitted size: no resampling, only enlarging and centring, or nothing at all
    // when it already fills the frame.
    if (fit.Width == picture.Width() && fit.Height == picture.Height()) {
        if (fit.Width == frameWidth && fit.Height == frameHeight) return;
        picture.SetSize(frameWidth, frameHeight);
        CentreInPlace(picture, fit.Width, fit.Height, left, top);
        return;
    }

    TBitmap frame(frameWidth, frameHeight, TPixelFormat::Bit24);
    // The resampler writes only the fitted rectangle, starting at (left, top) and stepping by the
    // frame's stride.
    uint8_t* origin = frame.ScanLine(top) + static_cast<size_t>(left) * 3;
    resampler::ResampleBgr(picture.ScanLine(0), picture.Stride(), picture.Width(), picture.Height(), origin,
                           frame.Stride(), fit.Width, fit.Height);
    picture.Swap(frame);
    picture.Changed();
}

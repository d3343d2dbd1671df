#pragma once
// Drawing on a bitmap: pixels, fills, unscaled and stretched drawing, and copies with raster
// operations. Text is drawn by the toolkit, not here.

#include "platform/Graphic.h"
#include "platform/Types.h"

class TBitmap;

// How a copied source pixel meets the target pixel.
enum class TCopyMode { SrcCopy, SrcInvert, SrcAnd, SrcPaint };

class TCanvas {
public:
    explicit TCanvas(TBitmap& owner) : m_Owner(owner) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBitmap& Bitmap() const { return m_Owner; }

    // kNoColor outside the picture.
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    TColor BrushColor = kWhite;
    TCopyMode CopyMode = TCopyMode::SrcCopy;

    void FillRect(const TRect& rect);
    void FillRect(const TRect& rect, TColor color);

    // Draws a graphic at its own size with its top-left corner at (x, y).
    void Draw(int x, int y, TGraphic& graphic);
    // Draws a graphic stretched into rect.
    void StretchDraw(const TRect& rect, TGraphic& graphic);
    // Copies sourceRect of source into rect with CopyMode, nearest neighbour when the sizes differ.
    void CopyRect(const TRect& rect, const TCanvas& source, const TRect& sourceRect);

    // The bitmap-to-bitmap copy behind the operations above; clipped on both sides.
    void CopyBitmap(const TRect& rect, const TBitmap& source, const TRect& sourceRect, TCopyMode mode);

    TNotifyEvent OnChange;
    void Changed();

private:
    TBitmap& m_Owner;
};

/*
 * Drawing operations of a canvas bound to one bitmap, its owner. Pixels are read and written
 * through the owner's per-pixel and blue-green-red row access, so the bitmap handles every format
 * itself. Each operation that changes pixels ends in Changed, which calls the canvas's OnChange
 * handler and then notifies the owner. Copies between bitmaps clip to the target, scale by nearest
 * neighbour and combine source with target according to a copy mode.
 */
#include "platform/Canvas.h"

#include <algorithm>
#include <vector>

#include "platform/Bitmap.h"

TColor TCanvas::Pixel(int x, int y) const { return m_Owner.PixelColor(x, y); }

void TCanvas::SetPixel(int x, int y, TColor color) {
    m_Owner.SetPixelColor(x, y, color);
    Changed();
}

void TCanvas::FillRect(const TRect& rect) { FillRect(rect, BrushColor); }

// Clips to the picture; a rectangle that is empty or wholly outside changes nothing and sends no
// notification.
void TCanvas::FillRect(const TRect& rect, TColor color) {
    const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, m_Owner.Width());
    const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, m_Owner.Height());
    if (x0 >= x1 || y0 >= y1) return;
    // One row of the colour, built once and written to every clipped row.
    std::vector<uint8_t> row(static_cast<size_t>(x1 - x0) * 3);
    for (size_t i = 0; i < row.size(); i += 3) {
        row[i] = BlueOf(color);
        row[i + 1] = GreenOf(color);
        row[i + 2] = RedOf(color);
    }
    for (int y = y0; y < y1; ++y) m_Owner.WriteBgr(y, x0, x1 - x0, row.data());
    Changed();
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
    // The graphic draws itself at its own size, with its top-left corner at x, y.
    graphic.Draw(*this, Bounds(x, y, graphic.Width(), graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) { graphic.Draw(*this, rect); }

void TCanvas::CopyRect(const TRect& rect, const TCanvas& source, const TRect& sourceRect) {
    CopyBitmap(rect, source.Bitmap(), sourceRect, CopyMode);
}

void TCanvas::CopyBitmap(const TRect& rect, const TBitmap& source, const TRect& sourceRect, TCopyMode mode) {
    if (rect.IsEmpty() || sourceRect.IsEmpty() || source.Empty()) return;
    if (&source == &m_Owner) {  // overlapping copies read a snapshot
        TBitmap snapshot;
        snapshot.Assign(source);
        CopyBitmap(rect, snapshot, sourceRect, mode);
        return;
    }
    const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, m_Owner.Width());
    const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, m_Owner.Height());
    if (x0 >= x1 || y0 >= y1) return;
    const int64_t dstWidth = rect.Width(), dstHeight = rect.Height();
    const int64_t srcWidth = sourceRect.Width(), srcHeight = sourceRect.Height();

    // Nearest neighbour: target column x shows source column Left + (x - rect.Left) * srcWidth / dstWidth.
    const int span = x1 - x0;
    std::vector<int> sourceColumn(static_cast<size_t>(span));
    bool allInside = true;
    for (int x = x0; x < x1; ++x) {
        // Uses the unclipped rect, so clipping does not shift the mapping; the product is computed
        // in int64. A rect 4 wide over a source 2 wide maps columns 0 to 3 onto 0, 0, 1, 1.
        const int sx = sourceRect.Left + static_cast<int>((x - rect.Left) * srcWidth / dstWidth);
        const bool inside = sx >= 0 && sx < source.Width();
        // Columns that map outside the source get -1 and keep the target's pixel.
        sourceColumn[static_cast<size_t>(x - x0)] = inside ? sx : -1;
        allInside = allInside && inside;
    }
    // A plain copy whose every column lands in the source overwrites the whole span, so the target
    // row need not be read first.
    const bool readTarget = mode != TCopyMode::SrcCopy || !allInside;

    std::vector<uint8_t> sourceRow(static_cast<size_t>(source.Width()) * 3);
    std::vector<uint8_t> targetRow(static_cast<size_t>(span) * 3);
    int loadedRow = -1;
    for (int y = y0; y < y1; ++y) {
        const int sy = sourceRect.Top + static_cast<int>((y - rect.Top) * srcHeight / dstHeight);
        if (sy < 0 || sy >= source.Height()) continue;
        // When enlarging, several target rows share one source row, and it is read only once.
        if (sy != loadedRow) {
            source.ReadBgr(sy, 0, source.Width(), sourceRow.data());
            loadedRow = sy;
        }
        if (readTarget) m_Owner.ReadBgr(y, x0, span, targetRow.data());
        for (int i = 0; i < span; ++i) {
            const int sx = sourceColumn[static_cast<size_t>(i)];
            if (sx < 0) continue;
            const uint8_t* s = &sourceRow[static_cast<size_t>(sx) * 3];
            uint8_t* d = &targetRow[static_cast<size_t>(i) * 3];
            for (int c = 0; c < 3; ++c) {
                switch (mode) {
                case TCopyMode::SrcCopy: d[c] = s[c]; break;
                // Invert, and, and paint combine each channel bitwise with the target byte.
                case TCopyMode::SrcInvert: d[c] ^= s[c]; break;
                case TCopyMode::SrcAnd: d[c] &= s[c]; break;
                case TCopyMode::SrcPaint: d[c] |= s[c]; break;
                }
            }
        }
        m_Owner.WriteBgr(y, x0, span, targetRow.data());
    }
    Changed();
}

void TCanvas::Changed() {
    // The canvas's handler runs first, then the owner's own notification.
    if (OnChange) OnChange(m_Owner);
    m_Owner.Changed();
}

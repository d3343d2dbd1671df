// Frame rendering: a frame's indices turned into an 8-bit bitmap with the frame's palette (or
// dithered onto the colour cube), its transparency mask, drawing a frame onto a canvas, and the
// document's single-frame drawing and composite.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "colour/ColorLookup.h"
#include "colour/DIB.h"
#include "colour/Ditherers.h"
#include "colour/Palettes.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "gif/Percent.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"

namespace {

const char* const kRenderingText = "Rendering...";
// Above this many pixels the bitmap is first made 1 bit deep, so that no full-depth picture of
// that size exists before the writer hands over its own.
constexpr int64_t kOneBitStepPixels = 500000;
// Progress is reported once every this many rows.
constexpr int kProgressRows = 32;

void ReportProgress(TGIFSubImage& frame, TProgressStage stage, int percent, bool redraw = false) {
    if (TGIFImage* document = frame.Document())
        document->Progress(frame, stage, percent, redraw, TRect{}, kRenderingText);
}


void ReportRow(TGIFSubImage& frame, int row, int height) {
    if (row % kProgressRows == 0) ReportProgress(frame, TProgressStage::Running, RoundedPercent(row, height));
}

// The mask as it is built: rows of ((width + 15) >> 4) x 2 bytes, pixel 0 in bit 7 of the first
// byte, a set bit marking a transparent pixel.
class TMaskRows {
public:
    TMaskRows(int width, int height)
        : m_Width(width), m_Height(height), m_RowBytes(static_cast<size_t>((width + 15) >> 4) * 2) {
        try {
            m_Bytes.assign(m_RowBytes * static_cast<size_t>(height), 0);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    }

    void Set(int x, int y) {
        m_Bytes[static_cast<size_t>(y) * m_RowBytes + static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
        m_AnySet = true;
    }

    // A black and white bitmap of the same rows (white = transparent); none when no bit is set.
    std::unique_ptr<TBitmap> ToBitmap() const {
        if (!m_AnySet) return nullptr;
        auto mask = std::make_unique<TBitmap>(m_Width, m_Height, TPixelFormat::Bit1);
        // The bitmap's rows are padded to 4 bytes, so they are copied one by one.
        for (int y = 0; y < m_Height; ++y)
            std::memcpy(mask->ScanLine(y), &m_Bytes[static_cast<size_t>(y) * m_RowBytes], m_RowBytes);
        return mask;
    }

private:
    int m_Width;
    int m_Height;
    size_t m_RowBytes;
    std::vector<uint8_t> m_Bytes;
    bool m_AnySet = false;
};

// What rendering needs to know about transparency: the mask to fill, if one is wanted, and the
// transparent index.
struct TMaskTarget {
    TMaskRows* Rows = nullptr;
    int TransparentIndex = -1;
};

// The indices as they stand, under the frame's palette.
void RenderPlain(TGIFSubImage& frame, TBitmap& bitmap, const TMaskTarget& mask) {
    const int width = frame.Width();
    const int height = frame.Height();
    TDIBWriter writer(bitmap, TPixelFormat::Bit8, width, height, frame.FramePalette());
    std::vector<uint8_t> scratch(static_cast<size_t>(width));
    const TFrameIndices pixels = frame.Indices();
    for (int row = 0; row < height; ++row) {
        ReportRow(frame, row, height);
        const uint8_t* indices = pixels.ReadRow(row, scratch.data());
        std::memcpy(writer.RowStart(row), indices, static_cast<size_t>(width));
        if (mask.Rows)
            for (int x = 0; x < width; ++x)
                if (indices[x] == mask.TransparentIndex) mask.Rows->Set(x, row);
    }
    writer.Finish();
}

// Each pixel's colour diffused onto the colour cube, serpentine. Transparent pixels are skipped
// by the ditherer, so they neither send nor receive error.
void RenderDithered(TGIFSubImage& frame, TBitmap& bitmap, const TMaskTarget& mask) {
    const int width = frame.Width();
    const int height = frame.Height();
    // The lookup's indices are cube indices; a palette the frame cached before dithering was
    // wanted would not match them.
    TPalette palette = frame.FramePalette();
    const TPalette cube = MakeCubePalette();
    if (!(palette == cube)) palette = cube;
    const TNetscapeColorLookup lookup(palette);
    TFloydSteinbergDitherer ditherer(width, lookup);
    TDIBWriter writer(bitmap, TPixelFormat::Bit8, width, height, palette);

    // Indices beyond the table, and every index of a frame without any table, read as black, as
    // they do in the plain variant.
    std::array<TGIFColor, 256> colors{};
    const auto entries = frame.ActiveMap().Entries();
    std::copy(entries.begin(), entries.end(), colors.begin());

    // Transparent pixels hold the cube entry of the transparent colour, so that a bitmap drawn
    // without its mask shows that colour there.
    uint8_t fillIndex = 0;
    if (mask.Rows) {
        const TGIFColor& key = colors[static_cast<size_t>(mask.TransparentIndex)];
        uint8_t r = 0, g = 0, b = 0;
        fillIndex = lookup.MapColor(key.Red, key.Green, key.Blue, r, g, b);
    }

    std::vector<uint8_t> scratch(static_cast<size_t>(width));
    const TFrameIndices pixels = frame.Indices();
    for (int row = 0; row < height; ++row) {
        ReportRow(frame, row, height);
        const uint8_t* indices = pixels.ReadRow(row, scratch.data());
        uint8_t* line = writer.RowStart(row);
        for (int x = ditherer.CurrentColumn(); x >= 0 && x < width; x = ditherer.CurrentColumn()) {
            const uint8_t index = indices[x];
            if (mask.Rows && index == mask.TransparentIndex) {
                mask.Rows->Set(x, row);
                line[x] = fillIndex;
                ditherer.SkipPixel();
            } else {
                const TGIFColor& color = colors[index];
                uint8_t r = 0, g = 0, b = 0;
                line[x] = ditherer.DitherPixel(color.Red, color.Green, color.Blue, r, g, b);
            }
        }
        ditherer.BeginNextRow();
    }
    writer.Finish();
}

TRect Intersection(const TRect& a, const TRect& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// Copies image stretched from sourceRect into target, nearest neighbour, but only within clip and
// only where the mask bit is 0; the canvas keeps its pixels where the bit is 1.
void CopyThroughMask(TCanvas& canvas, const TRect& target, const TRect& clip, const TBitmap& image,
                     const TBitmap& mask, const TRect& sourceRect) {
    TBitmap& surface = canvas.Bitmap();
    const TRect area = Intersection(Intersection(target, clip), TRect{0, 0, surface.Width(), surface.Height()});
    if (area.IsEmpty() || sourceRect.IsEmpty()) return;
    const int64_t targetWidth = target.Width(), targetHeight = target.Height();
    const int64_t sourceWidth = sourceRect.Width(), sourceHeight = sourceRect.Height();

    std::vector<int> sourceColumn(static_cast<size_t>(area.Width()));
    for (int x = area.Left; x < area.Right; ++x)
        sourceColumn[static_cast<size_t>(x - area.Left)] =
            sourceRect.Left + static_cast<int>((x - target.Left) * sourceWidth / targetWidth);
    std::vector<uint8_t> imageRow(static_cast<size_t>(image.Width()) * 3);
    std::vector<uint8_t> surfaceRow(static_cast<size_t>(area.Width()) * 3);
    int loadedRow = -1;
    for (int y = area.Top; y < area.Bottom; ++y) {
        const int sy = sourceRect.Top + static_cast<int>((y - target.Top) * sourceHeight / targetHeight);
        if (sy < 0 || sy >= image.Height()) continue;
        if (sy != loadedRow) {
            image.ReadBgr(sy, 0, image.Width(), imageRow.data());
            loadedRow = sy;
        }
        const uint8_t* maskRow = mask.ScanLine(sy);
        surface.ReadBgr(y, area.Left, area.Width(), surfaceRow.data());
        for (size_t i = 0; i < sourceColumn.size(); ++i) {
            const int sx = sourceColumn[i];
            if (sx < 0 || sx >= image.Width() || ((maskRow[sx >> 3] << (sx & 7)) & 0x80) != 0) continue;
            std::memcpy(&surfaceRow[i * 3], &imageRow[static_cast<size_t>(sx) * 3], 3);
        }
        surface.WriteBgr(y, area.Left, area.Width(), surfaceRow.data());
    }
}

}  // namespace

TBitmap* TGIFSubImage::FrameBitmap() {
    if (m_CachedBitmap) return m_CachedBitmap.get();
    if (IsEmpty()) return nullptr;
    TGIFImage* document = Document();

    // The mask is settled only when rendering completes, so that a cancelled rendering leaves it
    // due for the next one instead of losing it.
    const bool maskWanted = m_MaskPending && m_HasTransparency && m_ControlExt;
    std::unique_ptr<TBitmap> bitmap;
    std::unique_ptr<TBitmap> mask;
    try {
        ReportProgress(*this, TProgressStage::Starting, 0);
        try {
            bitmap = std::make_unique<TBitmap>();
            if (int64_t{Width()} * Height() > kOneBitStepPixels) bitmap->SetPixelFormat(TPixelFormat::Bit1);
            std::unique_ptr<TMaskRows> maskRows;
            if (maskWanted) maskRows = std::make_unique<TMaskRows>(Width(), Height());
            const TMaskTarget target{maskRows.get(), maskWanted ? m_ControlExt->TransparentIndex() : -1};
            if (document && document->WantsDither())
                RenderDithered(*this, *bitmap, target);
            else
                RenderPlain(*this, *bitmap, target);
            if (maskRows) mask = maskRows->ToBitmap();
        } catch (...) {
            ReportProgress(*this, TProgressStage::Ending, 0, document && document->PaletteModified());
            throw;
        }
        ReportProgress(*this, TProgressStage::Ending, 100, document && document->PaletteModified());
    } catch (const EAbort&) {
        // A progress handler cancelled: no bitmap, and nothing cached.
        return nullptr;
    }

    m_MaskPending = false;
    if (maskWanted) m_CachedMask = std::move(mask);
    m_CachedBitmap = std::move(bitmap);
    if (document && document->PaletteModified()) document->Changed(*this);
    return m_CachedBitmap.get();
}

bool TGIFSubImage::EnsureMask() {
    if (m_MaskPending && m_HasTransparency) {
        DropCachedBitmap();
        FrameBitmap();
    }
    return m_CachedMask != nullptr;
}

void TGIFSubImage::DrawOn(TCanvas& canvas, const TRect& rect, bool tile, bool transparent) {
    // The mask comes first: building it renders the frame again.
    const bool masked = transparent && m_HasTransparency && EnsureMask();
    const TBitmap* bitmap = FrameBitmap();
    if (!bitmap) return;
    const TRect whole{0, 0, bitmap->Width(), bitmap->Height()};

    if (!tile) {
        const TRect target = ScaledArea(rect);
        if (masked)
            CopyThroughMask(canvas, target, target, *bitmap, *m_CachedMask, whole);
        else
            canvas.CopyBitmap(target, *bitmap, whole, TCopyMode::SrcCopy);
    } else {
        // Tiles keep the frame's size and repeat at the logical screen's pitch; they are clipped
        // to rect, which they stand for.
        const TGIFImage* document = Document();
        const int pitchX = std::max(document ? document->Width() : 0, 1);
        const int pitchY = std::max(document ? document->Height() : 0, 1);
        for (int left = rect.Left + Left(); left < rect.Right; left += pitchX)
            for (int top = rect.Top + Top(); top < rect.Bottom; top += pitchY) {
                const TRect target = Bounds(left, top, whole.Right, whole.Bottom);
                if (masked) {
                    CopyThroughMask(canvas, target, rect, *bitmap, *m_CachedMask, whole);
                    continue;
                }
                const TRect clipped = Intersection(target, rect);
                if (clipped.IsEmpty()) continue;
                const TRect source = Bounds(clipped.Left - left, clipped.Top - top, clipped.Width(), clipped.Height());
                canvas.CopyBitmap(clipped, *bitmap, source, TCopyMode::SrcCopy);
            }
    }
    if (masked) canvas.Changed();
}

void TGIFSubImage::CopyIntoBitmap(TBitmap& bitmap) {
    if (const TBitmap* rendered = FrameBitmap()) {
        bitmap.Assign(*rendered);
        return;
    }
    const TBitmap empty;
    bitmap.Assign(empty);
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
    const int count = m_Frames.ItemCount();
    if (m_Drawing || count == 0) return;
    m_Drawing = true;
    struct Guard {
        bool& Flag;
        ~Guard() { Flag = false; }
    } guard{m_Drawing};
    if (count > 1 && (DrawFlags & DrawFlags::Animate)) {
        DrawAnimated(canvas, rect);
        return;
    }
    const int index = PinnedFrame >= 0 && PinnedFrame < count ? PinnedFrame : 0;
    m_Frames.ItemAt(index)->DrawOn(canvas, rect, (DrawFlags & DrawFlags::Tile) != 0,
                                   (DrawFlags & DrawFlags::Transparent) != 0);
}

TBitmap* TGIFImage::CompositeBitmap() {
    if (m_Frames.ItemCount() == 0) return nullptr;
    if (m_CachedBitmap) return m_CachedBitmap.get();
    TGIFSubImage& first = *m_Frames.ItemAt(0);
    // Rendered before anything is cached, so that a cancelled rendering caches no composite.
    const TBitmap* rendered = first.FrameBitmap();
    if (!rendered && !first.IsEmpty()) return nullptr;

    auto composite = std::make_unique<TBitmap>();
    if (rendered && first.Width() == Width() && first.Height() == Height()) {
        composite->Assign(*rendered);
    } else {
        composite->SetPalette(Palette());
        composite->SetSize(Width(), Height());
        first.DrawOn(composite->Canvas(), TRect{0, 0, Width(), Height()}, false, false);
    }
    composite->OnChange = [this](TObject& sender) { Changed(sender); };
    m_CachedBitmap = std::move(composite);
    return m_CachedBitmap.get();
}

void TGIFImage::AssignTo(TPersistent& target) const {
    auto* bitmap = dynamic_cast<TBitmap*>(&target);
    if (!bitmap) {
        TGraphic::AssignTo(target);
        return;
    }
    // The composite is derived state that rendering caches; copying out does not change the document.
    if (const TBitmap* composite = const_cast<TGIFImage*>(this)->CompositeBitmap()) {
        bitmap->Assign(*composite);
        return;
    }
    const TBitmap empty;
    bitmap->Assign(empty);
}

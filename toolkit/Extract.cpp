#include "toolkit/Extract.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Palette.h"

namespace {

// What drawing the plain rendering would give, written straight into the picture's rows: each
// index takes its colour in the frame's palette, indices past its end are black. Building the
// 8-bit bitmap first would only add copies; the split uses every frame once.
std::array<uint8_t, 256 * 3> PlainColours(TGIFSubImage& frame) {
    const TPalette palette = frame.FramePalette();
    std::array<uint8_t, 256 * 3> bgr{};
    const auto entries = palette.Entries();
    for (size_t i = 0; i < std::min<size_t>(entries.size(), 256); ++i) {
        bgr[i * 3] = entries[i].Blue;
        bgr[i * 3 + 1] = entries[i].Green;
        bgr[i * 3 + 2] = entries[i].Red;
    }
    return bgr;
}

void CopyPlainColours(TGIFSubImage& frame, TBitmap& picture) {
    const std::array<uint8_t, 256 * 3> bgr = PlainColours(frame);
    const int width = frame.Width();
    std::vector<uint8_t> scratch(static_cast<size_t>(width));
    for (int y = 0; y < frame.Height(); ++y) {
        const uint8_t* indices = frame.ReadRow(y, scratch.data());
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < width; ++x) std::memcpy(row + x * 3, &bgr[indices[x] * 3], 3);
    }
}

}  // namespace

bool ExtractFrame(TGIFImage& document, int index, TBitmap& picture) {
    if (index < 0 || index >= document.Frames().ItemCount()) return false;
    TGIFSubImage& frame = *document.Frames().ItemAt(index);
    picture.SetPixelFormat(TPixelFormat::Bit24);
    // A fresh white area of the frame's size: nothing of the previous picture is worth keeping.
    picture.SetSize(0, 0);
    picture.SetSize(frame.Width(), frame.Height());
    if (frame.IsEmpty()) return true;
    if (PlainColours(document, frame)) {
        CopyPlainColours(frame, picture);
    } else if (TBitmap* bitmap = frame.FrameBitmap()) {
        // Opaque: the bitmap's colour table decides every pixel, the transparent index included.
        const TRect whole{0, 0, bitmap->Width(), bitmap->Height()};
        picture.Canvas().CopyBitmap(whole, *bitmap, whole, TCopyMode::SrcCopy);
    }
    picture.SetPixelFormat(TPixelFormat::Bit24);
    return true;
}

bool PlainColours(const TGIFImage& document, const TGIFSubImage& frame) {
    return !frame.CachedBitmap() && !document.WantsDither();
}

TFrameRows::TFrameRows(TGIFSubImage& frame) : TFrameRows(frame, frame.Width(), frame.Height()) {
    m_Left = 0;
    m_Top = 0;
}

TFrameRows::TFrameRows(TGIFSubImage& frame, int canvasWidth, int canvasHeight)
    : m_Frame(frame), m_Width(canvasWidth), m_Height(canvasHeight), m_Left(frame.Left()), m_Top(frame.Top()) {
    if (!frame.IsEmpty()) m_Colours = PlainColours(frame);
    m_Indices.resize(static_cast<size_t>(frame.Width()));
    m_Row.resize(static_cast<size_t>(std::max(m_Width, 0)) * 3);
}

const uint8_t* TFrameRows::Row(int y) {
    std::fill(m_Row.begin(), m_Row.end(), uint8_t{0xFF});
    const TGIFSubImage& frame = m_Frame;
    const int row = y - m_Top;
    if (frame.IsEmpty() || frame.PixelBytes() == 0 || row < 0 || row >= frame.Height()) return m_Row.data();
    const int columns = std::min(frame.Width(), m_Width - m_Left);
    if (columns <= 0) return m_Row.data();
    const uint8_t* indices = frame.ReadRow(row, m_Indices.data());
    uint8_t* out = m_Row.data() + static_cast<size_t>(m_Left) * 3;
    for (int x = 0; x < columns; ++x, out += 3) std::memcpy(out, &m_Colours[indices[x] * 3u], 3);
    return m_Row.data();
}

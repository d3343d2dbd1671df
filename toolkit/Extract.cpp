#include "toolkit/Extract.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Canvas.h"
#include "platform/Palette.h"

namespace {

// What drawing the plain rendering would give each index, as blue, green, red: its colour in the
// frame's palette, black past its end. Copying these straight into the rows spares building the
// 8-bit bitmap first; the split uses every frame once.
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
        TFrameRows rows(frame);
        for (int y = 0; y < rows.Height(); ++y) std::memcpy(picture.ScanLine(y), rows.Row(y), size_t{3} * rows.Width());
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

TFrameRows::TFrameRows(TGIFSubImage& frame) : TFrameRows(frame, frame.Width(), frame.Height(), 0, 0) {}

TFrameRows::TFrameRows(TGIFSubImage& frame, int canvasWidth, int canvasHeight)
    : TFrameRows(frame, canvasWidth, canvasHeight, frame.Left(), frame.Top()) {}

TFrameRows::TFrameRows(TGIFSubImage& frame, int width, int height, int left, int top)
    : m_Frame(frame), m_Width(width), m_Height(height), m_Left(left), m_Top(top) {
    if (!frame.IsEmpty()) m_Colours = PlainColours(frame);
    m_Scratch.resize(static_cast<size_t>(frame.Width()));
    m_Row.resize(static_cast<size_t>(std::max(m_Width, 0)) * 3);
}

const uint8_t* TFrameRows::Row(int y) {
    const TGIFSubImage& frame = m_Frame;
    const int row = y - m_Top;
    const bool inside = !frame.IsEmpty() && frame.PixelBytes() != 0 && row >= 0 && row < frame.Height();
    const int columns = inside ? std::clamp(m_Width - m_Left, 0, frame.Width()) : 0;
    // Only the canvas around the frame is white.
    const auto begin = static_cast<size_t>(columns > 0 ? m_Left : 0) * 3;
    const size_t end = begin + static_cast<size_t>(columns) * 3;
    std::fill(m_Row.begin(), m_Row.begin() + static_cast<std::ptrdiff_t>(begin), uint8_t{0xFF});
    std::fill(m_Row.begin() + static_cast<std::ptrdiff_t>(end), m_Row.end(), uint8_t{0xFF});
    if (columns == 0) return m_Row.data();
    if (!m_Read) {
        m_Indices = frame.Indices();
        m_Read = true;
    }
    const uint8_t* indices = m_Indices.ReadRow(row, m_Scratch.data());
    uint8_t* out = m_Row.data() + begin;
    for (int x = 0; x < columns; ++x, out += 3) std::memcpy(out, &m_Colours[indices[x] * 3u], 3);
    return m_Row.data();
}

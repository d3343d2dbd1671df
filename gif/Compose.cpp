/*
 * Replays a GIF document frame by frame onto one 24-bit screen bitmap. Each ComposeNext first
 * applies the previous frame's disposal. It then records the new frame's clipped area and
 * disposal, and saves that area when it is to be restored later. Finally it draws the frame's
 * indices through its palette, skipping the transparent index. Calls must go in frame order, since
 * each one builds on the screen the previous call left; after the last frame the screen is
 * returned unchanged.
 */
#include "gif/Compose.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gif/Extensions.h"
#include "gif/FrameLimits.h"
#include "platform/Exceptions.h"
#include "platform/Palette.h"

namespace {

Disposal DisposalOf(const TGIFSubImage& frame) {
    const TGIFGraphicControlExtension* control = frame.ControlExt();
    return control ? control->DisposalMethod() : Disposal::Unspecified;
}

}  // namespace

// Only the area the frames reach when the screen is too large, since all beyond stays white.
void ComposedScreenSize(const TGIFImage& document, int& width, int& height) {
    width = document.Width();
    height = document.Height();
    // The 64-bit product cannot overflow. Example: a 60000 by 60000 screen whose only frame sits
    // at (10, 10) with size 100 by 50 is cut to 110 by 60. With no non-empty frame it becomes 0 by
    // 0.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxFramePixels) return;
    int right = 0, bottom = 0;
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frames().ItemAt(i);
        if (frame.IsEmpty()) continue;
        right = std::max(right, frame.Left() + frame.Width());
        bottom = std::max(bottom, frame.Top() + frame.Height());
    }
    width = std::min(width, right);
    height = std::min(height, bottom);
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxFramePixels) throw EOutOfMemory();
}

TFrameComposer::TFrameComposer(TGIFImage& document) : m_Document(document) {
    int width = 0, height = 0;
    ComposedScreenSize(document, width, height);
    // The screen uses three bytes per pixel, which all the row arithmetic below relies on.
    m_Screen.SetPixelFormat(TPixelFormat::Bit24);
    m_Screen.SetSize(width, height);
}

TRect TFrameComposer::Clipped(const TRect& area) const {
    // This intersects the area with the screen, so a frame running past the right or bottom edge
    // keeps only its visible columns and rows.
    return {std::max(area.Left, 0), std::max(area.Top, 0), std::min(area.Right, Width()), std::min(area.Bottom, Height())};
}

const TBitmap& TFrameComposer::ComposeNext() {
    if (m_Next >= m_Document.Frames().ItemCount()) return m_Screen;
    DisposePrevious();
    TGIFSubImage& frame = *m_Document.Frames().ItemAt(m_Next++);
    // The area and disposal are recorded now so the next call can dispose of this frame.
    m_PreviousArea = Clipped(frame.Area());
    m_PreviousDisposal = DisposalOf(frame);
    // The area is copied before drawing so the next call can put back what lay under the frame.
    if (m_PreviousDisposal == Disposal::RestorePrevious && !m_PreviousArea.IsEmpty()) {
        const size_t rowBytes = static_cast<size_t>(m_PreviousArea.Width()) * 3;
        m_Saved.resize(rowBytes * static_cast<size_t>(m_PreviousArea.Height()));
        for (int y = m_PreviousArea.Top; y < m_PreviousArea.Bottom; ++y)
            std::memcpy(&m_Saved[static_cast<size_t>(y - m_PreviousArea.Top) * rowBytes],
                        m_Screen.ScanLine(y) + static_cast<size_t>(m_PreviousArea.Left) * 3, rowBytes);
    }
    DrawFrame(frame);
    return m_Screen;
}

void TFrameComposer::DisposePrevious() {
    const TRect& area = m_PreviousArea;
    if (area.IsEmpty()) return;
    const size_t rowBytes = static_cast<size_t>(area.Width()) * 3;
    // Background means white here; any other disposal leaves the frame's pixels on the screen.
    if (m_PreviousDisposal == Disposal::RestoreBackground) {
        for (int y = area.Top; y < area.Bottom; ++y)
            std::memset(m_Screen.ScanLine(y) + static_cast<size_t>(area.Left) * 3, 0xFF, rowBytes);
    } else if (m_PreviousDisposal == Disposal::RestorePrevious) {
        for (int y = area.Top; y < area.Bottom; ++y)
            std::memcpy(m_Screen.ScanLine(y) + static_cast<size_t>(area.Left) * 3,
                        &m_Saved[static_cast<size_t>(y - area.Top) * rowBytes], rowBytes);
    }
}

void TFrameComposer::DrawFrame(TGIFSubImage& frame) {
    const TRect area = m_PreviousArea;
    if (area.IsEmpty() || frame.IsEmpty()) return;

    // The colours of the frame's palette as blue, green, red; indices past its end are black, as
    // in the frame's own rendering.
    std::array<uint8_t, 256 * 3> bgr{};
    const TPalette palette = frame.FramePalette();
    const auto entries = palette.Entries();
    // A 256-entry table covers every byte an index can hold, so a short palette is never read past
    // its end.
    for (size_t i = 0; i < std::min<size_t>(entries.size(), 256); ++i) {
        bgr[i * 3] = entries[i].Blue;
        bgr[i * 3 + 1] = entries[i].Green;
        bgr[i * 3 + 2] = entries[i].Red;
    }
    const TGIFGraphicControlExtension* control = frame.ControlExt();
    // Without a control extension or the transparency flag, the frame is drawn opaque.
    const int transparent = frame.HasTransparency() && control ? control->TransparentIndex() : -1;

    const int width = frame.Width();
    const int columns = area.Width();
    std::vector<uint8_t> scratch(static_cast<size_t>(width));
    const TFrameIndices pixels = frame.Indices();
    for (int y = area.Top; y < area.Bottom; ++y) {
        // Row and column are taken relative to the frame, and the clipped area starts inside it.
        // Example: a frame at left 10, 20 wide, on a 25-wide screen draws 15 columns from offset
        // 0.
        const uint8_t* indices =
            pixels.ReadRow(y - frame.Top(), scratch.data()) + static_cast<size_t>(area.Left - frame.Left());
        uint8_t* out = m_Screen.ScanLine(y) + static_cast<size_t>(area.Left) * 3;
        if (transparent < 0) {
            for (int x = 0; x < columns; ++x, out += 3) std::memcpy(out, &bgr[indices[x] * 3u], 3);
        } else {
            for (int x = 0; x < columns; ++x, out += 3)
                if (indices[x] != transparent) std::memcpy(out, &bgr[indices[x] * 3u], 3);
        }
    }
}

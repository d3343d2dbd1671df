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
void CopyPlainColours(TGIFSubImage& frame, TBitmap& picture) {
    const TPalette palette = frame.FramePalette();
    std::array<uint8_t, 256 * 3> bgr{};
    const auto entries = palette.Entries();
    for (size_t i = 0; i < std::min<size_t>(entries.size(), 256); ++i) {
        bgr[i * 3] = entries[i].Blue;
        bgr[i * 3 + 1] = entries[i].Green;
        bgr[i * 3 + 2] = entries[i].Red;
    }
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
    if (!frame.CachedBitmap() && !document.WantsDither()) {
        CopyPlainColours(frame, picture);
    } else if (TBitmap* bitmap = frame.FrameBitmap()) {
        // Opaque: the bitmap's colour table decides every pixel, the transparent index included.
        const TRect whole{0, 0, bitmap->Width(), bitmap->Height()};
        picture.Canvas().CopyBitmap(whole, *bitmap, whole, TCopyMode::SrcCopy);
    }
    picture.SetPixelFormat(TPixelFormat::Bit24);
    return true;
}

#pragma once
// Frames as a viewer shows them: the logical screen after each frame is drawn.
//
// The screen starts white. A frame's transparent pixels leave what is under them; before the
// next frame, a frame with disposal 2 has its rectangle cleared to white and one with disposal 3
// has the screen put back as it was before the frame. Frames are clipped to the screen.

#include <cstdint>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Types.h"

// The size of the screen a composer of document draws on: the logical screen, or when that is
// larger than any frame may be, the area the frames cover. EOutOfMemory when even that is.
void ComposedScreenSize(const TGIFImage& document, int& width, int& height);

class TFrameComposer {
public:
    // The screen of the document, white. EOutOfMemory when the screen cannot be held; a screen
    // larger than any frame may be is cut to the area the frames cover, which is all that can
    // differ from white.
    explicit TFrameComposer(TGIFImage& document);
    TFrameComposer(const TFrameComposer&) = delete;
    TFrameComposer& operator=(const TFrameComposer&) = delete;

    int Width() const { return m_Screen.Width(); }
    int Height() const { return m_Screen.Height(); }
    // Frames are taken in order; this is the index of the next one (the count when all are done).
    int NextFrame() const { return m_Next; }

    // Draws the next frame and returns the screen (24 bits), valid until the next call. The
    // document's frames must not change meanwhile.
    const TBitmap& ComposeNext();

private:
    void DisposePrevious();
    void DrawFrame(TGIFSubImage& frame);
    TRect Clipped(const TRect& area) const;

    TGIFImage& m_Document;
    TBitmap m_Screen;
    int m_Next = 0;
    // The previous frame's rectangle on the screen and what to do with it.
    TRect m_PreviousArea;
    Disposal m_PreviousDisposal = Disposal::Unspecified;
    // The rows of m_PreviousArea as they were before the previous frame (disposal 3 only).
    std::vector<uint8_t> m_Saved;
};

#pragma once
// Builds one looping animated GIF document frame by frame: BeginAnimation, any number of
// AppendFrame / AppendKeyedFrame, then FinishAnimation hands the document over.
//
// Single-threaded and not re-entrant: one document is assembled at a time.

#include <cstdint>
#include <memory>

#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Types.h"

// The longest delay a frame holds: 65535 hundredths of a second. Longer delays are cut to it.
inline constexpr uint32_t kMaxFrameDelayMs = 655350;

// Holds the document being assembled (CurrentAnimation) between the calls.
class TGIFAnimation {
public:
    // Discards a document still open, with its frames, and opens a new empty one.
    void BeginAnimation(bool reduce);
    // Adds picture as the next frame (the first also gets the looping extension) with its delay,
    // position and, when cornerTransparent, the bottom-left pixel's colour as transparent.
    // Returns the frame's index. GIFException without an open document; AddFrame's failures pass
    // on and leave the frames added before in the document.
    int AppendFrame(const TBitmap& picture, bool cornerTransparent, uint32_t delayMs, uint16_t left, uint16_t top,
                    bool clearBackground);
    // As AppendFrame, with the lowest used entry of colour keyColor as transparent; kNoColor, or
    // a colour no pixel uses, gives an opaque frame.
    int AppendKeyedFrame(const TBitmap& picture, TColor keyColor, uint32_t delayMs, uint16_t left, uint16_t top,
                         bool clearBackground);
    // Hands the document over and leaves the slot empty; GIFException without an open document.
    std::unique_ptr<TGIFImage> FinishAnimation();

    // The document being assembled, or none.
    TGIFImage* CurrentAnimation() const { return m_CurrentAnimation.get(); }

private:
    TGIFImage& OpenDocument();

    std::unique_ptr<TGIFImage> m_CurrentAnimation;
};

// The same operations on one process-wide assembly, whose open document is released at program end.
void BeginAnimation(bool reduce);
int AppendFrame(const TBitmap& picture, bool cornerTransparent, uint32_t delayMs, uint16_t left, uint16_t top,
                bool clearBackground);
int AppendKeyedFrame(const TBitmap& picture, TColor keyColor, uint32_t delayMs, uint16_t left, uint16_t top,
                     bool clearBackground);
std::unique_ptr<TGIFImage> FinishAnimation();

// The colour index of the frame's bottom-left pixel; GIFException "Invalid pixel coordinates"
// for an empty frame.
int CornerIndex(TGIFSubImage& frame);
// The lowest index of the frame's own table whose colour is keyColor and that a pixel uses, or -1.
int FindKeyIndex(const TGIFSubImage& frame, TColor keyColor);

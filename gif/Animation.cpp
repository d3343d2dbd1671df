#include "gif/Animation.h"

#include <algorithm>
#include <memory>

#include "colour/GIFException.h"
#include "gif/Extensions.h"

namespace {

constexpr int kNoIndex = -1;

// Adds the picture as a frame and returns its index; the first frame of a document carries the
// looping extension, so every file loops forever and holds exactly one.
int AddLoopingFrame(TGIFImage& document, const TBitmap& picture) {
    const int index = document.AddFrame(picture);
    if (index == 0) {
        TGIFSubImage& frame = *document.Frames().ItemAt(index);
        auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
        loop->LoopCount = 0;  // loop forever
        frame.ExtList().Append(std::move(loop));
    }
    return index;
}

// Appends the frame's control extension and moves the frame into place. A transparent index of
// kNoIndex leaves the frame opaque with its disposal unspecified.
void FinishFrame(TGIFSubImage& frame, uint32_t delayMs, int transparentIndex, bool clearBackground, uint16_t left,
                 uint16_t top) {
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetDelayHundredths(static_cast<uint16_t>(std::min(delayMs, kMaxFrameDelayMs) / 10));
    if (transparentIndex != kNoIndex) {
        control->SetTransparency(true);
        control->SetTransparentIndex(transparentIndex);
        if (clearBackground)
            control->SetDisposalMethod(Disposal::RestoreBackground);
    }
    frame.ExtList().Append(std::move(control));
    frame.SetLeft(left);
    frame.SetTop(top);
}

TGIFAnimation& DefaultAnimation() {
    static TGIFAnimation animation;
    return animation;
}

}  // namespace

void TGIFAnimation::BeginAnimation(bool reduce) {
    // The frames of an interrupted run go before the new document is built.
    m_CurrentAnimation.reset();
    m_CurrentAnimation = std::make_unique<TGIFImage>();
    if (reduce)
        m_CurrentAnimation->Reduction = ReduceMode::QuantizedPlusSystem20;
    m_CurrentAnimation->Dithering = DitherKind::FloydSteinberg;
    m_CurrentAnimation->Coding = CodingKind::Lzw;
}

int TGIFAnimation::AppendFrame(const TBitmap& picture, bool cornerTransparent, uint32_t delayMs, uint16_t left,
                               uint16_t top, bool clearBackground) {
    TGIFImage& document = OpenDocument();
    const int index = AddLoopingFrame(document, picture);
    TGIFSubImage& frame = *document.Frames().ItemAt(index);
    // An empty picture has no corner to take a colour from; it stays opaque.
    const bool transparent = cornerTransparent && !frame.IsEmpty();
    FinishFrame(frame, delayMs, transparent ? CornerIndex(frame) : kNoIndex, clearBackground, left, top);
    return index;
}

int TGIFAnimation::AppendKeyedFrame(const TBitmap& picture, TColor keyColor, uint32_t delayMs, uint16_t left,
                                    uint16_t top, bool clearBackground) {
    TGIFImage& document = OpenDocument();
    const int index = AddLoopingFrame(document, picture);
    TGIFSubImage& frame = *document.Frames().ItemAt(index);
    const int keyIndex = keyColor == kNoColor ? kNoIndex : FindKeyIndex(frame, keyColor);
    FinishFrame(frame, delayMs, keyIndex, clearBackground, left, top);
    return index;
}

std::unique_ptr<TGIFImage> TGIFAnimation::FinishAnimation() {
    OpenDocument();
    return std::move(m_CurrentAnimation);
}

TGIFImage& TGIFAnimation::OpenDocument() {
    if (!m_CurrentAnimation)
        throw GIFException("No animation has been begun");
    return *m_CurrentAnimation;
}

void BeginAnimation(bool reduce) { DefaultAnimation().BeginAnimation(reduce); }

int AppendFrame(const TBitmap& picture, bool cornerTransparent, uint32_t delayMs, uint16_t left, uint16_t top,
                bool clearBackground) {
    return DefaultAnimation().AppendFrame(picture, cornerTransparent, delayMs, left, top, clearBackground);
}

int AppendKeyedFrame(const TBitmap& picture, TColor keyColor, uint32_t delayMs, uint16_t left, uint16_t top,
                     bool clearBackground) {
    return DefaultAnimation().AppendKeyedFrame(picture, keyColor, delayMs, left, top, clearBackground);
}

std::unique_ptr<TGIFImage> FinishAnimation() { return DefaultAnimation().FinishAnimation(); }

int CornerIndex(TGIFSubImage& frame) { return frame.PixelAt(0, frame.Height() - 1); }

int FindKeyIndex(const TGIFSubImage& frame, TColor keyColor) {
    const TGIFLocalColorMap& table = frame.LocalMap();
    for (int c = 0; c < table.EntryCount(); ++c)
        if (table.ColorAt(c) == keyColor && frame.UsesIndex(static_cast<uint8_t>(c))) return c;
    return kNoIndex;
}

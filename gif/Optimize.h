#pragma once
// Frames that store only what changed. The caller hands over each frame as the whole screen it
// should show (indices into a table, which pixels are transparent, whether the screen is cleared
// after it); the optimizer keeps what a viewer shows and appends to the animation the smallest
// rectangle that differs from it, left in place, with the pixels that already show their colour
// made transparent where that codes smaller. Played frame by frame, the file shows exactly the
// screens that whole frames would have shown.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "colour/Octree.h"
#include "gif/Animation.h"

// One frame as the whole screen it should show.
struct TScreenFrame {
    // Screen width x height indices, rows stride bytes apart.
    const uint8_t* Indices = nullptr;
    ptrdiff_t Stride = 0;
    // The frame's table, 1..256 entries; the indices stay below its size.
    std::span<const TRgb> Table;
    // Pixels of this index show what lies beneath them, as a transparent index does; -1: none.
    int KeyIndex = -1;
    // Optional, stride bytes a row like Indices: a non-zero byte marks a pixel whose picture did not
    // change, which keeps what is shown (unless the screen is clear there) whatever its index says.
    const uint8_t* Keep = nullptr;
    // An index that no pixel uses, to stand for "unchanged"; -1 lets the optimizer find one.
    int FreeIndex = -1;
    // The screen is cleared to the background after the frame, as disposal "restore background"
    // of a whole-screen frame does.
    bool ClearAfter = false;
    uint32_t DelayMs = 0;
};

class TFrameOptimizer {
public:
    // The animation must be open; the optimizer appends every frame of the screen to it, the first
    // one whole. With lossy above 0 the optimizer codes the frames lossily itself (see
    // TLZWEncoder::SetLossy) and keeps what they show: the document must code them losslessly.
    TFrameOptimizer(TGIFAnimation& animation, int width, int height, int lossy = 0);

    // Appends the frame; returns its index in the document.
    int Append(const TScreenFrame& frame);
    // Whether any pixel shows the background after the frames appended so far, their clearing
    // included: such pixels must be drawn again however little their picture changed.
    bool ShowsBackground() const { return m_ClearPixels > 0; }

private:
    TGIFAnimation& m_Animation;
    int m_Width;
    int m_Height;
    int m_Lossy;
    // What a viewer shows now: 0x00RRGGBB, or kClear.
    std::vector<uint32_t> m_Shown;
    int64_t m_ClearPixels;
    // Scratch of the frame being built: what each pixel of the screen does (changes it, or leaves it
    // with its own entry showing it again or not); its area with unchanged pixels transparent, and
    // drawn again where they can be; the values the coder took from either.
    std::vector<uint8_t> m_State;
    // The start that won the last trial on a large area clearly, and the frames coded since.
    enum class Start { Both, Holes, Opaque };
    Start m_ClearWinner = Start::Both;
    int m_FramesSinceTrial = 0;
    std::vector<uint8_t> m_Rect;
    std::vector<uint8_t> m_Opaque;
    std::vector<uint8_t> m_FromHoles;
    std::vector<uint8_t> m_Chosen;
};

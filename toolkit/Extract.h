#pragma once
// Copying one frame of a loaded GIF document into a true-colour picture, exactly as the frame is
// stored: its own size, no placement on the logical screen, no earlier frames, no disposal and no
// transparency (pixels of the transparent index show their table colour).

#include <array>
#include <cstdint>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "toolkit/Export.h"

// Makes picture a 24-bit copy of frame index of document and returns true; returns false and
// leaves picture untouched when index is not a frame's. The colours are those of the frame's
// rendering: its colour table's, or the dithered cube palette's while the document WantsDither.
// A frame without pixels gives a white picture of its size (0 x 0 for one that holds only
// extensions). Failures of the palette or the rendering ("No global or local color table
// defined") pass on, the picture then resized but not drawn.
//
// Without dithering the colours are copied from the indices directly, and nothing is cached; a
// frame already rendered, or rendered dithered, keeps its bitmap cached in the document.
bool ExtractFrame(TGIFImage& document, int index, TBitmap& picture);

// A frame's colours row by row, as ExtractFrame copies them without dithering, for saving without
// holding the picture: the frame alone, or placed at its position on a white canvas and cut at
// its edges. Made on the document's thread (the palette is read then); the rows are then read
// from the frame's pixels without changing anything, so another thread may save them while
// nothing changes that frame. A frame that keeps its image data is decoded when the first row is
// asked for, on the thread that asks. A frame without pixels reads white.
class TFrameRows : public TPictureRows {
public:
    explicit TFrameRows(TGIFSubImage& frame);
    TFrameRows(TGIFSubImage& frame, int canvasWidth, int canvasHeight);
    int Width() const override { return m_Width; }
    int Height() const override { return m_Height; }
    const uint8_t* Row(int y) override;

private:
    TFrameRows(TGIFSubImage& frame, int width, int height, int left, int top);

    const TGIFSubImage& m_Frame;
    int m_Width;
    int m_Height;
    int m_Left;  // where the frame stands on the canvas
    int m_Top;
    std::array<uint8_t, 256 * 3> m_Colours{};
    bool m_Read = false;
    TFrameIndices m_Indices;
    std::vector<uint8_t> m_Scratch;
    std::vector<uint8_t> m_Row;
};

// Whether ExtractFrame would copy the frame's colours as TFrameRows reads them: no dithering and
// no rendering cached.
bool PlainColours(const TGIFImage& document, const TGIFSubImage& frame);

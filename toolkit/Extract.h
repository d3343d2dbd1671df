#pragma once
// Copying one frame of a loaded GIF document into a true-colour picture, exactly as the frame is
// stored: its own size, no placement on the logical screen, no earlier frames, no disposal and no
// transparency (pixels of the transparent index show their table colour).

#include "gif/GIFImage.h"
#include "platform/Bitmap.h"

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

#pragma once
// Text and picture watermarks placed by a position code on a frame.

#include <optional>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Types.h"
#include "toolkit/Font.h"

// Where a mark's top-left corner goes; the grid codes run down the columns.
enum class MarkPosition : int {
    TopLeft = 0,
    MiddleLeft = 1,
    BottomLeft = 2,
    TopCenter = 3,
    Center = 4,
    BottomCenter = 5,
    TopRight = 6,
    MiddleRight = 7,
    BottomRight = 8,
    Random = 9,
    GivenPoint = 10,
    None = 11,
};

// The corner of a markWidth x markHeight mark on a frameWidth x frameHeight frame; (x, y) serves
// GivenPoint, None gives nothing. A mark larger than the frame gets negative offsets. Random draws
// from the toolkit's generator, seeded once.
std::optional<TPoint> PlaceMark(MarkPosition code, int frameWidth, int frameHeight, int markWidth, int markHeight,
                                int x = 0, int y = 0);

// Draws one line of text (line breaks are not interpreted) in the font's colour, without a
// background, its extent placed by code. An empty text draws nothing. The picture becomes 24-bit.
// Needs a QGuiApplication (fonts); EInvalidGraphicOperation without one.
void DrawTextMark(TBitmap& picture, const TFont& font, const std::string& text, int x, int y, MarkPosition code);

// Loads the watermark picture (LoadPicture; its failures pass through) and blends it at the place
// the code gives.
void DrawPictureMark(TBitmap& picture, const std::string& path, MarkPosition code, TColor key, int opacityPercent,
                     int x = 0, int y = 0);

// Lays source over target with its top-left corner at at: source pixels of the key colour leave the
// target as it is, the others mix in as ((100 - opacity) x target + opacity x source) div 100 per
// channel, clamped to 0..255. Parts outside the target are cut. Both become 24-bit.
void BlendPicture(TBitmap& target, TBitmap& source, TPoint at, TColor key, int opacityPercent);

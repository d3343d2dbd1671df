#pragma once
// The one place where platform pictures and fonts meet Qt's.

#include <QFont>
#include <QImage>

#include "platform/Bitmap.h"
#include "toolkit/Font.h"

// A QImage of format BGR888 over the rows of a 24-bit bitmap, without copying. It stays valid
// while the bitmap keeps its size and format. EInvalidGraphicOperation for other formats.
QImage WrapBitmap(TBitmap& bitmap);

// Replaces the bitmap by a 24-bit copy of image; transparent and partly transparent pixels are
// composed onto white. EOutOfMemory when the picture cannot be held.
void BitmapFromImage(const QImage& image, TBitmap& bitmap);

// A copy of the bitmap in format RGB32, whatever its pixel format.
QImage ImageFromBitmap(const TBitmap& bitmap);

// The Qt font drawing the way the platform font would: pixel height, style, pitch.
QFont ToQFont(const TFont& font);
// The colour to draw with: system colours (negative values) become black.
QColor ToQColor(TColor color);

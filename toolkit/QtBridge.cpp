/*
 * Converts between the platform's 24-bit bitmaps and Qt's images, and turns platform fonts and
 * colours into Qt's. WrapBitmap shares the bitmap's rows with a QImage without copying, so the
 * image is only usable while the bitmap keeps its size and format. BitmapFromImage copies any Qt
 * layout into a 24-bit BGR bitmap row by row, composing transparency onto white. ImageFromBitmap
 * goes the other way through the bitmap's own ReadBgr, so it accepts any pixel format. ToQFont
 * maps a platform height to a Qt pixel size.
 */
#include "toolkit/QtBridge.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Exceptions.h"

namespace {

// One channel composed onto white: c x a + 255 x (255 - a), rounded, in units of 1/255.
inline uint8_t OverWhite(unsigned channel, unsigned alpha) {
    // Adding 127 before dividing rounds to nearest: channel 0 at alpha 128 gives (0 + 32385 + 127)
    // / 255 = 127. Alpha 255 returns the channel unchanged, and alpha 0 gives 255.
    return static_cast<uint8_t>((channel * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// Every pixel is written afterwards, so a picture of the right size and format is kept as it is.
void FreshBgr(TBitmap& bitmap, int width, int height) {
    // A kept picture still holds its old pixels, so callers must overwrite every one, as
    // BitmapFromImage does.
    if (bitmap.PixelFormat() == TPixelFormat::Bit24 && bitmap.Width() == width && bitmap.Height() == height) return;
    bitmap.SetSize(0, 0);
    bitmap.SetPixelFormat(TPixelFormat::Bit24);
    bitmap.SetSize(width, height);
}

}  // namespace

QImage WrapBitmap(TBitmap& bitmap) {
    if (bitmap.PixelFormat() != TPixelFormat::Bit24)
        throw EInvalidGraphicOperation("Only 24-bit pictures can be wrapped");
    // An empty bitmap has no row 0 to point at, so a null image is returned instead.
    if (bitmap.Empty()) return {};
    // The bitmap's own stride is passed so that any padding at the end of each row is skipped.
    return QImage(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(), static_cast<qsizetype>(bitmap.Stride()),
                  QImage::Format_BGR888);
}

void BitmapFromImage(const QImage& image, TBitmap& bitmap) {
    const int width = image.width();
    const int height = image.height();
    FreshBgr(bitmap, width, height);
    // A zero-sized image leaves the bitmap empty with nothing to copy.
    if (bitmap.Empty()) return;

    QImage converted;
    const QImage* source = &image;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_BGR888:
    case QImage::Format_RGB888:
    case QImage::Format_Grayscale8:
        break;
    default:
        // Rare layouts (indexed, 16-bit, floating point) go through one conversion; alpha survives it.
        converted = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // Qt returns a null image when the conversion cannot allocate its pixels.
        if (converted.isNull()) throw EOutOfMemory();
        source = &converted;
    }

    uint8_t* target = bitmap.ScanLine(0);
    const size_t stride = bitmap.Stride();
    for (int y = 0; y < height; ++y, target += stride) {
        const uchar* line = source->constScanLine(y);
        switch (source->format()) {
        case QImage::Format_RGB32: {
            const auto* pixels = reinterpret_cast<const QRgb*>(line);
            for (int x = 0; x < width; ++x) {
                const QRgb p = pixels[x];
                // A QRgb is 0xAARRGGBB, so its low byte is blue, which goes first in BGR order.
                target[3 * x] = static_cast<uint8_t>(p);
                target[3 * x + 1] = static_cast<uint8_t>(p >> 8);
                target[3 * x + 2] = static_cast<uint8_t>(p >> 16);
            }
            break;
        }
        case QImage::Format_ARGB32: {
            const auto* pixels = reinterpret_cast<const QRgb*>(line);
            for (int x = 0; x < width; ++x) {
                const QRgb p = pixels[x];
                const unsigned a = p >> 24;
                target[3 * x] = OverWhite(p & 0xFF, a);
                target[3 * x + 1] = OverWhite((p >> 8) & 0xFF, a);
                target[3 * x + 2] = OverWhite((p >> 16) & 0xFF, a);
            }
            break;
        }
        case QImage::Format_ARGB32_Premultiplied: {
            // Premultiplied colour over white is the colour plus the uncovered part of white.
            const auto* pixels = reinterpret_cast<const QRgb*>(line);
            for (int x = 0; x < width; ++x) {
                const QRgb p = pixels[x];
                // With alpha 128 and blue 64, rest is 127 and the result is 191. The min keeps
                // premultiplied data whose colour exceeds its alpha within 255.
                const unsigned rest = 255u - (p >> 24);
                target[3 * x] = static_cast<uint8_t>(std::min(255u, (p & 0xFF) + rest));
                target[3 * x + 1] = static_cast<uint8_t>(std::min(255u, ((p >> 8) & 0xFF) + rest));
                target[3 * x + 2] = static_cast<uint8_t>(std::min(255u, ((p >> 16) & 0xFF) + rest));
            }
            break;
        }
        case QImage::Format_BGR888:
            std::memcpy(target, line, static_cast<size_t>(width) * 3);
            break;
        case QImage::Format_RGB888:
            for (int x = 0; x < width; ++x) {
                // RGB888 stores red first, so bytes 0 and 2 trade places.
                target[3 * x] = line[3 * x + 2];
                target[3 * x + 1] = line[3 * x + 1];
                target[3 * x + 2] = line[3 * x];
            }
            break;
        case QImage::Format_Grayscale8:
            for (int x = 0; x < width; ++x) target[3 * x] = target[3 * x + 1] = target[3 * x + 2] = line[x];
            break;
        default:
            break;
        }
    }
}

QImage ImageFromBitmap(const TBitmap& bitmap) {
    // The image is built before the empty check because a 0x0 QImage is also null; testing isNull
    // first would throw for an empty bitmap.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    if (bitmap.Empty()) return image;
    if (image.isNull()) throw EOutOfMemory();
    std::vector<uint8_t> bgr(static_cast<size_t>(bitmap.Width()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadBgr(y, 0, bitmap.Width(), bgr.data());
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
        // qRgb sets alpha to 255, so the copy is fully opaque.
        for (int x = 0; x < bitmap.Width(); ++x) pixels[x] = qRgb(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
    }
    return image;
}

QFont ToQFont(const TFont& font) {
    QFont result(QString::fromStdString(font.Name));
    result.setBold((font.Style & FontStyle::Bold) != 0);
    result.setItalic((font.Style & FontStyle::Italic) != 0);
    result.setUnderline((font.Style & FontStyle::Underline) != 0);
    result.setStrikeOut((font.Style & FontStyle::StrikeOut) != 0);
    if (font.Pitch == TFontPitch::Fixed) {
        result.setFixedPitch(true);
        result.setStyleHint(QFont::Monospace);
    }
    if (font.Height < 0) {
        // A negative height is taken directly as the em size in pixels.
        result.setPixelSize(-font.Height);
    } else if (font.Height > 0) {
        // A positive height is the whole cell (ascent plus descent); Qt sizes the em, so the em is
        // scaled by how much taller the cell turns out.
        result.setPixelSize(font.Height);
        const int cell = QFontMetrics(result).height();
        if (cell > 0 && cell != font.Height)
            result.setPixelSize(std::max(1, (font.Height * font.Height + cell / 2) / cell));
    }
    return result;
}

QColor ToQColor(TColor color) {
    // Any negative value is a system colour, which this function cannot resolve, so it is drawn as
    // black.
    if (color < 0) return QColor(0, 0, 0);
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

/*
 * Places watermarks on 24-bit bitmaps: PlaceMark turns a position code and the frame and mark
 * sizes into a top-left corner, and both drawing functions go through it. DrawTextMark measures
 * the text with Qt font metrics and paints it with QPainter. DrawPictureMark loads a picture and
 * hands it to BlendPicture, which clips, colour-keys and mixes it pixel by pixel. The Random code
 * shares one mutex-guarded generator across calls.
 */
#include "toolkit/Watermark.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <mutex>
#include <random>

#include "platform/Exceptions.h"
#include "toolkit/Picture.h"
#include "toolkit/QtBridge.h"

namespace {

// The toolkit's random generator, seeded once on first use.
int RandomBelow(int bound) {
    static std::mutex guard;
    static std::mt19937 generator{std::random_device{}()};
    // Bounds of 0 or 1 return 0 without locking or advancing the generator, so an empty frame
    // still gets offset 0.
    if (bound <= 1) return 0;
    const std::lock_guard lock(guard);
    return std::uniform_int_distribution<int>(0, bound - 1)(generator);
}

}  // namespace

std::optional<TPoint> PlaceMark(MarkPosition code, int frameWidth, int frameHeight, int markWidth, int markHeight,
                                int x, int y) {
    // Example: a 100x50 frame with a 30x10 mark gives right 70, bottom 40, centre 35 and middle
    // 20; a 131-wide mark gives right -31 and centre -15.
    const int right = frameWidth - markWidth;
    const int bottom = frameHeight - markHeight;
    // Integer division truncates toward zero, as the placement wants for marks larger than the frame.
    const int centreX = right / 2;
    const int middleY = bottom / 2;
    switch (code) {
    case MarkPosition::TopLeft: return TPoint{0, 0};
    case MarkPosition::MiddleLeft: return TPoint{0, middleY};
    case MarkPosition::BottomLeft: return TPoint{0, bottom};
    case MarkPosition::TopCenter: return TPoint{centreX, 0};
    case MarkPosition::Center: return TPoint{centreX, middleY};
    case MarkPosition::BottomCenter: return TPoint{centreX, bottom};
    case MarkPosition::TopRight: return TPoint{right, 0};
    case MarkPosition::MiddleRight: return TPoint{right, middleY};
    case MarkPosition::BottomRight: return TPoint{right, bottom};
    case MarkPosition::Random: {
        int randomX = RandomBelow(frameWidth);
        int randomY = RandomBelow(frameHeight);
        // A draw that would cross the edge snaps to the right or bottom edge. With frame 100 and
        // mark 30, a draw of 80 becomes 70.
        if (randomX + markWidth > frameWidth) randomX = right;
        if (randomY + markHeight > frameHeight) randomY = bottom;
        return TPoint{randomX, randomY};
    }
    case MarkPosition::GivenPoint: return TPoint{x, y};
    case MarkPosition::None: return std::nullopt;
    }
    // Reached only for values outside the enumerators, such as an int cast to MarkPosition.
    return std::nullopt;
}

void DrawTextMark(TBitmap& picture, const TFont& font, const std::string& text, int x, int y, MarkPosition code) {
    // These cases return before the QGuiApplication check, so they never throw.
    if (text.empty() || picture.Empty() || code == MarkPosition::None) return;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw EInvalidGraphicOperation("Drawing text needs a QGuiApplication");
    const QString line = QString::fromStdString(text);
    const QFont qfont = ToQFont(font);
    const QFontMetrics metrics(qfont);
    const int width = metrics.horizontalAdvance(line);
    const int height = metrics.height();
    const auto corner = PlaceMark(code, picture.Width(), picture.Height(), width, height, x, y);
    if (!corner) return;

    // The conversion happens only once a corner exists, so None or a failed placement leaves the
    // format as it was.
    picture.SetPixelFormat(TPixelFormat::Bit24);
    QImage surface = WrapBitmap(picture);
    QPainter painter(&surface);
    painter.setFont(qfont);
    painter.setPen(ToQColor(font.Color));
    painter.setBackgroundMode(Qt::TransparentMode);
    // drawText takes a baseline, so adding the ascent puts the text box's top at the corner.
    painter.drawText(corner->X, corner->Y + metrics.ascent(), line);
}

void DrawPictureMark(TBitmap& picture, const std::string& path, MarkPosition code, TColor key, int opacityPercent,
                     int x, int y) {
    TBitmap mark;
    // The picture loads before the code is looked at, so even None can throw a load failure.
    LoadPicture(path, mark, TPixelFormat::Bit24);
    const auto corner = PlaceMark(code, picture.Width(), picture.Height(), mark.Width(), mark.Height(), x, y);
    if (!corner) return;
    BlendPicture(picture, mark, *corner, key, opacityPercent);
}

void BlendPicture(TBitmap& target, TBitmap& source, TPoint at, TColor key, int opacityPercent) {
    target.SetPixelFormat(TPixelFormat::Bit24);
    source.SetPixelFormat(TPixelFormat::Bit24);
    // The rectangle of source columns and rows that land inside the target.
    const int firstColumn = std::max(0, -at.X);
    // Example: at.X = -5 with a 20-wide source over a 100-wide target uses source columns 5 to 19,
    // landing at target columns 0 to 14.
    const int endColumn = std::min(source.Width(), target.Width() - at.X);
    const int firstRow = std::max(0, -at.Y);
    const int endRow = std::min(source.Height(), target.Height() - at.Y);
    if (firstColumn >= endColumn || firstRow >= endRow) return;

    // A key of "no colour" (or any value outside 24 bits) matches no pixel.
    const bool keyed = key >= 0 && key <= 0xFFFFFF;
    const uint8_t keyBlue = BlueOf(key), keyGreen = GreenOf(key), keyRed = RedOf(key);
    const int keep = 100 - opacityPercent;
    for (int row = firstRow; row < endRow; ++row) {
        const uint8_t* from = source.ScanLine(row) + static_cast<size_t>(firstColumn) * 3;
        uint8_t* to = target.ScanLine(at.Y + row) + static_cast<size_t>(at.X + firstColumn) * 3;
        for (int column = firstColumn; column < endColumn; ++column, from += 3, to += 3) {
            // Pixels are stored blue, green, red, so the key is compared channel by channel in
            // that order.
            if (keyed && from[0] == keyBlue && from[1] == keyGreen && from[2] == keyRed) continue;
            if (opacityPercent == 100) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                continue;
            }
            // Example: opacity 40, target 200, source 50 gives (60*200 + 40*50)/100 = 140. The
            // clamp covers opacities outside 0..100.
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<uint8_t>(std::clamp((keep * to[c] + opacityPercent * from[c]) / 100, 0, 255));
        }
    }
}

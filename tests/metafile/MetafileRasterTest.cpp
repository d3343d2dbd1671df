// The metafile player's one-pixel raster against QPainter, whose pixels it promises: random
// fills, lines, rectangles and ellipses drawn both ways agree pixel for pixel; and nothing is
// written outside the clip, however far outside the picture a shape reaches.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <functional>
#include <random>
#include <string>

#include "metafile/MetafileRaster.h"

using metafile_player::PixelRaster;
using metafile_player::PolygonRegion;
using metafile_player::RectsRegion;

namespace {

// Every image in this file is kSide pixels square, and Differences and the clip test scan exactly
// this area and no more.
constexpr int kSide = 64;
// Opaque ARGB values: pixel() on a Format_RGB32 image reads back with alpha 0xFF, so these
// constants compare equal to what either side wrote.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// A fresh white canvas for each side of each comparison, so the painter and the raster start from
// identical pixels.
QImage White() {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(kWhite);
    return image;
}

// Where the two drawings differ, for the failure message; empty when they agree.
std::string Differences(const QImage& painted, const QImage& rastered) {
    // Every differing pixel is counted, but only the first eight are listed. For example, 20
    // mismatches give "20 pixels differ:" followed by eight coordinates.
    std::string where;
    int count = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (painted.pixel(x, y) != rastered.pixel(x, y) && count++ < 8)
                where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ:" + where;
}

// One shape in two forms: Paint draws it with QPainter, Raster draws it with PixelRaster, and Name
// labels a failure.
struct Drawing {
    std::function<void(QPainter&)> Paint;
    std::function<void(PixelRaster&)> Raster;
    std::string Name;
};

// The painter side gets a one-pixel black pen and a red brush. Raster callbacks pass those colours
// themselves, so both must name the same ones for the images to agree.
void ExpectSame(const Drawing& drawing) {
    QImage painted = White();
    {
        // The painter lives only inside this block, so it has ended and its drawing is complete
        // before the image is compared.
        QPainter painter(&painted);
        painter.setPen(QPen(QColor(kBlack), 1));
        painter.setBrush(QColor(kRed));
        drawing.Paint(painter);
    }
    QImage rastered = White();
    PixelRaster raster(rastered);
    drawing.Raster(raster);
    EXPECT_EQ(Differences(painted, rastered), "") << drawing.Name;
}

// Coordinates on whole pixels or on sixteenths of them.
class Coordinates {
public:
    // whole selects floored whole pixels; otherwise values are floored to sixteenths of a pixel.
    explicit Coordinates(bool whole) : m_Whole(whole) {}
    double operator()(double low, double high) {
        // The value lies in [low, high) in 4096 steps. For example, with low 2, high 62 and a draw
        // of 1000: 2 + 60·1000/4096 ≈ 16.648, which floors to 16 or to 266/16 = 16.625.
        const double value = low + (high - low) * (m_Random() % 4096) / 4096.0;
        return m_Whole ? std::floor(value) : std::floor(value * 16) / 16;
    }

private:
    bool m_Whole;
    // A fixed seed makes every run draw the same shapes, so a failure message's coordinates
    // reproduce it.
    std::mt19937 m_Random{17};
};

// Renders the points for failure messages, so a failing shape can be rebuilt by hand.
std::string Describe(const QPolygonF& points) {
    std::string text;
    for (const QPointF& p : points) {
        // Piece by piece: GCC 12 warns of overlapping copies in "(" + a temporary.
        text += '(';
        text += std::to_string(p.x());
        text += ',';
        text += std::to_string(p.y());
        text += ')';
    }
    return text;
}

TEST(MetafileRaster, PolygonFillsAreThePaintersForBothRules) {
    for (const bool whole : {true, false}) {
        Coordinates at(whole);
        // A few corners, and enough that rows are crossed by more edges than are sorted.
        for (int i = 0; i < 360; ++i) {
            QPolygonF polygon;
            // For i below 300 the count cycles through 3 to 8 corners. Above that it runs from 60
            // to 149; for example, i = 305 gives 60 + 35 = 95.
            const int corners = i < 300 ? 3 + i % 6 : 60 + i % 90;
            for (int k = 0; k < corners; ++k) polygon << QPointF(at(2, 62), at(2, 62));
            // Odd i use the winding rule and even i use even-odd, so both rules see the same mix
            // of shapes.
            const bool winding = i % 2;
            ExpectSame({[&](QPainter& p) {
                            // With no pen, only the fill is compared, matching FillPolygons, which
                            // draws no outline.
                            p.setPen(Qt::NoPen);
                            p.drawPolygon(polygon, winding ? Qt::WindingFill : Qt::OddEvenFill);
                        },
                        [&](PixelRaster& r) { r.FillPolygons(std::span<const QPolygonF>(&polygon, 1), winding, kRed); },
                        (winding ? "winding " : "even-odd ") + Describe(polygon)});
        }
    }
}

TEST(MetafileRaster, LinesAreThePaintersOnePixelLines) {
    for (const bool whole : {true, false}) {
        Coordinates at(whole);
        for (int i = 0; i < 400; ++i) {
            const QPointF a(at(0, 64), at(0, 64));
            // Every fourth one along an axis, where the steps have no remainder.
            const QPointF b = i % 4 == 0 ? QPointF(a.x(), at(0, 64)) : i % 4 == 1 ? QPointF(at(0, 64), a.y()) : QPointF(at(0, 64), at(0, 64));
            ExpectSame({[&](QPainter& p) { p.drawLine(a, b); }, [&](PixelRaster& r) { r.Line(a, b, kBlack); },
                        "line " + Describe(QPolygonF{a, b})});
        }
    }
}

TEST(MetafileRaster, RectanglesAreThePaintersWithAndWithoutAnOutline) {
    for (const bool whole : {true, false}) {
        Coordinates at(whole);
        for (int i = 0; i < 200; ++i) {
            // Origins from 1 to 40 and sizes from 1 to 22 keep every box, outline included, inside
            // the 64-pixel image.
            const QRectF box(at(1, 40), at(1, 40), at(1, 22), at(1, 22));
            const QPolygonF corners{box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
            ExpectSame({[&](QPainter& p) { p.drawRect(box); },
                        [&](PixelRaster& r) {
                            // The painter's drawRect fills and then strokes, so the raster must
                            // fill first and outline after for the outline pixels to win.
                            r.FillRect(box, kRed);
                            r.Outline(corners, kBlack);
                        },
                        "outlined " + Describe(corners)});
            // Without an outline: the same pixels as the rectangle filled as a polygon.
            QImage asRect = White();
            QImage asPolygon = White();
            // Each temporary raster draws straight into its image, which is only read after the
            // statement ends.
            PixelRaster(asRect).FillRect(box, kRed);
            PixelRaster(asPolygon).FillPolygons(std::span<const QPolygonF>(&corners, 1), false, kRed);
            EXPECT_EQ(Differences(asPolygon, asRect), "") << Describe(corners);
        }
    }
}

TEST(MetafileRaster, EllipsesOnWholePixelsAreThePaintersFilledOrNot) {
    Coordinates at(true);
    for (int i = 0; i < 400; ++i) {
        // Sizes start at 1, so no box is empty. Only whole coordinates are tried here.
        const QRectF box(at(0, 30), at(0, 30), at(1, 33), at(1, 33));
        const bool filled = i % 2;
        ExpectSame({[&](QPainter& p) {
                        // An unfilled ellipse needs the painter's brush removed, to match the
                        // raster's nullopt fill.
                        if (!filled) p.setBrush(Qt::NoBrush);
                        p.drawEllipse(box);
                    },
                    [&](PixelRaster& r) {
                        r.Ellipse(box, filled ? std::optional<QRgb>(kRed) : std::nullopt, kBlack);
                    },
                    "ellipse " + Describe(QPolygonF(box))});
    }
}

TEST(MetafileRaster, EllipsesWithoutAnOutlineCoverTheOutlineOfABoxOnePixelSmaller) {
    // The fill-only ellipse of this box must equal the filled and outlined ellipse of (10, 12, 29,
    // 20): one pixel less to the right and at the bottom.
    const QRectF box(10, 12, 30, 21);
    QImage filled = White();
    PixelRaster(filled).Ellipse(box, kRed, std::nullopt);
    QImage smaller = White();
    PixelRaster(smaller).Ellipse(box.adjusted(0, 0, -1, -1), kRed, kRed);
    EXPECT_EQ(Differences(smaller, filled), "");
}

TEST(MetafileRaster, NothingIsWrittenOutsideTheClipHoweverFarTheShapeReaches) {
    // The clip covers x 10..39 and y 20..44, that is 30 × 25 = 750 pixels.
    const QRect clip(10, 20, 30, 25);
    // 4e6 puts shapes millions of pixels outside the image, so any overflow or missed clipping
    // would show up as stray pixels.
    const double far = 4e6;
    const QPolygonF huge{QPointF(-far, -far), QPointF(far, -far / 3), QPointF(far / 2, far)};
    // A triangle three pixels wide lying wholly outside the image and clip, so it must leave
    // nothing at all.
    const QPolygonF tiny{QPointF(-far, -far), QPointF(-far + 3, -far), QPointF(-far, -far + 3)};
    QImage image = White();
    PixelRaster raster(image);
    raster.SetClip(clip);
    raster.FillPolygons(std::span<const QPolygonF>(&huge, 1), false, kRed);
    raster.FillPolygons(std::span<const QPolygonF>(&tiny, 1), true, kRed);
    raster.Outline(huge, kBlack);
    raster.Line(QPointF(-far, 30.5), QPointF(far, 31.25), kBlack);
    raster.Line(QPointF(25, -far), QPointF(26, far), kBlack);
    // This rectangle covers the whole clip, which is why every one of the 750 inside pixels must
    // end up non-white.
    raster.FillRect(QRectF(-far, -far, 2 * far, 2 * far), kRed);
    raster.Ellipse(QRectF(-100, -100, 300, 300), kRed, kBlack);
    // Ellipse returns whether it drew, and for this 8e6-wide box it must return false.
    EXPECT_FALSE(raster.Ellipse(QRectF(-far, -far, 2 * far, 2 * far), kRed, kBlack)) << "beyond the midpoint ellipse";
    int inside = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Outside the clip every pixel must stay white. ASSERT stops at the first stray pixel
            // rather than flooding the log.
            if (clip.contains(x, y)) inside += image.pixel(x, y) != kWhite;
            else ASSERT_EQ(image.pixel(x, y), kWhite) << x << "," << y;
        }
    EXPECT_EQ(inside, clip.width() * clip.height()) << "the rectangle covers the whole clip";

    // An empty clip draws nothing at all.
    QImage untouched = White();
    PixelRaster none(untouched);
    // The clip lies wholly beyond the 64-pixel image, so no pixel can be drawn, whatever the
    // shapes cover.
    none.SetClip(QRect(70, 70, 10, 10));
    none.FillRect(QRectF(0, 0, 64, 64), kRed);
    none.Line(QPointF(0, 0), QPointF(63, 63), kBlack);
    none.Ellipse(QRectF(0, 0, 63, 63), kRed, kBlack);
    EXPECT_EQ(Differences(White(), untouched), "");
}

// Regions: the scan converter's pixels of a polygon, clipped to the bounds asked for, and the union
// of many rectangles, against the raster's fill and QRegion's own union of the same rectangles.
TEST(MetafileRaster, RegionsHoldTheRastersPixelsAndTheUnionOfTheirRectangles) {
    Coordinates at(false);
    for (int i = 0; i < 40; ++i) {
        QPolygonF polygon;
        // There are 3 + 5i corners, up to 198, spread over -10..74, so edges reach past the image
        // on every side.
        for (int k = 0; k < 3 + i * 5; ++k) polygon << QPointF(at(-10, 74), at(-10, 74));
        const bool winding = i % 2;
        // Every third polygon, i % 3 == 0, is bounded by the smaller box, so the region's own
        // clipping to bounds is tested too.
        const QRect bounds = i % 3 ? QRect(0, 0, kSide, kSide) : QRect(5, 9, 40, 30);
        QImage rastered = White();
        PixelRaster raster(rastered);
        // The raster is clipped to the same bounds given to PolygonRegion, so both sides cover the
        // same pixels.
        raster.SetClip(bounds);
        raster.FillPolygons(std::span<const QPolygonF>(&polygon, 1), winding, kRed);
        QImage filled = White();
        {
            QPainter painter(&filled);
            // The region becomes the painter's clip, and fillRect over the whole image turns
            // exactly the region's pixels red.
            painter.setClipRegion(PolygonRegion(std::span<const QPolygonF>(&polygon, 1), winding, bounds));
            painter.fillRect(filled.rect(), QColor(kRed));
        }
        EXPECT_EQ(Differences(filled, rastered), "") << (winding ? "winding " : "even-odd ") << Describe(polygon);
    }

    // Fixed seed: the same rectangles on every run.
    std::mt19937 random(5);
    // 0 checks that an empty list gives an empty region; 400 gives many overlaps.
    for (const int count : {0, 1, 2, 50, 400}) {
        std::vector<QRect> rects;
        QRegion united;
        for (int i = 0; i < count; ++i) {
            // Some empty, many overlapping, touching and repeated.
            const QRect r(static_cast<int>(random() % 60), static_cast<int>(random() % 60), static_cast<int>(random() % 12),
                          static_cast<int>(random() % 12));
            rects.push_back(r);
            // Every seventh rectangle is pushed twice but united once, so duplicates must not
            // change RectsRegion's result.
            if (i % 7 == 0) rects.push_back(r);
            united += r;
        }
        const QRegion region = RectsRegion(rects);
        EXPECT_EQ(region, united) << count << " rectangles";
        // Beyond the same pixels, the rectangle count must match too, so RectsRegion must yield
        // the same banded decomposition as QRegion's own union.
        EXPECT_EQ(region.rectCount(), united.rectCount()) << count << " rectangles";
    }
}

}  // namespace

#pragma once
// Private to the toolkit: one-pixel lines and solid fills written straight into 32-bit pixels.
// QPainter's raster engine spends microseconds a shape setting up its spans and pens, which is
// most of the time for a metafile of many small shapes; shapes with a solid brush and a solid
// one-pixel pen are drawn here instead, on the pixels QPainter chooses for them (pixel centres
// inside a fill, a line sampled across its longer axis), so that both ways of drawing agree.

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QRegion>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace metafile_player {

// Coordinates are target pixels within 2^22 of the origin, as the canvas keeps them.
class PixelRaster {
public:
    // Whether image has the 32-bit pixels this writes.
    static bool Supports(const QImage& image);
    // Draws into image, which must stay alive and unchanged in size while this lives.
    explicit PixelRaster(QImage& image);

    // Pixels outside clip are left alone; an empty clip draws nothing.
    void SetClip(const QRect& clip);

    // The pixels whose centres lie inside the closed polygons, by the even-odd or winding rule.
    void FillPolygons(std::span<const QPolygonF> polygons, bool winding, QRgb colour);
    // The same pixels as FillPolygons for the rectangle's corners, quicker.
    void FillRect(const QRectF& box, QRgb colour);
    // A one-pixel line with both of its ends.
    void Line(QPointF from, QPointF to, QRgb colour);
    // The outline of a closed polygon.
    void Outline(const QPolygonF& polygon, QRgb colour);
    // An ellipse whose outline passes through the pixels on the edges of box (rounded to whole
    // pixels, right and bottom included) as QPainter draws it: its inside filled with fill, its
    // outline drawn with outline, either of them absent; with no outline the fill covers the
    // outline's pixels of a box one smaller. False, drawing nothing, for sides beyond
    // kMaxEllipse pixels.
    bool Ellipse(const QRectF& box, std::optional<QRgb> fill, std::optional<QRgb> outline);
    static constexpr double kMaxEllipse = 32767;

    // Scratch of the scan conversion, kept between fills.
    struct Edge {
        int FirstRow;
        int EndRow;  // exclusive
        int64_t X;  // 16.16, where the edge crosses the middle of FirstRow (of the current row when active)
        int64_t Step;  // 16.16, x per row
        int Direction;
    };
    struct ScanScratch {
        std::vector<Edge> Edges;
        std::vector<Edge> Active;
        std::vector<int> Counts;
    };

private:
    void Span(int y, int x0, int x1, QRgb colour);  // x1 exclusive
    void Plot(double x, double y, QRgb colour);  // whole pixel coordinates

    uchar* m_Bits;
    qsizetype m_Stride;
    QRect m_Image;
    QRect m_Clip;
    ScanScratch m_Scan;
    std::vector<std::pair<int, int>> m_Runs;
};

// The pixels of bounds whose centres lie inside the closed polygons (the same pixels as
// PixelRaster::FillPolygons), as a region, in time that follows the edges and the rows they cross.
QRegion PolygonRegion(std::span<const QPolygonF> polygons, bool winding, const QRect& bounds);
// The union of the rectangles, built in one pass.
QRegion RectsRegion(std::span<const QRect> rects);

}  // namespace metafile_player

/*
 * Draws the metafile's lines, Béziers, polygons, rectangles, ellipses, arcs and pixels onto the
 * target image, and records, fills, strokes or clips with paths. Each call takes logical points
 * and maps them with Transform() to target pixels. It then takes one of three routes. While a path
 * is open (m_InPath), the mapped geometry is added to m_Path. When Raster() reports the pen and
 * brush as plain enough, the one-pixel PixelRaster draws it. Otherwise QPainter paints it through
 * Paint and SetTools. Shapes of more than kPainterEdges elements are scan converted and filled by
 * FillRegion. The current position m_State.Current stays in logical units and is moved by the *To
 * calls; m_PathNeedsMove makes the next recorded segment open a new subpath there.
 */
#include "metafile/MetafileCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainterPathStroker>

#include "metafile/CanvasGeometry.h"

namespace metafile_player {

namespace {

// Hatch indices 0 to 4 give horizontal, vertical, the two diagonals and cross; any other value,
// negative included, gives the diagonal cross.
Qt::BrushStyle HatchStyle(int hatch) {
    switch (hatch) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::FDiagPattern;
    case 3: return Qt::BDiagPattern;
    case 4: return Qt::CrossPattern;
    default: return Qt::DiagCrossPattern;
    }
}

// The parameter angle of a point seen from the middle of box, in degrees counter-clockwise on
// screen, as QPainterPath::arcTo takes it.
double ArcAngle(const QRectF& box, QPointF point) {
    const QPointF centre = box.center();
    // The radii are kept above zero so a box of no width or height divides by no zero; dividing by
    // them gives the ellipse's parameter angle rather than the geometric one.
    const double rx = std::max(box.width() / 2, 1e-9);
    const double ry = std::max(box.height() / 2, 1e-9);
    // y is negated because screen y grows downwards: box (0,0,200,100) and point (100,0) give
    // centre (100,50), atan2(1, 0), so 90 degrees.
    return std::atan2(-(point.y() - centre.y()) / ry, (point.x() - centre.x()) / rx) * 180 / std::numbers::pi;
}

// Fills of more edges than this are scan converted here rather than by QPainter.
constexpr qsizetype kPainterEdges = 256;

}  // namespace

// ---- Drawing ----------------------------------------------------------------------------------

QPen MetafileCanvas::DevicePen() {
    const PenSpec& logical = m_State.Pen;
    // The mean linear scale of the mapping: x scaled by 2 and y by 8 give a determinant of 16, so
    // 4.
    const double scale = std::sqrt(std::abs(Transform().determinant()));
    // A width of 0, or one that maps below a pixel, still draws one pixel wide.
    double width = logical.Cosmetic ? 1.0 : std::max(1.0, logical.Width * scale);
    // NaN, infinite or huge widths from a degenerate mapping are capped at kCoordinateLimit.
    if (!std::isfinite(width) || width > kCoordinateLimit) width = kCoordinateLimit;
    QPen pen(logical.Color, width);
    pen.setCapStyle(logical.Cap);
    pen.setJoinStyle(logical.Join);
    const QList<qreal> dashes = PenDashes(logical, width, scale);
    if (!dashes.isEmpty()) {
        pen.setDashPattern(dashes);
        // Pens of a pixel that are not geometric have no caps: their dashes are exactly as long as
        // the pattern says.
        if (width <= 1 && (logical.Cosmetic || !logical.Extended)) pen.setCapStyle(Qt::FlatCap);
    }
    return pen;
}

void MetafileCanvas::FillDevice(const QPainterPath& device, const BrushSpec& brush) {
    // Style 1 is the null brush; an opaque background shows between a hatched brush's lines, so it
    // is filled first.
    if (brush.Style == 1) return;
    if (brush.Style == 2 && m_State.BkMode == 2) m_Painter.fillPath(device, m_State.BkColor);
    m_Painter.fillPath(device, DeviceBrush(brush));
}

QBrush MetafileCanvas::DeviceBrush(const BrushSpec& brush) const {
    // Hatches come back over a transparent background; callers fill the background colour
    // themselves. Styles 3, 5 and 6 fall back to the plain colour when there is no usable pattern
    // image.
    switch (brush.Style) {
    case 1: return Qt::NoBrush;
    case 2: return QBrush(brush.Color, HatchStyle(brush.Hatch));
    case 3: case 5: case 6:
        if (brush.Pattern && !brush.Pattern->isNull()) return QBrush(*brush.Pattern);
        return brush.Color;
    default: return brush.Color;
    }
}

bool MetafileCanvas::SetTools(bool fill, bool stroke) {
    // A null brush never fills, and a pen whose low four bits hold style 5 (null) never strokes.
    fill = fill && m_State.Brush.Style != 1;
    stroke = stroke && (m_State.Pen.Style & 0xF) != 5;
    if (!fill && !stroke) return false;
    // The clip is brought up to date before the painter draws with these tools.
    ApplyClip();
    m_Painter.setBrush(fill ? DeviceBrush(m_State.Brush) : QBrush(Qt::NoBrush));
    m_Painter.setPen(stroke ? DevicePen() : QPen(Qt::NoPen));
    return true;
}

// A hatched brush shows the background colour between its lines when that is opaque.
bool MetafileCanvas::NeedsBackground(bool fill) const {
    return fill && m_State.Brush.Style == 2 && m_State.BkMode == 2;
}

MetafileCanvas::RasterTools MetafileCanvas::Raster(bool fill, bool stroke) {
    RasterTools tools;
    // Without a raster or while a path is being recorded, Usable stays false and callers go to
    // QPainter.
    if (!m_Raster || m_InPath) return tools;
    if (fill && m_State.Brush.Style != 1) {
        // Only a solid opaque brush passes; a null brush leaves Fill empty but the tools still
        // usable.
        if (m_State.Brush.Style != 0 || m_State.Brush.Color.alpha() != 255) return tools;
        tools.Fill = m_State.Brush.Color.rgba();
    }
    const PenSpec& pen = m_State.Pen;
    if (stroke && (pen.Style & 0xF) != 5) {
        // Dashed and dotted pens, and pens wider than a pixel, are QPainter's.
        switch (pen.Style & 0xF) {
        // Solid and inside-frame pens pass; every other style is left to QPainter.
        case 0: case 6: break;
        default: return tools;
        }
        if (pen.Color.alpha() != 255) return tools;
        // Written as a negated <= so that a NaN width also goes to QPainter.
        if (!pen.Cosmetic && !(pen.Width * std::sqrt(std::abs(Transform().determinant())) <= 1)) return tools;
        tools.Outline = pen.Color.rgba();
    }
    // The raster's clip is rebuilt only after the clip changed; pending clip changes are flushed
    // first so they count, and a clip of several rectangles makes the raster unusable.
    if (m_RasterClipDirty) {
        FlushClip();
        m_RasterClipUsable = !m_State.Clip || m_State.Clip->rectCount() <= 1;
        if (m_RasterClipUsable) m_Raster->SetClip(m_State.Clip ? m_State.Clip->boundingRect() : m_Target.rect());
        m_RasterClipDirty = false;
    }
    // Usable may be true with neither Fill nor Outline set, when both tools draw nothing; callers
    // then return without drawing.
    tools.Usable = m_RasterClipUsable;
    return tools;
}

void MetafileCanvas::RasterPolygons(std::span<const QPolygonF> device, const RasterTools& tools) {
    // Mode 2 fills by the winding rule, otherwise alternate; outlines come after so they lie over
    // the fill.
    if (tools.Fill) m_Raster->FillPolygons(device, m_State.PolyFillMode == 2, *tools.Fill);
    if (tools.Outline)
        for (const QPolygonF& polygon : device) m_Raster->Outline(polygon, *tools.Outline);
}

void MetafileCanvas::RasterLines(QPointF first, std::span<const QPointF> rest, QRgb colour) {
    const QTransform& t = Transform();
    QPointF from = t.map(first);
    // Every point is mapped and checked before any line is drawn: one unusable point draws nothing
    // at all.
    if (!UsablePoint(from) || !std::all_of(rest.begin(), rest.end(), [&](QPointF p) { return UsablePoint(t.map(p)); }))
        return;
    for (const QPointF& point : rest) {
        const QPointF to = t.map(point);
        m_Raster->Line(from, to, colour);
        from = to;
    }
}

void MetafileCanvas::Paint(QPainterPath device, bool fill, bool stroke) {
    // Nothing is drawn when Usable rejects the bounds of the path's control points.
    if (!Usable(device.controlPointRect())) return;
    if (fill && device.elementCount() > kPainterEdges) {
        // QPainter sorts every edge crossing a row on every row: a shape of many crossing edges
        // would take minutes. The scan converter's region is filled with the brush instead.
        FillRegion(PolygonRegion(device.toSubpathPolygons(), m_State.PolyFillMode == 2, m_Target.rect()),
                   m_State.Brush);
        // The fill is done, so QPainter only strokes, if anything.
        fill = false;
    }
    if (stroke && (m_State.Pen.Style & 0xF) != 5 && device.elementCount() > kPainterEdges) {
        // A wide pen's outline is filled by the same rule; a pen of one pixel QPainter draws line
        // by line, in time that follows the edges.
        const QPen pen = DevicePen();
        // A one-pixel pen is left to QPainter. The stroker's outline overlaps itself, so it is
        // filled by the winding rule in the pen's colour as a solid brush.
        if (pen.widthF() > 1) {
            QPainterPathStroker stroker(pen);
            const QPainterPath outline = stroker.createStroke(device);
            FillRegion(PolygonRegion(outline.toSubpathPolygons(), true, m_Target.rect()), BrushSpec{0, pen.color(), 0, {}});
            stroke = false;
        }
    }
    if (!fill && !stroke) return;
    // PolyFillMode 2 is winding; anything else alternate.
    device.setFillRule(m_State.PolyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    // The background under a hatch goes down before SetTools draws the hatch over it.
    if (NeedsBackground(fill)) {
        ApplyClip();
        m_Painter.fillPath(device, m_State.BkColor);
    }
    if (SetTools(fill, stroke)) m_Painter.drawPath(device);
}

void MetafileCanvas::Shape(const QPainterPath& logical, bool fill, bool stroke) {
    // addPath leaves the path's end at the shape, so the next line must start again from the
    // current position, which Shape does not move.
    if (m_InPath) {
        m_Path.addPath(Transform().map(logical));
        m_PathNeedsMove = true;
        return;
    }
    Paint(Transform().map(logical), fill, stroke);
}

void MetafileCanvas::PathLineTo(QPointF device) {
    // A deferred move: the current position is mapped by the mapping in force now.
    if (m_PathNeedsMove) {
        m_Path.moveTo(Transform().map(m_State.Current));
        m_PathNeedsMove = false;
    }
    m_Path.lineTo(device);
}

void MetafileCanvas::MoveTo(QPointF point) {
    // No path element is added here; the move is made by the next recorded segment.
    m_State.Current = point;
    m_PathNeedsMove = true;
}

void MetafileCanvas::LineTo(QPointF point) { PolylineTo(std::span<const QPointF>(&point, 1)); }

void MetafileCanvas::PolylineTo(std::span<const QPointF> points) {
    if (points.empty()) return;
    if (m_InPath) {
        for (const QPointF& point : points) PathLineTo(Transform().map(point));
    } else if (const RasterTools tools = Raster(false, true); tools.Usable) {
        if (tools.Outline) RasterLines(m_State.Current, points, *tools.Outline);
    } else {
        // Built in logical units from the current position, then mapped as a whole.
        QPainterPath path(m_State.Current);
        for (const QPointF& point : points) path.lineTo(point);
        Paint(Transform().map(path), false, true);
    }
    m_State.Current = points.back();
}

void MetafileCanvas::PolyBezierTo(std::span<const QPointF> points) {
    // Points are taken in whole triples: 7 points give 6, two curves, and the current position
    // ends at points[5].
    const size_t usable = points.size() / 3 * 3;
    if (usable == 0) return;
    if (m_InPath) {
        if (m_PathNeedsMove) {
            m_Path.moveTo(Transform().map(m_State.Current));
            m_PathNeedsMove = false;
        }
        for (size_t i = 0; i < usable; i += 3)
            m_Path.cubicTo(Transform().map(points[i]), Transform().map(points[i + 1]), Transform().map(points[i + 2]));
    } else {
        // Béziers never use the raster, which draws only straight lines.
        QPainterPath path(m_State.Current);
        for (size_t i = 0; i < usable; i += 3) path.cubicTo(points[i], points[i + 1], points[i + 2]);
        Paint(Transform().map(path), false, true);
    }
    m_State.Current = points[usable - 1];
}

void MetafileCanvas::PolyBezier(std::span<const QPointF> points) {
    if (points.empty()) return;
    QPainterPath path(points[0]);
    // Needs a full triple after the start point: with 6 points, points 1 to 3 make one curve and
    // points 4 and 5 are dropped. The current position is neither used nor moved.
    for (size_t i = 1; i + 2 < points.size(); i += 3) path.cubicTo(points[i], points[i + 1], points[i + 2]);
    Shape(path, false, true);
}

void MetafileCanvas::Polyline(std::span<const QPointF> points) {
    // Fewer than two points draw nothing; the current position is neither used nor moved.
    if (points.size() < 2) return;
    if (const RasterTools tools = Raster(false, true); tools.Usable) {
        if (tools.Outline) RasterLines(points[0], points.subspan(1), *tools.Outline);
        return;
    }
    QPainterPath path(points[0]);
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    Shape(path, false, true);
}

void MetafileCanvas::PolyPolyline(std::span<const QPolygonF> polylines) {
    if (const RasterTools tools = Raster(false, true); tools.Usable) {
        if (!tools.Outline) return;
        for (const QPolygonF& line : polylines) {
            // A polyline of fewer than two points is skipped; each other one becomes its own
            // subpath.
            if (line.size() < 2) continue;
            RasterLines(line[0], std::span<const QPointF>(line).subspan(1), *tools.Outline);
        }
        return;
    }
    QPainterPath path;
    for (const QPolygonF& line : polylines) {
        if (line.size() < 2) continue;
        path.moveTo(line[0]);
        for (qsizetype i = 1; i < line.size(); ++i) path.lineTo(line[i]);
    }
    Shape(path, false, true);
}

void MetafileCanvas::PolyPolygon(std::span<const QPolygonF> polygons) {
    if (const RasterTools tools = Raster(true, true); tools.Usable) {
        if (!tools.Fill && !tools.Outline) return;
        const QTransform& t = Transform();
        std::vector<QPolygonF> device;
        device.reserve(polygons.size());
        for (const QPolygonF& polygon : polygons) {
            // Polygons of fewer than two points are skipped.
            if (polygon.size() < 2) continue;
            device.push_back(t.map(polygon));
            // One unusable polygon abandons the whole call, including those already mapped.
            if (!UsablePoints(device.back())) return;
        }
        RasterPolygons(device, tools);
        return;
    }
    // A single polygon within the edge limit, under a mapping that neither rotates nor shears,
    // with no hatch background, goes straight to drawPolygon without building a path.
    if (polygons.size() == 1 && polygons[0].size() >= 2 && polygons[0].size() <= kPainterEdges && AxisAligned() &&
        !NeedsBackground(true)) {
        const QPolygonF device = Transform().map(polygons[0]);
        if (!Usable(device.boundingRect())) return;
        if (SetTools(true, true))
            m_Painter.drawPolygon(device, m_State.PolyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
        return;
    }
    QPainterPath path;
    for (const QPolygonF& polygon : polygons) {
        if (polygon.size() < 2) continue;
        path.moveTo(polygon[0]);
        for (qsizetype i = 1; i < polygon.size(); ++i) path.lineTo(polygon[i]);
        // Every polygon is closed, so its outline returns to its first point.
        path.closeSubpath();
    }
    Shape(path, true, true);
}

// TxScale covers translations and scales only. While a path is open this is false, so shapes go
// through Shape and are recorded.
bool MetafileCanvas::AxisAligned() { return !m_InPath && Transform().type() <= QTransform::TxScale; }

void MetafileCanvas::Rectangle(const QRectF& box) {
    if (const RasterTools tools = Raster(true, true); tools.Usable) {
        if (!tools.Fill && !tools.Outline) return;
        // Normalised so boxes given with negative width or height draw the same rectangle.
        const QRectF b = box.normalized();
        const QTransform& t = Transform();
        const QPolygonF device{t.map(b.topLeft()), t.map(b.topRight()), t.map(b.bottomRight()), t.map(b.bottomLeft())};
        if (!UsablePoints(device)) return;
        // An axis-aligned filled rectangle is filled as one rectangle, and its outline drawn
        // afterwards over it.
        if (tools.Fill && AxisAligned()) {
            m_Raster->FillRect(device.boundingRect(), *tools.Fill);
            if (tools.Outline) m_Raster->Outline(device, *tools.Outline);
        } else {
            RasterPolygons(std::span<const QPolygonF>(&device, 1), tools);
        }
        return;
    }
    if (AxisAligned()) {
        // mapRect is exact here because the mapping has no rotation or shear.
        const QRectF device = Transform().mapRect(box.normalized());
        if (!Usable(device)) return;
        if (NeedsBackground(true)) {
            ApplyClip();
            m_Painter.fillRect(device, m_State.BkColor);
        }
        if (SetTools(true, true)) m_Painter.drawRect(device);
        return;
    }
    QPainterPath path;
    path.addRect(box.normalized());
    Shape(path, true, true);
}

void MetafileCanvas::RoundRect(const QRectF& box, QSizeF corner) {
    QPainterPath path;
    // The corner size is the full ellipse of a corner, so its halves are the radii: corner (20,
    // 10) gives radii 10 and 5.
    path.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
    Shape(path, true, true);
}

void MetafileCanvas::Ellipse(const QRectF& box) {
    if (const RasterTools tools = Raster(true, true); tools.Usable && AxisAligned()) {
        // GDI draws in whole device pixels; ellipses too large for the raster are QPainter's.
        const QRectF device = Transform().mapRect(box.normalized());
        if (!Usable(device)) return;
        // When the raster declines the ellipse, drawing falls through to QPainter below.
        if (m_Raster->Ellipse(device, tools.Fill, tools.Outline)) return;
    }
    if (AxisAligned() && !NeedsBackground(true)) {
        const QRectF device = Transform().mapRect(box.normalized());
        if (!Usable(device)) return;
        if (SetTools(true, true)) m_Painter.drawEllipse(device);
        return;
    }
    QPainterPath path;
    path.addEllipse(box.normalized());
    Shape(path, true, true);
}

QPainterPath MetafileCanvas::ArcPath(ShapeKind kind, const QRectF& rawBox, QPointF start, QPointF end,
                                     bool joinCurrent) {
    const QRectF box = rawBox.normalized();
    const double from = ArcAngle(box, start);
    const double to = ArcAngle(box, end);
    // Counter-clockwise on screen unless the direction is clockwise; a mirroring mapping turns
    // the logical direction round.
    const bool clockwise = m_State.Clockwise != (Transform().determinant() < 0);
    // fmod keeps the sign, so the sweep is then pushed to the drawing direction. Counter-clockwise
    // from 350 to 10 gives -340 + 360 = 20; clockwise from 10 to 350 gives 340 - 360 = -20. Equal
    // angles give a full turn.
    double sweep = std::fmod(to - from, 360.0);
    if (clockwise) {
        if (sweep >= 0) sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    QPainterPath path;
    if (kind == ShapeKind::Pie) {
        // A pie runs from the centre along the arc and closes back to the centre.
        path.moveTo(box.center());
        path.arcTo(box, from, sweep);
        path.closeSubpath();
        return path;
    }
    if (joinCurrent) {
        // For ArcTo, a straight line from the current position to the arc's start comes first.
        path.moveTo(m_State.Current);
        path.arcTo(box, from, sweep);
    } else {
        path.arcMoveTo(box, from);
        path.arcTo(box, from, sweep);
    }
    // A chord joins the arc's ends with a straight line.
    if (kind == ShapeKind::Chord) path.closeSubpath();
    return path;
}

void MetafileCanvas::ArcShape(ShapeKind kind, const QRectF& box, QPointF start, QPointF end) {
    // An arc is only stroked; chords and pies are filled too.
    Shape(ArcPath(kind, box, start, end, false), kind != ShapeKind::Arc, true);
}

void MetafileCanvas::LineAlong(const QPainterPath& path) {
    if (m_InPath) {
        if (m_PathNeedsMove) {
            m_Path.moveTo(Transform().map(m_State.Current));
            m_PathNeedsMove = false;
        }
        // The path starts at the current position, which is where m_Path ends after the move
        // above, so connectPath adds no extra segment.
        m_Path.connectPath(Transform().map(path));
    } else {
        Paint(Transform().map(path), false, true);
    }
    // The current position becomes the path's logical end, the arc's end for ArcTo and AngleArc.
    m_State.Current = path.currentPosition();
}

void MetafileCanvas::ArcTo(const QRectF& box, QPointF start, QPointF end) {
    const QPainterPath path = ArcPath(ShapeKind::Arc, box, start, end, true);
    LineAlong(path);
}

void MetafileCanvas::AngleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees) {
    // Non-finite angles draw nothing.
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees)) return;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(m_State.Current);
    // The start is wrapped and the sweep clamped to one turn either way: a sweep of 720 draws 360.
    // Starting the path at the current position adds the line to the arc.
    path.arcTo(box, std::fmod(startDegrees, 360.0), std::clamp(sweepDegrees, -360.0, 360.0));
    LineAlong(path);
}

void MetafileCanvas::SetPixel(QPointF point, QColor color) {
    const QPointF device = Transform().map(point);
    if (!Usable(QRectF(device, device))) return;
    ApplyClip();
    // The whole pixel covering the mapped point is filled: (3.7, -0.2) fills pixel (3, -1).
    m_Painter.fillRect(QRectF(std::floor(device.x()), std::floor(device.y()), 1, 1), color);
}

// ---- Paths ------------------------------------------------------------------------------------

void MetafileCanvas::BeginPath() {
    // Any earlier path is discarded.
    m_Path = QPainterPath();
    m_InPath = true;
    m_PathNeedsMove = true;
}

// m_Path is kept for the fill, stroke or clip calls that follow.
void MetafileCanvas::EndPath() { m_InPath = false; }

void MetafileCanvas::AbortPath() {
    m_Path = QPainterPath();
    m_InPath = false;
}

void MetafileCanvas::CloseFigure() {
    // Nothing happens outside a path or on an empty one; the next segment then starts again at the
    // current position.
    if (m_InPath && !m_Path.isEmpty()) {
        m_Path.closeSubpath();
        m_PathNeedsMove = true;
    }
}

void MetafileCanvas::FillPath() {
    // The path is taken and cleared first, so it is used once and later drawing is no longer
    // recorded. It is already in target pixels, so it goes to Paint unmapped.
    QPainterPath path = m_Path;
    path.closeSubpath();
    m_Path = QPainterPath();
    m_InPath = false;
    Paint(path, true, false);
}

void MetafileCanvas::StrokePath() {
    const QPainterPath path = m_Path;
    m_Path = QPainterPath();
    m_InPath = false;
    Paint(path, false, true);
}

void MetafileCanvas::StrokeAndFillPath() {
    QPainterPath path = m_Path;
    m_Path = QPainterPath();
    m_InPath = false;
    if (!Usable(path.controlPointRect())) return;
    // The fill closes open figures; the outline does not.
    QPainterPath closed = path;
    closed.closeSubpath();
    // The fill goes down first so the outline lies over it.
    Paint(closed, true, false);
    Paint(path, false, true);
}

void MetafileCanvas::SelectClipPath(int mode) {
    QPainterPath path = m_Path;
    m_Path = QPainterPath();
    m_InPath = false;
    // An unusable path is consumed without changing the clip.
    if (!Usable(path.controlPointRect())) return;
    // Only the picture's pixels can ever be drawn through the clip.
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    CombineClip(PolygonRegion(polygons, m_State.PolyFillMode == 2, m_Target.rect()), mode);
}

// ---- Clipping ---------------------------------------------------------------------------------

void MetafileCanvas::FillRects(std::span<const QRectF> rects, const BrushSpec* brush) {
    std::vector<QRect> device;
    device.reserve(rects.size());
    for (const QRectF& rect : rects) {
        // m_Play maps the reference device's pixels to the target; one unusable rectangle abandons
        // the whole call.
        const QRectF mapped = m_Play.mapRect(rect.normalized());
        if (!Usable(mapped)) return;
        device.push_back(mapped.toRect());
    }
    FillRegion(RectsRegion(device), brush ? *brush : m_State.Brush);
}

void MetafileCanvas::FillRegion(const QRegion& region, const BrushSpec& brush) {
    if (brush.Style == 1 || region.isEmpty()) return;
    ApplyClip();
    // The region as a clip of its own within the current one, filled over its bounds: one fill
    // however many rectangles it holds.
    m_Painter.save();
    // With no clip, ReplaceClip makes the region the whole clip; restore() below puts back the
    // clip ApplyClip set.
    m_Painter.setClipRegion(region, m_State.Clip ? Qt::IntersectClip : Qt::ReplaceClip);
    const QRect bounds = region.boundingRect();
    if (brush.Style == 2 && m_State.BkMode == 2) m_Painter.fillRect(bounds, m_State.BkColor);
    m_Painter.fillRect(bounds, DeviceBrush(brush));
    m_Painter.restore();
}

}  // namespace metafile_player

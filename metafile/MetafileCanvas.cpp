#include "metafile/MetafileCanvas.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace metafile_player {

namespace {

// Beyond this many target pixels from the origin a shape is not drawn: the raster engine's
// coordinates stop being exact there, and no picture of the allowed size reaches it.
constexpr double kCoordinateLimit = double(1 << 22);
// Saved states beyond this depth mean a damaged or hostile file.
constexpr size_t kMaxSavedStates = 16384;
constexpr size_t kMaxObjects = 65536;

// Stock objects of EMF: the high bit set, then the object number.
constexpr uint32_t kStockBit = 0x80000000u;

bool Usable(const QRectF& bounds) {
    return std::isfinite(bounds.left()) && std::isfinite(bounds.top()) && std::isfinite(bounds.right()) &&
           std::isfinite(bounds.bottom()) && std::abs(bounds.left()) < kCoordinateLimit &&
           std::abs(bounds.right()) < kCoordinateLimit && std::abs(bounds.top()) < kCoordinateLimit &&
           std::abs(bounds.bottom()) < kCoordinateLimit;
}

bool UsablePoint(QPointF point) {
    // Also false for infinities and NaN.
    return std::abs(point.x()) < kCoordinateLimit && std::abs(point.y()) < kCoordinateLimit;
}

bool UsablePoints(const QPolygonF& points) { return std::all_of(points.begin(), points.end(), UsablePoint); }

double MillimetresPerUnit(int mapMode) {
    switch (mapMode) {
    case 2: return 0.1;             // low metric
    case 3: return 0.01;            // high metric
    case 4: return 0.254;           // low English
    case 5: return 0.0254;          // high English
    case 6: return 25.4 / 1440.0;   // twips
    default: return 0;
    }
}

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

GdiObject StockObject(uint32_t number) {
    switch (number) {
    case 0: return BrushSpec{0, Qt::white, 0, {}};
    case 1: return BrushSpec{0, QColor(192, 192, 192), 0, {}};
    case 2: return BrushSpec{0, QColor(128, 128, 128), 0, {}};
    case 3: return BrushSpec{0, QColor(64, 64, 64), 0, {}};
    case 4: return BrushSpec{0, Qt::black, 0, {}};
    case 5: return BrushSpec{1, Qt::black, 0, {}};
    case 6: return PenSpec{0, 0, true, Qt::white};
    case 7: return PenSpec{0, 0, true, Qt::black};
    case 8: return PenSpec{5, 0, true, Qt::black};
    case 10: case 11: case 12: case 13: case 14: case 16: case 17: return FontSpec{};
    case 18: return BrushSpec{0, Qt::white, 0, {}};
    case 19: return PenSpec{0, 0, true, Qt::black};
    default: return std::monostate{};
    }
}

// The parameter angle of a point seen from the middle of box, in degrees counter-clockwise on
// screen, as QPainterPath::arcTo takes it.
double ArcAngle(const QRectF& box, QPointF point) {
    const QPointF centre = box.center();
    const double rx = std::max(box.width() / 2, 1e-9);
    const double ry = std::max(box.height() / 2, 1e-9);
    return std::atan2(-(point.y() - centre.y()) / ry, (point.x() - centre.x()) / rx) * 180 / std::numbers::pi;
}

}  // namespace

MetafileCanvas::MetafileCanvas(QImage& target, const TMetafileHeader& header, const QRectF& dest)
    : m_Target(target),
      // Before the painter begins, so that both draw into the same pixels.
      m_Raster(PixelRaster::Supports(target) ? std::optional<PixelRaster>(std::in_place, target) : std::nullopt),
      m_Painter(&target),
      m_Header(header),
      m_Dest(dest) {
    m_Painter.setRenderHints(QPainter::TextAntialiasing);
    if (header.Kind == TMetafileKind::Wmf) {
        m_Objects.resize(static_cast<size_t>(header.ObjectCount));
        if (header.Placeable) {
            m_State.WindowOrg = QPointF(header.BoxLeft, header.BoxTop);
            m_State.WindowExt = QPointF(header.BoxRight - header.BoxLeft, header.BoxBottom - header.BoxTop);
        } else {
            m_State.WindowExt = QPointF(std::max(header.Width, 1), std::max(header.Height, 1));
        }
        if (m_State.WindowExt.x() == 0) m_State.WindowExt.setX(1);
        if (m_State.WindowExt.y() == 0) m_State.WindowExt.setY(1);
        m_State.MapMode = 8;
    } else {
        m_Objects.resize(std::min<size_t>(header.HandleCount, kMaxObjects));
        // The frame (0.01 mm) in the reference device's pixels is what fills dest; without a frame,
        // the bounds (device pixels, inclusive).
        double pixelsPerMmX = 96 / 25.4;
        double pixelsPerMmY = 96 / 25.4;
        if (header.DevicePixels[0] > 0 && header.DeviceMillimetres[0] > 0 && header.DevicePixels[1] > 0 &&
            header.DeviceMillimetres[1] > 0) {
            pixelsPerMmX = double(header.DevicePixels[0]) / header.DeviceMillimetres[0];
            pixelsPerMmY = double(header.DevicePixels[1]) / header.DeviceMillimetres[1];
        }
        QRectF source(QPointF(header.Frame[0] * pixelsPerMmX / 100, header.Frame[1] * pixelsPerMmY / 100),
                      QPointF(header.Frame[2] * pixelsPerMmX / 100, header.Frame[3] * pixelsPerMmY / 100));
        if (!(source.width() > 0 && source.height() > 0))
            source = QRectF(QPointF(header.Bounds[0], header.Bounds[1]),
                            QPointF(double(header.Bounds[2]) + 1, double(header.Bounds[3]) + 1));
        if (source.width() > 0 && source.height() > 0) {
            double sx = dest.width() / source.width();
            double sy = dest.height() / source.height();
            // A frame in 0.01 mm rarely meets whole pixels; drawn at its own size, the picture is
            // not scaled by the rounding, so that pixel-aligned drawings stay sharp.
            if (std::abs(dest.width() - source.width()) < 1 && std::abs(dest.height() - source.height()) < 1) {
                sx = 1;
                sy = 1;
                source.moveTopLeft(QPointF(std::round(source.left()), std::round(source.top())));
            }
            m_Play = QTransform(sx, 0, 0, sy, dest.left() - source.left() * sx, dest.top() - source.top() * sy);
        }
    }
}

MetafileCanvas::~MetafileCanvas() = default;

// ---- Mapping ----------------------------------------------------------------------------------

const QTransform& MetafileCanvas::Transform() {
    if (m_TransformValid) return m_Transform;
    const DcState& s = m_State;
    double sx = 1;
    double sy = 1;
    if (m_Header.Kind == TMetafileKind::Wmf) {
        // The window fills the picture; the viewport of the recording device plays no part.
        sx = m_Dest.width() / s.WindowExt.x();
        sy = m_Dest.height() / s.WindowExt.y();
        if (s.MapMode == 7) {
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        m_Transform = QTransform(sx, 0, 0, sy, m_Dest.left() - s.WindowOrg.x() * sx, m_Dest.top() - s.WindowOrg.y() * sy);
    } else {
        const double unit = MillimetresPerUnit(s.MapMode);
        if (unit > 0) {
            const bool known = m_Header.DevicePixels[0] > 0 && m_Header.DeviceMillimetres[0] > 0 &&
                               m_Header.DevicePixels[1] > 0 && m_Header.DeviceMillimetres[1] > 0;
            const double px = known ? double(m_Header.DevicePixels[0]) / m_Header.DeviceMillimetres[0] : 96 / 25.4;
            const double py = known ? double(m_Header.DevicePixels[1]) / m_Header.DeviceMillimetres[1] : 96 / 25.4;
            sx = px * unit;
            sy = -py * unit;
        } else if (s.MapMode == 7 || s.MapMode == 8) {
            sx = s.ViewportExt.x() / s.WindowExt.x();
            sy = s.ViewportExt.y() / s.WindowExt.y();
            if (s.MapMode == 7) {
                const double m = std::min(std::abs(sx), std::abs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
        }
        const QTransform page(sx, 0, 0, sy, s.ViewportOrg.x() - s.WindowOrg.x() * sx,
                              s.ViewportOrg.y() - s.WindowOrg.y() * sy);
        m_Transform = s.World * page * m_Play;
    }
    m_TransformValid = true;
    return m_Transform;
}

void MetafileCanvas::SetMapMode(int mode) {
    if (mode < 1 || mode > 8) return;
    m_State.MapMode = mode;
    MappingChanged();
}

void MetafileCanvas::SetWindowOrg(QPointF org) {
    m_State.WindowOrg = org;
    MappingChanged();
}

void MetafileCanvas::SetWindowExt(QPointF ext) {
    if (ext.x() == 0 || ext.y() == 0) return;
    m_State.WindowExt = ext;
    MappingChanged();
}

void MetafileCanvas::SetViewportOrg(QPointF org) {
    m_State.ViewportOrg = org;
    MappingChanged();
}

void MetafileCanvas::SetViewportExt(QPointF ext) {
    if (ext.x() == 0 || ext.y() == 0) return;
    m_State.ViewportExt = ext;
    MappingChanged();
}

void MetafileCanvas::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom == 0 || yDenom == 0) return;
    SetWindowExt(QPointF(m_State.WindowExt.x() * xNum / xDenom, m_State.WindowExt.y() * yNum / yDenom));
}

void MetafileCanvas::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom == 0 || yDenom == 0) return;
    SetViewportExt(QPointF(m_State.ViewportExt.x() * xNum / xDenom, m_State.ViewportExt.y() * yNum / yDenom));
}

void MetafileCanvas::SetWorldTransform(const QTransform& transform) {
    if (!std::isfinite(transform.determinant()) || transform.determinant() == 0) return;
    m_State.World = transform;
    MappingChanged();
}

void MetafileCanvas::ModifyWorldTransform(const QTransform& transform, int mode) {
    switch (mode) {
    case 1: m_State.World = QTransform(); break;
    case 2: SetWorldTransform(transform * m_State.World); break;
    case 3: SetWorldTransform(m_State.World * transform); break;
    case 4: SetWorldTransform(transform); break;
    default: break;
    }
    MappingChanged();
}

// ---- Objects ----------------------------------------------------------------------------------

int MetafileCanvas::FreeSlot() {
    if (!m_FreeBelow.empty()) {
        const int slot = *m_FreeBelow.begin();
        m_FreeBelow.erase(m_FreeBelow.begin());
        return slot;
    }
    if (m_NextSlot >= static_cast<int>(m_Objects.size())) MetafileDamaged("more objects than its table holds");
    return m_NextSlot++;
}

void MetafileCanvas::CreateWmfObject(GdiObject object) {
    const int slot = FreeSlot();
    m_Objects[static_cast<size_t>(slot)] = std::move(object);
}

void MetafileCanvas::CreateEmfObject(uint32_t index, GdiObject object) {
    if (index == 0 || index >= m_Objects.size()) MetafileDamaged("an object index is out of range");
    m_Objects[index] = std::move(object);
}

const GdiObject* MetafileCanvas::Object(uint32_t index) const {
    if (index < m_Objects.size()) return &m_Objects[index];
    return nullptr;
}

void MetafileCanvas::SelectObject(uint32_t index) {
    GdiObject stock;
    const GdiObject* object = nullptr;
    if (m_Header.Kind == TMetafileKind::Emf && (index & kStockBit)) {
        stock = StockObject(index & ~kStockBit);
        object = &stock;
    } else {
        if (index >= m_Objects.size()) MetafileDamaged("an object index is out of range");
        object = &m_Objects[index];
    }
    if (const auto* pen = std::get_if<PenSpec>(object)) m_State.Pen = *pen;
    else if (const auto* brush = std::get_if<BrushSpec>(object)) m_State.Brush = *brush;
    else if (const auto* font = std::get_if<FontSpec>(object)) m_State.Font = *font;
}

void MetafileCanvas::DeleteObject(uint32_t index) {
    if (m_Header.Kind == TMetafileKind::Emf && (index & kStockBit)) return;
    if (index >= m_Objects.size()) MetafileDamaged("an object index is out of range");
    if (std::holds_alternative<std::monostate>(m_Objects[index])) return;
    m_Objects[index] = std::monostate{};
    if (m_Header.Kind == TMetafileKind::Wmf && static_cast<int>(index) < m_NextSlot)
        m_FreeBelow.insert(static_cast<int>(index));
}

// ---- Drawing ----------------------------------------------------------------------------------

QPen MetafileCanvas::DevicePen() {
    const PenSpec& logical = m_State.Pen;
    const double scale = std::sqrt(std::abs(Transform().determinant()));
    double width = logical.Cosmetic ? 1.0 : std::max(1.0, logical.Width * scale);
    if (!std::isfinite(width) || width > kCoordinateLimit) width = kCoordinateLimit;
    QPen pen(logical.Color, width);
    pen.setCapStyle(logical.Cap);
    pen.setJoinStyle(logical.Join);
    switch (logical.Style & 0xF) {
    case 1: pen.setStyle(Qt::DashLine); break;
    case 2: case 8: pen.setStyle(Qt::DotLine); break;
    case 3: pen.setStyle(Qt::DashDotLine); break;
    case 4: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    return pen;
}

QRegion MetafileCanvas::Whole() const { return QRegion(0, 0, m_Target.width(), m_Target.height()); }

void MetafileCanvas::ApplyClip() {
    if (!m_ClipDirty) return;
    if (m_State.Clip) m_Painter.setClipRegion(*m_State.Clip);
    else m_Painter.setClipping(false);
    m_ClipDirty = false;
}

void MetafileCanvas::SetClip(std::optional<QRegion> clip) {
    m_State.Clip = std::move(clip);
    m_ClipDirty = true;
    m_RasterClipDirty = true;
}

void MetafileCanvas::CombineClip(const QRegion& region, int mode) {
    const QRegion current = m_State.Clip.value_or(Whole());
    switch (mode) {
    case 1: SetClip(current.intersected(region)); break;
    case 2: SetClip(current.united(region)); break;
    case 3: SetClip(current.xored(region)); break;
    case 4: SetClip(current.subtracted(region)); break;
    case 5: SetClip(region); break;
    default: break;
    }
}

void MetafileCanvas::FillDevice(const QPainterPath& device, const BrushSpec& brush) {
    if (brush.Style == 1) return;
    if (brush.Style == 2 && m_State.BkMode == 2) m_Painter.fillPath(device, m_State.BkColor);
    m_Painter.fillPath(device, DeviceBrush(brush));
}

QBrush MetafileCanvas::DeviceBrush(const BrushSpec& brush) const {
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
    fill = fill && m_State.Brush.Style != 1;
    stroke = stroke && (m_State.Pen.Style & 0xF) != 5;
    if (!fill && !stroke) return false;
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
    if (!m_Raster || m_InPath) return tools;
    if (fill && m_State.Brush.Style != 1) {
        if (m_State.Brush.Style != 0 || m_State.Brush.Color.alpha() != 255) return tools;
        tools.Fill = m_State.Brush.Color.rgba();
    }
    const PenSpec& pen = m_State.Pen;
    if (stroke && (pen.Style & 0xF) != 5) {
        // Dashed and dotted pens, and pens wider than a pixel, are QPainter's.
        switch (pen.Style & 0xF) {
        case 0: case 6: case 7: break;
        default: return tools;
        }
        if (pen.Color.alpha() != 255) return tools;
        if (!pen.Cosmetic && !(pen.Width * std::sqrt(std::abs(Transform().determinant())) <= 1)) return tools;
        tools.Outline = pen.Color.rgba();
    }
    if (m_RasterClipDirty) {
        m_RasterClipUsable = !m_State.Clip || m_State.Clip->rectCount() <= 1;
        if (m_RasterClipUsable) m_Raster->SetClip(m_State.Clip ? m_State.Clip->boundingRect() : m_Target.rect());
        m_RasterClipDirty = false;
    }
    tools.Usable = m_RasterClipUsable;
    return tools;
}

void MetafileCanvas::RasterPolygons(std::span<const QPolygonF> device, const RasterTools& tools) {
    if (tools.Fill) m_Raster->FillPolygons(device, m_State.PolyFillMode == 2, *tools.Fill);
    if (tools.Outline)
        for (const QPolygonF& polygon : device) m_Raster->Outline(polygon, *tools.Outline);
}

void MetafileCanvas::RasterLines(QPointF first, std::span<const QPointF> rest, QRgb colour) {
    const QTransform& t = Transform();
    QPointF from = t.map(first);
    if (!UsablePoint(from) || !std::all_of(rest.begin(), rest.end(), [&](QPointF p) { return UsablePoint(t.map(p)); }))
        return;
    for (const QPointF& point : rest) {
        const QPointF to = t.map(point);
        m_Raster->Line(from, to, colour);
        from = to;
    }
}

void MetafileCanvas::Paint(QPainterPath device, bool fill, bool stroke) {
    if (!Usable(device.controlPointRect())) return;
    device.setFillRule(m_State.PolyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    if (NeedsBackground(fill)) {
        ApplyClip();
        m_Painter.fillPath(device, m_State.BkColor);
    }
    if (SetTools(fill, stroke)) m_Painter.drawPath(device);
}

void MetafileCanvas::Shape(const QPainterPath& logical, bool fill, bool stroke) {
    if (m_InPath) {
        m_Path.addPath(Transform().map(logical));
        m_PathNeedsMove = true;
        return;
    }
    Paint(Transform().map(logical), fill, stroke);
}

void MetafileCanvas::PathLineTo(QPointF device) {
    if (m_PathNeedsMove) {
        m_Path.moveTo(Transform().map(m_State.Current));
        m_PathNeedsMove = false;
    }
    m_Path.lineTo(device);
}

void MetafileCanvas::MoveTo(QPointF point) {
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
        QPainterPath path(m_State.Current);
        for (const QPointF& point : points) path.lineTo(point);
        Paint(Transform().map(path), false, true);
    }
    m_State.Current = points.back();
}

void MetafileCanvas::PolyBezierTo(std::span<const QPointF> points) {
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
        QPainterPath path(m_State.Current);
        for (size_t i = 0; i < usable; i += 3) path.cubicTo(points[i], points[i + 1], points[i + 2]);
        Paint(Transform().map(path), false, true);
    }
    m_State.Current = points[usable - 1];
}

void MetafileCanvas::PolyBezier(std::span<const QPointF> points) {
    if (points.empty()) return;
    QPainterPath path(points[0]);
    for (size_t i = 1; i + 2 < points.size(); i += 3) path.cubicTo(points[i], points[i + 1], points[i + 2]);
    Shape(path, false, true);
}

void MetafileCanvas::Polyline(std::span<const QPointF> points) {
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
            if (polygon.size() < 2) continue;
            device.push_back(t.map(polygon));
            if (!UsablePoints(device.back())) return;
        }
        RasterPolygons(device, tools);
        return;
    }
    if (polygons.size() == 1 && polygons[0].size() >= 2 && AxisAligned() && !NeedsBackground(true)) {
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
        path.closeSubpath();
    }
    Shape(path, true, true);
}

bool MetafileCanvas::AxisAligned() { return !m_InPath && Transform().type() <= QTransform::TxScale; }

void MetafileCanvas::Rectangle(const QRectF& box) {
    if (const RasterTools tools = Raster(true, true); tools.Usable) {
        if (!tools.Fill && !tools.Outline) return;
        const QRectF b = box.normalized();
        const QTransform& t = Transform();
        const QPolygonF device{t.map(b.topLeft()), t.map(b.topRight()), t.map(b.bottomRight()), t.map(b.bottomLeft())};
        if (!UsablePoints(device)) return;
        if (tools.Fill && AxisAligned()) {
            m_Raster->FillRect(device.boundingRect(), *tools.Fill);
            if (tools.Outline) m_Raster->Outline(device, *tools.Outline);
        } else {
            RasterPolygons(std::span<const QPolygonF>(&device, 1), tools);
        }
        return;
    }
    if (AxisAligned()) {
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
    path.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
    Shape(path, true, true);
}

void MetafileCanvas::Ellipse(const QRectF& box) {
    if (const RasterTools tools = Raster(true, true); tools.Usable && AxisAligned()) {
        // GDI draws in whole device pixels; ellipses too large for the raster are QPainter's.
        const QRectF device = Transform().mapRect(box.normalized());
        if (!Usable(device)) return;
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
    double sweep = std::fmod(to - from, 360.0);
    if (clockwise) {
        if (sweep >= 0) sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    QPainterPath path;
    if (kind == ShapeKind::Pie) {
        path.moveTo(box.center());
        path.arcTo(box, from, sweep);
        path.closeSubpath();
        return path;
    }
    if (joinCurrent) {
        path.moveTo(m_State.Current);
        path.arcTo(box, from, sweep);
    } else {
        path.arcMoveTo(box, from);
        path.arcTo(box, from, sweep);
    }
    if (kind == ShapeKind::Chord) path.closeSubpath();
    return path;
}

void MetafileCanvas::ArcShape(ShapeKind kind, const QRectF& box, QPointF start, QPointF end) {
    Shape(ArcPath(kind, box, start, end, false), kind != ShapeKind::Arc, true);
}

void MetafileCanvas::ArcTo(const QRectF& box, QPointF start, QPointF end) {
    const QPainterPath path = ArcPath(ShapeKind::Arc, box, start, end, true);
    if (m_InPath) {
        if (m_PathNeedsMove) {
            m_Path.moveTo(Transform().map(m_State.Current));
            m_PathNeedsMove = false;
        }
        m_Path.connectPath(Transform().map(path));
    } else {
        Paint(Transform().map(path), false, true);
    }
    m_State.Current = path.currentPosition();
}

void MetafileCanvas::AngleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees) {
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees)) return;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(m_State.Current);
    path.arcTo(box, std::fmod(startDegrees, 360.0), std::clamp(sweepDegrees, -360.0, 360.0));
    if (m_InPath) {
        if (m_PathNeedsMove) {
            m_Path.moveTo(Transform().map(m_State.Current));
            m_PathNeedsMove = false;
        }
        m_Path.connectPath(Transform().map(path));
    } else {
        Paint(Transform().map(path), false, true);
    }
    m_State.Current = path.currentPosition();
}

void MetafileCanvas::SetPixel(QPointF point, QColor color) {
    const QPointF device = Transform().map(point);
    if (!Usable(QRectF(device, device))) return;
    ApplyClip();
    m_Painter.fillRect(QRectF(std::floor(device.x()), std::floor(device.y()), 1, 1), color);
}

// ---- Paths ------------------------------------------------------------------------------------

void MetafileCanvas::BeginPath() {
    m_Path = QPainterPath();
    m_InPath = true;
    m_PathNeedsMove = true;
}

void MetafileCanvas::EndPath() { m_InPath = false; }

void MetafileCanvas::AbortPath() {
    m_Path = QPainterPath();
    m_InPath = false;
}

void MetafileCanvas::CloseFigure() {
    if (m_InPath && !m_Path.isEmpty()) {
        m_Path.closeSubpath();
        m_PathNeedsMove = true;
    }
}

void MetafileCanvas::FillPath() {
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
    Paint(closed, true, false);
    Paint(path, false, true);
}

void MetafileCanvas::SelectClipPath(int mode) {
    QPainterPath path = m_Path;
    m_Path = QPainterPath();
    m_InPath = false;
    if (!Usable(path.controlPointRect())) return;
    path.setFillRule(m_State.PolyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    CombineClip(QRegion(path.toFillPolygon().toPolygon(), path.fillRule()), mode);
}

// ---- Clipping ---------------------------------------------------------------------------------

void MetafileCanvas::IntersectClipRect(const QRectF& box) {
    const QRectF device = Transform().mapRect(box.normalized());
    if (!Usable(device)) return;
    CombineClip(QRegion(device.toRect()), 1);
}

void MetafileCanvas::ExcludeClipRect(const QRectF& box) {
    const QRectF device = Transform().mapRect(box.normalized());
    if (!Usable(device)) return;
    CombineClip(QRegion(device.toRect()), 4);
}

void MetafileCanvas::OffsetClip(QPointF offset) {
    if (!m_State.Clip) return;
    const QTransform& t = Transform();
    const QPointF device = t.map(offset) - t.map(QPointF(0, 0));
    if (!Usable(QRectF(device, device))) return;
    SetClip(m_State.Clip->translated(device.toPoint()));
}

void MetafileCanvas::SelectClipRects(std::span<const QRectF> rects, int mode) {
    if (rects.empty() && mode == 5) {
        SetClip(std::nullopt);
        return;
    }
    QRegion region;
    for (const QRectF& rect : rects) {
        const QRectF device = m_Play.mapRect(rect.normalized());
        if (Usable(device)) region += device.toRect();
    }
    CombineClip(region, mode);
}

void MetafileCanvas::FillRects(std::span<const QRectF> rects, const BrushSpec* brush) {
    QPainterPath path;
    for (const QRectF& rect : rects) path.addRect(m_Play.mapRect(rect.normalized()));
    if (!Usable(path.controlPointRect())) return;
    ApplyClip();
    FillDevice(path, brush ? *brush : m_State.Brush);
}

void MetafileCanvas::Save() {
    if (m_Saved.size() >= kMaxSavedStates) MetafileDamaged("drawing states are saved too deeply");
    m_Saved.push_back(m_State);
}

void MetafileCanvas::Restore(int which) {
    // Negative: counted back from the latest; positive: the n-th saved state, from 1.
    const int64_t depth = static_cast<int64_t>(m_Saved.size());
    const int64_t keep = which < 0 ? depth + which : int64_t{which} - 1;
    if (keep < 0 || keep >= depth) return;
    m_State = m_Saved[static_cast<size_t>(keep)];
    m_Saved.resize(static_cast<size_t>(keep));
    m_ClipDirty = true;
    m_RasterClipDirty = true;
    MappingChanged();
}

// ---- Text and bitmaps -------------------------------------------------------------------------

void MetafileCanvas::Text(QPointF reference, const QString& text, std::span<const double> dx, uint32_t options,
                          const std::optional<QRectF>& box) {
    if (m_InPath) return;
    const QTransform& t = Transform();
    constexpr uint32_t kOpaque = 0x0002;
    constexpr uint32_t kClipped = 0x0004;
    ApplyClip();
    if (box && (options & kOpaque)) {
        QPainterPath path;
        path.addRect(box->normalized());
        const QPainterPath device = t.map(path);
        if (Usable(device.controlPointRect())) m_Painter.fillPath(device, m_State.BkColor);
    }
    if (text.isEmpty()) return;

    const double across = std::hypot(t.m11(), t.m12());
    const double down = std::hypot(t.m21(), t.m22());
    const FontSpec& logical = m_State.Font;
    double em = std::abs(logical.Height) * down;
    if (logical.Height == 0) em = 12 * down;
    const bool updateCurrent = m_State.TextAlign & 1;
    const QPointF anchor = t.map(updateCurrent ? m_State.Current : reference);
    // Glyphs too small to see or larger than any picture are not drawn.
    if (!(em >= 0.5 && em <= 32768) || !Usable(QRectF(anchor, anchor))) return;

    QFont font;
    if (!logical.Face.isEmpty()) font.setFamily(logical.Face);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(logical.Weight == 0 ? 400 : logical.Weight, 1, 1000)));
    font.setItalic(logical.Italic);
    font.setUnderline(logical.Underline);
    font.setStrikeOut(logical.StrikeOut);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    if (logical.Height > 0) {
        // A positive height is the cell (ascent and descent); the character height is less.
        const QFontMetricsF cell(font, &m_Target);
        if (cell.height() > 0) em = em * em / cell.height();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    }
    const QFontMetricsF metrics(font, &m_Target);
    double width = 0;
    std::vector<double> advances;
    if (!dx.empty()) {
        advances.reserve(dx.size());
        for (double step : dx) {
            advances.push_back(step * across);
            width += step * across;
        }
    } else {
        width = metrics.horizontalAdvance(text);
    }

    const int horizontal = m_State.TextAlign & 6;
    const int vertical = m_State.TextAlign & 24;
    const double left = horizontal == 6 ? -width / 2 : horizontal == 2 ? -width : 0;
    const double baseline = vertical == 24 ? 0 : vertical == 8 ? -metrics.descent() : metrics.ascent();
    const double angle = std::atan2(t.m12(), t.m11()) * 180 / std::numbers::pi - logical.Escapement / 10.0;

    m_Painter.save();
    if (box && (options & kClipped)) {
        QPainterPath clip;
        clip.addRect(box->normalized());
        const QPainterPath device = t.map(clip);
        if (Usable(device.controlPointRect())) m_Painter.setClipPath(device, Qt::IntersectClip);
    }
    m_Painter.translate(anchor);
    m_Painter.rotate(angle);
    if (m_State.BkMode == 2)
        m_Painter.fillRect(QRectF(left, baseline - metrics.ascent(), width, metrics.height()), m_State.BkColor);
    m_Painter.setFont(font);
    m_Painter.setPen(m_State.TextColor);
    if (advances.empty()) {
        m_Painter.drawText(QPointF(left, baseline), text);
    } else {
        double x = left;
        for (qsizetype i = 0; i < text.size(); ++i) {
            m_Painter.drawText(QPointF(x, baseline), QString(text[i]));
            if (static_cast<size_t>(i) < advances.size()) x += advances[static_cast<size_t>(i)];
        }
    }
    m_Painter.restore();
    m_ClipDirty = true;
    if (updateCurrent && across > 0) m_State.Current += QPointF(width / across, 0);
}

void MetafileCanvas::DrawImage(const QRectF& dest, const QImage& image, const QRectF& source, uint32_t rop) {
    if (m_InPath || image.isNull() || source.width() == 0 || source.height() == 0) return;
    const QTransform& t = Transform();
    if (!Usable(t.mapRect(dest.normalized()))) return;
    // The source rectangle goes onto dest; mirrored when their widths or heights differ in sign.
    const double sx = dest.width() / source.width();
    const double sy = dest.height() / source.height();
    const QTransform place(sx, 0, 0, sy, dest.left() - source.left() * sx, dest.top() - source.top() * sy);
    ApplyClip();
    m_Painter.save();
    m_Painter.setTransform(place * t);
    m_Painter.setRenderHint(QPainter::SmoothPixmapTransform, m_State.StretchMode == 4);
    switch (rop) {
    case 0x008800C6: m_Painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case 0x00EE0086: m_Painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case 0x00660046: m_Painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    default: break;
    }
    m_Painter.drawImage(source, image, source);
    m_Painter.restore();
    m_ClipDirty = true;
}

void MetafileCanvas::PatBlt(const QRectF& dest, uint32_t rop) {
    if (m_InPath) return;
    QPainterPath path;
    path.addRect(dest.normalized());
    const QPainterPath device = Transform().map(path);
    if (!Usable(device.controlPointRect())) return;
    ApplyClip();
    switch (rop) {
    case 0x00F00021: FillDevice(device, m_State.Brush); break;  // pattern copy
    case 0x00000042: m_Painter.fillPath(device, Qt::black); break;
    case 0x00FF0062: m_Painter.fillPath(device, Qt::white); break;
    default: break;
    }
}

}  // namespace metafile_player

/*
 * Maps metafile coordinates to target pixels and keeps the drawing state that records change: the
 * object table, the clip and the stack of saved states. The constructor works out the fixed
 * scaling from the picture's frame to dest (m_Play, for EMF) or the starting window (for WMF).
 * Transform() combines that with the current window, viewport and world transform, and reuses the
 * result while m_TransformValid holds. Clip changes that combine a single rectangle are held in
 * m_PendingClip and only merged by FlushClip, which ApplyClip and Save call before the clip is
 * used or saved.
 */
#include "metafile/MetafileCanvas.h"

#include <algorithm>
#include <cmath>

#include "metafile/CanvasGeometry.h"

namespace metafile_player {

namespace {

// Saved states beyond this depth mean a damaged or hostile file.
constexpr size_t kMaxSavedStates = 16384;
// EMF object tables are capped at this size whatever HandleCount claims, so CreateEmfObject
// reports larger indices as damage.
constexpr size_t kMaxObjects = 65536;

// Stock objects of EMF: the high bit set, then the object number.
constexpr uint32_t kStockBit = 0x80000000u;

// Size of one logical unit in the fixed metric and English mapping modes. Any other mode gives 0,
// and Transform then takes its scale from window and viewport (modes 7 and 8) or leaves it at 1.
// For example, low metric at 96/25.4 pixels per mm gives about 0.378 pixels per unit.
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

PenSpec StockPen(int style, QColor color) {
    PenSpec pen;
    pen.Style = style;
    pen.Color = color;
    return pen;
}

// Stock numbers not listed here (9, 15, above 19) give monostate, which SelectObject ignores.
// Stock 5 is a style-1 brush, which PaintRects skips, so it paints nothing.
GdiObject StockObject(uint32_t number) {
    switch (number) {
    case 0: return BrushSpec{0, Qt::white, 0, {}};
    case 1: return BrushSpec{0, QColor(192, 192, 192), 0, {}};
    case 2: return BrushSpec{0, QColor(128, 128, 128), 0, {}};
    case 3: return BrushSpec{0, QColor(64, 64, 64), 0, {}};
    case 4: return BrushSpec{0, Qt::black, 0, {}};
    case 5: return BrushSpec{1, Qt::black, 0, {}};
    case 6: return StockPen(0, Qt::white);
    case 7: return StockPen(0, Qt::black);
    case 8: return StockPen(5, Qt::black);
    case 10: case 11: case 12: case 13: case 14: case 16: case 17: return FontSpec{};
    case 18: return BrushSpec{0, Qt::white, 0, {}};
    case 19: return StockPen(0, Qt::black);
    default: return std::monostate{};
    }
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
        // WMF objects take slots from a table of the header's size, filled by FreeSlot.
        m_Objects.resize(static_cast<size_t>(header.ObjectCount));
        if (header.Placeable) {
            m_State.WindowOrg = QPointF(header.BoxLeft, header.BoxTop);
            m_State.WindowExt = QPointF(header.BoxRight - header.BoxLeft, header.BoxBottom - header.BoxTop);
        } else {
            // Without a placeable box, the header's width and height, at least 1, set the window
            // extent.
            m_State.WindowExt = QPointF(std::max(header.Width, 1), std::max(header.Height, 1));
        }
        // A placeable box with equal edges would give a zero extent and divide by zero in
        // Transform; negative extents are kept and flip the picture.
        if (m_State.WindowExt.x() == 0) m_State.WindowExt.setX(1);
        if (m_State.WindowExt.y() == 0) m_State.WindowExt.setY(1);
        // WMF starts in mode 8; Transform treats every WMF mode except 7 the same way.
        m_State.MapMode = 8;
    } else {
        m_Objects.resize(std::min<size_t>(header.HandleCount, kMaxObjects));
        // The frame (0.01 mm) in the reference device's pixels is what fills dest; without a frame,
        // the bounds (device pixels, inclusive).
        double pixelsPerMmX = 96 / 25.4;
        double pixelsPerMmY = 96 / 25.4;
        if (header.DevicePixels[0] > 0 && header.DeviceMillimetres[0] > 0 && header.DevicePixels[1] > 0 &&
            header.DeviceMillimetres[1] > 0) {
            // Pixels per millimetre of the reference device; 1920 pixels over 508 mm gives about
            // 3.78.
            pixelsPerMmX = double(header.DevicePixels[0]) / header.DeviceMillimetres[0];
            pixelsPerMmY = double(header.DevicePixels[1]) / header.DeviceMillimetres[1];
        }
        // Frame is in 0.01 mm, hence the division by 100. A frame from 0 to 2540 at 96/25.4 pixels
        // per mm spans 0 to 96 pixels.
        QRectF source(QPointF(header.Frame[0] * pixelsPerMmX / 100, header.Frame[1] * pixelsPerMmY / 100),
                      QPointF(header.Frame[2] * pixelsPerMmX / 100, header.Frame[3] * pixelsPerMmY / 100));
        // Bounds are inclusive, so one is added to the right and bottom.
        if (!(source.width() > 0 && source.height() > 0))
            source = QRectF(QPointF(header.Bounds[0], header.Bounds[1]),
                            QPointF(double(header.Bounds[2]) + 1, double(header.Bounds[3]) + 1));
        // If neither the frame nor the bounds has an area, m_Play keeps its initial value.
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
            // Maps source's top-left to dest's top-left, scaled by sx and sy.
            m_Play = QTransform(sx, 0, 0, sy, dest.left() - source.left() * sx, dest.top() - source.top() * sy);
        }
    }
}

MetafileCanvas::~MetafileCanvas() = default;

// ---- Mapping ----------------------------------------------------------------------------------

const QTransform& MetafileCanvas::Transform() {
    // The cached transform is reused until m_TransformValid is cleared.
    if (m_TransformValid) return m_Transform;
    const DcState& s = m_State;
    double sx = 1;
    double sy = 1;
    if (m_Header.Kind == TMetafileKind::Wmf) {
        // The window fills the picture; the viewport of the recording device plays no part.
        sx = m_Dest.width() / s.WindowExt.x();
        sy = m_Dest.height() / s.WindowExt.y();
        if (s.MapMode == 7) {
            // Isotropic mode: both axes take the smaller scale and keep their own signs, so the
            // picture is not stretched.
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
            // The fixed modes count y upward, so the y scale is negative.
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
        // In Qt's order the world transform applies first, then the page mapping, then m_Play.
        m_Transform = s.World * page * m_Play;
    }
    m_TransformValid = true;
    return m_Transform;
}

void MetafileCanvas::SetMapMode(int mode) {
    // Modes outside 1 to 8 are ignored and the mapping stays as it was.
    if (mode < 1 || mode > 8) return;
    m_State.MapMode = mode;
    MappingChanged();
}

void MetafileCanvas::SetWindowOrg(QPointF org) {
    m_State.WindowOrg = org;
    MappingChanged();
}

void MetafileCanvas::SetWindowExt(QPointF ext) {
    // A zero extent would divide by zero in Transform, so it is ignored.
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
    // A zero denominator is ignored; a zero result is still refused by SetWindowExt.
    if (xDenom == 0 || yDenom == 0) return;
    SetWindowExt(QPointF(m_State.WindowExt.x() * xNum / xDenom, m_State.WindowExt.y() * yNum / yDenom));
}

void MetafileCanvas::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom == 0 || yDenom == 0) return;
    SetViewportExt(QPointF(m_State.ViewportExt.x() * xNum / xDenom, m_State.ViewportExt.y() * yNum / yDenom));
}

void MetafileCanvas::SetWorldTransform(const QTransform& transform) {
    // A singular or non-finite matrix is refused and World stays unchanged.
    if (!std::isfinite(transform.determinant()) || transform.determinant() == 0) return;
    m_State.World = transform;
    MappingChanged();
}

void MetafileCanvas::ModifyWorldTransform(const QTransform& transform, int mode) {
    // Mode 1 resets World to identity. Mode 2 applies transform before the current world and mode
    // 3 after it. Modes 2 to 4 go through SetWorldTransform's check.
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
    // The first slot held in m_FreeBelow is reused before m_NextSlot grows.
    if (!m_FreeBelow.empty()) {
        const int slot = *m_FreeBelow.begin();
        m_FreeBelow.erase(m_FreeBelow.begin());
        return slot;
    }
    // Reported as damage when every slot of the header's table has been handed out.
    if (m_NextSlot >= static_cast<int>(m_Objects.size())) MetafileDamaged("more objects than its table holds");
    return m_NextSlot++;
}

void MetafileCanvas::CreateWmfObject(GdiObject object) {
    const int slot = FreeSlot();
    m_Objects[static_cast<size_t>(slot)] = std::move(object);
}

void MetafileCanvas::CreateEmfObject(uint32_t index, GdiObject object) {
    // Index 0 and indices past the table are reported as damage.
    if (index == 0 || index >= m_Objects.size()) MetafileDamaged("an object index is out of range");
    m_Objects[index] = std::move(object);
}

// Null for an index past the table.
const GdiObject* MetafileCanvas::Object(uint32_t index) const {
    if (index < m_Objects.size()) return &m_Objects[index];
    return nullptr;
}

void MetafileCanvas::SelectObject(uint32_t index) {
    GdiObject stock;
    const GdiObject* object = nullptr;
    // Stock objects are built into the local stock, not taken from the table.
    if (m_Header.Kind == TMetafileKind::Emf && (index & kStockBit)) {
        stock = StockObject(index & ~kStockBit);
        object = &stock;
    } else {
        if (index >= m_Objects.size()) MetafileDamaged("an object index is out of range");
        object = &m_Objects[index];
    }
    // Other kinds of object, and empty slots, leave the selection unchanged.
    if (const auto* pen = std::get_if<PenSpec>(object)) m_State.Pen = *pen;
    else if (const auto* brush = std::get_if<BrushSpec>(object)) m_State.Brush = *brush;
    else if (const auto* font = std::get_if<FontSpec>(object)) m_State.Font = *font;
}

void MetafileCanvas::DeleteObject(uint32_t index) {
    // Deleting a stock object, or a slot that is already empty, does nothing, so a slot never
    // enters the free list twice.
    if (m_Header.Kind == TMetafileKind::Emf && (index & kStockBit)) return;
    if (index >= m_Objects.size()) MetafileDamaged("an object index is out of range");
    if (std::holds_alternative<std::monostate>(m_Objects[index])) return;
    m_Objects[index] = std::monostate{};
    // Only WMF slots are recycled, because EMF files choose their own indices.
    if (m_Header.Kind == TMetafileKind::Wmf && static_cast<int>(index) < m_NextSlot)
        m_FreeBelow.insert(static_cast<int>(index));
}

// ---- Clipping ---------------------------------------------------------------------------------

QRegion MetafileCanvas::Whole() const { return QRegion(0, 0, m_Target.width(), m_Target.height()); }

void MetafileCanvas::ApplyClip() {
    // Pending combines are merged first, so the painter gets the full clip; the painter is only
    // updated when the clip has changed.
    FlushClip();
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

void MetafileCanvas::FlushClip() {
    if (m_PendingClip.Mode == 0) return;
    // The pending work is cleared before SetClip runs. No clip counts as the whole target.
    const PendingClip pending = std::exchange(m_PendingClip, {});
    if (pending.Mode == kOffsetClip) {
        if (m_State.Clip) SetClip(m_State.Clip->translated(pending.Offset));
        return;
    }
    const QRegion current = m_State.Clip.value_or(Whole());
    switch (pending.Mode) {
    // Mode 1 holds a single rectangle, with earlier intersections already folded into it; modes 2
    // and 4 unite all their rectangles in one pass.
    case 1: SetClip(current.intersected(pending.Rects.front())); break;
    case 2: SetClip(current.united(RectsRegion(pending.Rects))); break;
    case 4: SetClip(current.subtracted(RectsRegion(pending.Rects))); break;
    default: break;
    }
}

void MetafileCanvas::CombineClip(const QRegion& region, int mode) {
    // A rectangle at a time, intersections, unions and differences are gathered until the clip is
    // used: one pass over them all rather than one over the whole clip for each record.
    if ((mode == 1 || mode == 2 || mode == 4) && region.rectCount() <= 1) {
        // A different pending mode must be merged first, because the order of operations matters.
        if (m_PendingClip.Mode != mode) FlushClip();
        const QRect rect = region.boundingRect();
        // Example: intersecting (0,0,100,100) with (50,50,100,100) folds into one rectangle at
        // (50,50) of size 50. An empty rectangle changes nothing for union or difference, but an
        // empty intersection empties the clip, so mode 1 keeps it.
        if (mode == 1 && m_PendingClip.Mode == 1) m_PendingClip.Rects.front() &= rect;
        else if (!rect.isEmpty() || mode == 1) m_PendingClip.Rects.push_back(rect);
        m_PendingClip.Mode = mode;
        m_ClipDirty = true;
        m_RasterClipDirty = true;
        return;
    }
    // A replacing clip makes pending work pointless, so it is dropped.
    if (mode == 5) m_PendingClip = {};
    FlushClip();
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

void MetafileCanvas::IntersectClipRect(const QRectF& box) {
    // The device bounding box of the rectangle; boxes that fail Usable are skipped.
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
    const QTransform& t = Transform();
    // The difference of the two mapped points keeps only the scale, turning the offset into a
    // device vector.
    const QPointF device = t.map(offset) - t.map(QPointF(0, 0));
    if (!Usable(QRectF(device, device))) return;
    // Offsets in a row add up before the clip is moved once.
    if (m_PendingClip.Mode != kOffsetClip) FlushClip();
    // With no clip there is nothing to move.
    if (!m_State.Clip) return;
    m_PendingClip.Mode = kOffsetClip;
    m_PendingClip.Offset += device.toPoint();
    m_ClipDirty = true;
    m_RasterClipDirty = true;
}

void MetafileCanvas::SelectClipRects(std::span<const QRectF> rects, int mode) {
    // An empty list with mode 5 removes the clip altogether.
    if (rects.empty() && mode == 5) {
        m_PendingClip = {};
        SetClip(std::nullopt);
        return;
    }
    std::vector<QRect> device;
    device.reserve(rects.size());
    for (const QRectF& rect : rects) {
        // Clip rectangles are in the reference device's pixels, so only m_Play applies, not the
        // window or world mapping.
        const QRectF mapped = m_Play.mapRect(rect.normalized());
        if (Usable(mapped)) device.push_back(mapped.toRect());
    }
    CombineClip(RectsRegion(device), mode);
}

void MetafileCanvas::Save() {
    if (m_Saved.size() >= kMaxSavedStates) MetafileDamaged("drawing states are saved too deeply");
    // Pending combines are merged so that the saved state holds the finished clip.
    FlushClip();
    m_Saved.push_back(m_State);
}

void MetafileCanvas::Restore(int which) {
    // Negative: counted back from the latest; positive: the n-th saved state, from 1.
    const int64_t depth = static_cast<int64_t>(m_Saved.size());
    // Example: with three saved states, -1 gives keep 2 and restores the latest; 1 gives keep 0
    // and restores the first, dropping all of them. 0 gives -1 and does nothing.
    const int64_t keep = which < 0 ? depth + which : int64_t{which} - 1;
    if (keep < 0 || keep >= depth) return;
    // The restored state replaces the clip, so any pending combine no longer applies.
    m_PendingClip = {};
    m_State = m_Saved[static_cast<size_t>(keep)];
    m_Saved.resize(static_cast<size_t>(keep));
    m_ClipDirty = true;
    m_RasterClipDirty = true;
    MappingChanged();
}

}  // namespace metafile_player

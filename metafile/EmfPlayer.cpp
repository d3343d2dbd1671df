// EMF records: 32-bit parameters in the order of the drawing call's arguments; bitmaps and texts
// are found by offsets from the start of their record.

#include <algorithm>
#include <vector>

#include "metafile/MetafileCanvas.h"

namespace metafile_player {

namespace {

QPointF PointAt(const TParamReader& p, size_t at) { return QPointF(p.I32(at), p.I32(at + 4)); }

QRectF BoxAt(const TParamReader& p, size_t at) { return QRectF(PointAt(p, at), PointAt(p, at + 8)); }

QTransform TransformAt(const TParamReader& p, size_t at) {
    // eM11, eM12, eM21, eM22, eDx, eDy.
    return QTransform(p.F32(at), p.F32(at + 4), p.F32(at + 8), p.F32(at + 12), p.F32(at + 16), p.F32(at + 20));
}

// count points of 32-bit (wide) or 16-bit coordinates at offset at.
std::vector<QPointF> Points(const TParamReader& p, size_t at, uint64_t count, bool wide) {
    const auto bytes = p.Items(at, count, wide ? 8 : 4);
    const TParamReader items(bytes);
    std::vector<QPointF> points(static_cast<size_t>(count));
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = wide ? QPointF(items.I32(8 * i), items.I32(8 * i + 4)) : QPointF(items.I16(4 * i), items.I16(4 * i + 2));
    return points;
}

// Bounds, count, points.
std::vector<QPointF> PolyPoints(const TParamReader& p, bool wide) { return Points(p, 20, p.U32(16), wide); }

// Bounds, number of figures, number of points, the figures' point counts, the points.
std::vector<QPolygonF> Figures(const TParamReader& p, bool wide) {
    const uint32_t figures = p.U32(16);
    const uint32_t total = p.U32(20);
    const TParamReader counts(p.Items(24, figures, 4));
    const auto points = Points(p, 24 + 4 * size_t{figures}, total, wide);
    std::vector<QPolygonF> result(figures);
    size_t at = 0;
    for (size_t i = 0; i < figures; ++i) {
        const uint32_t n = counts.U32(4 * i);
        if (n > points.size() - at) MetafileDamaged("a figure counts more points than the record holds");
        result[i] = QPolygonF(QList<QPointF>(points.begin() + static_cast<ptrdiff_t>(at),
                                             points.begin() + static_cast<ptrdiff_t>(at + n)));
        at += n;
    }
    return result;
}

// A part of the whole record given by its offset and size.
std::span<const uint8_t> Part(const TMetafileRecord& record, uint32_t offset, uint32_t size) {
    return TParamReader(record.Whole).Slice(offset, size);
}

FontSpec Font(const TParamReader& p) {
    // Object index, then height, width, escapement, orientation, weight, italic, underline,
    // strike-out, character set, precisions, quality, pitch and family, 32 UTF-16 face units.
    FontSpec font;
    font.Height = p.I32(4);
    font.Escapement = p.I32(12);
    font.Weight = p.I32(20);
    font.Italic = p.U8(24);
    font.Underline = p.U8(25);
    font.StrikeOut = p.U8(26);
    font.Charset = p.U8(27);
    const auto face = p.Slice(32, 64);
    QString name;
    for (size_t i = 0; i < 32; ++i) {
        const char16_t unit = static_cast<char16_t>(face[2 * i] | (face[2 * i + 1] << 8));
        if (unit == 0) break;
        name.append(QChar(unit));
    }
    font.Face = name;
    return font;
}

PenSpec LogPen(uint32_t style, double width, uint32_t color) {
    PenSpec pen;
    pen.Style = static_cast<int>(style & 0xF);
    pen.Width = width;
    pen.Color = ColorRef(color);
    const uint32_t cap = style & 0xF00;
    const uint32_t join = style & 0xF000;
    pen.Cap = cap == 0x100 ? Qt::SquareCap : cap == 0x200 ? Qt::FlatCap : Qt::RoundCap;
    pen.Join = join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin;
    return pen;
}

void CreatePen(MetafileCanvas& canvas, const TParamReader& p, bool extended) {
    if (!extended) {
        // Index, style, width (x, y), colour.
        PenSpec pen = LogPen(p.U32(4), p.I32(8), p.U32(16));
        pen.Cosmetic = pen.Width == 0;
        canvas.CreateEmfObject(p.U32(0), pen);
        return;
    }
    // Index, bitmap offsets and sizes, style, width, brush style, colour, hatch, dash count, dashes.
    const uint32_t style = p.U32(20);
    PenSpec pen = LogPen(style, p.U32(24), p.U32(32));
    pen.Cosmetic = !(style & 0x10000) || pen.Width == 0;
    pen.Extended = true;
    if (p.U32(28) == 1) pen.Style = 5;  // a null brush draws nothing
    const uint32_t count = p.U32(40);
    // Longer patterns draw solid: only the lengths of the ones drawn are read.
    if (pen.Style == 7 && count <= kMaxPenDashes) {
        const auto dashes = p.Items(44, count, 4);
        for (size_t i = 0; i < count; ++i) pen.Dashes.push_back(TParamReader(dashes).U32(4 * i));
    }
    canvas.CreateEmfObject(p.U32(0), pen);
}

void CreateBrush(MetafileCanvas& canvas, const TParamReader& p) {
    // Index, style, colour, hatch.
    BrushSpec brush{static_cast<int>(p.U32(4)), ColorRef(p.U32(8)), static_cast<int>(p.U32(12)), {}};
    if (brush.Style == 3 || brush.Style > 6) brush.Style = 0;
    canvas.CreateEmfObject(p.U32(0), brush);
}

void CreatePatternBrush(MetafileCanvas& canvas, const TMetafileRecord& record, const TParamReader& p) {
    // Index, colour use, bitmap header offset and size, bits offset and size.
    BrushSpec brush{5, Qt::black, 0, {}};
    const auto info = Part(record, p.U32(8), p.U32(12));
    const auto bits = Part(record, p.U32(16), p.U32(20));
    const bool indices = p.U32(4) == 1;
    brush.Pattern = std::make_shared<const QImage>(
        DecodeDib(info, bits, indices ? &canvas.LogicalPalette() : nullptr, false));
    canvas.CreateEmfObject(p.U32(0), brush);
}

std::vector<RegionRect> RegionRects(const TParamReader& p, size_t at, uint32_t size) {
    // Header: its size (32), type, rectangle count, region size, bounds; then the rectangles.
    if (size < 32) return {};
    const TParamReader data(p.Slice(at, size));
    const uint32_t count = data.U32(8);
    const TParamReader rects(data.Items(32, count, 16));
    std::vector<RegionRect> result(count);
    for (size_t i = 0; i < count; ++i)
        result[i] = {rects.I32(16 * i), rects.I32(16 * i + 4), rects.I32(16 * i + 8), rects.I32(16 * i + 12)};
    return result;
}

// The same rectangles as the canvas's fills and clips take them.
std::vector<QRectF> RegionBoxes(const TParamReader& p, size_t at, uint32_t size) {
    const auto region = RegionRects(p, at, size);
    std::vector<QRectF> boxes;
    boxes.reserve(region.size());
    for (const RegionRect& r : region) boxes.emplace_back(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom));
    return boxes;
}

const BrushSpec* BrushAt(const MetafileCanvas& canvas, uint32_t index) {
    const GdiObject* object = canvas.Object(index);
    if (!object) MetafileDamaged("an object index is out of range");
    return std::get_if<BrushSpec>(object);
}

void SetPaletteEntries(MetafileCanvas& canvas, const TParamReader& p) {
    // Index, first entry, count, entries.
    PaletteSpec* palette = canvas.Palette(p.U32(0));
    if (!palette) return;
    const uint32_t start = p.U32(4);
    const auto colours = PaletteEntries(p, 12, p.U32(8));
    if (start >= palette->Entries.size()) return;
    const size_t n = std::min(colours.size(), palette->Entries.size() - start);
    std::copy_n(colours.begin(), n, palette->Entries.begin() + static_cast<ptrdiff_t>(start));
}

void Text(MetafileCanvas& canvas, const TMetafileRecord& record, const TParamReader& p, bool wide) {
    // Bounds, graphics mode, scales, then the text: reference, length, string offset, options,
    // rectangle, advances offset.
    const QPointF reference = PointAt(p, 28);
    const uint32_t length = p.U32(36);
    const uint32_t stringAt = p.U32(40);
    const uint32_t options = p.U32(44);
    const QRectF box = BoxAt(p, 48);
    const uint32_t dxAt = p.U32(64);
    const TParamReader whole(record.Whole);
    const auto bytes = whole.Items(stringAt, length, wide ? 2 : 1);
    std::vector<double> dx;
    const size_t step = (options & 0x2000) ? 8 : 4;  // with vertical advances as well
    if (dxAt != 0 && length > 0 && dxAt <= record.Whole.size() && (record.Whole.size() - dxAt) / step >= length) {
        dx.resize(length);
        for (size_t i = 0; i < length; ++i) dx[i] = whole.I32(dxAt + step * i);
    }
    const bool hasBox = box.width() != 0 || box.height() != 0;
    const auto boxOrNone = hasBox ? std::optional<QRectF>(box) : std::nullopt;
    const auto unit = [&](size_t i) -> uint32_t { return wide ? bytes[2 * i] | (bytes[2 * i + 1] << 8) : bytes[i]; };
    if (options & 0x0010) {
        // Glyph indices of the selected font instead of characters.
        std::vector<quint32> glyphs(length);
        for (size_t i = 0; i < length; ++i) glyphs[i] = unit(i);
        canvas.GlyphText(reference, glyphs, dx, options, boxOrNone);
        return;
    }
    QString text;
    if (wide) {
        text.resize(length);
        for (size_t i = 0; i < length; ++i) text[i] = QChar(static_cast<char16_t>(unit(i)));
    } else {
        text = AnsiText(bytes, canvas.State().Font.Charset);
    }
    if (static_cast<size_t>(text.size()) != dx.size()) dx.clear();
    canvas.Text(reference, text, dx, options, boxOrNone);
}

void Blit(MetafileCanvas& canvas, const TMetafileRecord& record, const TParamReader& p) {
    switch (record.Type) {
    case 76: case 77: case 114: {
        // Bounds, dest x, y, width, height, rop (or blend), source x, y, source transform,
        // background, colour use, bitmap offsets and sizes, [source width, height].
        const QRectF dest(p.I32(16), p.I32(20), p.I32(24), p.I32(28));
        const uint32_t rop = p.U32(32);
        const uint32_t infoSize = p.U32(80);
        if (infoSize == 0) {
            if (record.Type != 114) canvas.PatBlt(dest, rop);
            return;
        }
        const bool stretched = record.Type != 76;
        const QRectF source(p.I32(36), p.I32(40), stretched ? p.I32(92) : dest.width(), stretched ? p.I32(96) : dest.height());
        const bool alpha = record.Type == 114 && ((rop >> 24) & 1);
        DrawDib(canvas, Part(record, p.U32(76), infoSize), Part(record, p.U32(84), p.U32(88)), p.U32(72) == 1, dest,
                source, record.Type == 114 ? 0x00CC0020 : rop, alpha);
        return;
    }
    case 80:
        // Bounds, dest x, y, source x, y, width, height, bitmap offsets and sizes, colour use, first
        // scan, scans.
        DrawDibBand(canvas, Part(record, p.U32(40), p.U32(44)), Part(record, p.U32(48), p.U32(52)), p.U32(56) == 1,
                    QPointF(p.I32(16), p.I32(20)), QRectF(p.I32(24), p.I32(28), p.I32(32), p.I32(36)), p.U32(60),
                    p.U32(64));
        return;
    case 81: {
        // Bounds, dest x, y, source x, y, width, height, bitmap offsets and sizes, colour use, rop,
        // dest width, height.
        const QRectF dest(p.I32(16), p.I32(20), p.I32(64), p.I32(68));
        const QRectF source(p.I32(24), p.I32(28), p.I32(32), p.I32(36));
        DrawDib(canvas, Part(record, p.U32(40), p.U32(44)), Part(record, p.U32(48), p.U32(52)), p.U32(56) == 1, dest,
                source, p.U32(60));
        return;
    }
    default:
        return;
    }
}

void Record(MetafileCanvas& canvas, const TMetafileRecord& record) {
    const TParamReader p(record.Params);
    DcState& state = canvas.State();
    switch (record.Type) {
    case 2: canvas.PolyBezier(PolyPoints(p, true)); break;
    case 85: canvas.PolyBezier(PolyPoints(p, false)); break;
    case 3: case 86: {
        const auto points = PolyPoints(p, record.Type == 3);
        const QPolygonF polygon(QList<QPointF>(points.begin(), points.end()));
        canvas.PolyPolygon(std::span<const QPolygonF>(&polygon, 1));
        break;
    }
    case 4: canvas.Polyline(PolyPoints(p, true)); break;
    case 87: canvas.Polyline(PolyPoints(p, false)); break;
    case 5: canvas.PolyBezierTo(PolyPoints(p, true)); break;
    case 88: canvas.PolyBezierTo(PolyPoints(p, false)); break;
    case 6: canvas.PolylineTo(PolyPoints(p, true)); break;
    case 89: canvas.PolylineTo(PolyPoints(p, false)); break;
    case 7: canvas.PolyPolyline(Figures(p, true)); break;
    case 90: canvas.PolyPolyline(Figures(p, false)); break;
    case 8: canvas.PolyPolygon(Figures(p, true)); break;
    case 91: canvas.PolyPolygon(Figures(p, false)); break;
    case 9: canvas.SetWindowExt(PointAt(p, 0)); break;
    case 10: canvas.SetWindowOrg(PointAt(p, 0)); break;
    case 11: canvas.SetViewportExt(PointAt(p, 0)); break;
    case 12: canvas.SetViewportOrg(PointAt(p, 0)); break;
    case 17: canvas.SetMapMode(static_cast<int>(p.U32(0))); break;
    case 18: state.BkMode = static_cast<int>(p.U32(0)); break;
    case 19: state.PolyFillMode = static_cast<int>(p.U32(0)); break;
    case 21: state.StretchMode = static_cast<int>(p.U32(0)); break;
    case 22: state.TextAlign = static_cast<int>(p.U32(0)); break;
    case 24: state.TextColor = ColorRef(p.U32(0)); break;
    case 25: state.BkColor = ColorRef(p.U32(0)); break;
    case 26: canvas.OffsetClip(PointAt(p, 0)); break;
    case 27: canvas.MoveTo(PointAt(p, 0)); break;
    case 29: canvas.ExcludeClipRect(BoxAt(p, 0)); break;
    case 30: canvas.IntersectClipRect(BoxAt(p, 0)); break;
    case 31: canvas.ScaleViewportExt(p.I32(0), p.I32(4), p.I32(8), p.I32(12)); break;
    case 32: canvas.ScaleWindowExt(p.I32(0), p.I32(4), p.I32(8), p.I32(12)); break;
    case 33: canvas.Save(); break;
    case 34: canvas.Restore(p.I32(0)); break;
    case 35: canvas.SetWorldTransform(TransformAt(p, 0)); break;
    case 36: canvas.ModifyWorldTransform(TransformAt(p, 0), static_cast<int>(p.U32(24))); break;
    case 37: canvas.SelectObject(p.U32(0)); break;
    case 38: CreatePen(canvas, p, false); break;
    case 39: CreateBrush(canvas, p); break;
    case 40: canvas.DeleteObject(p.U32(0)); break;
    case 41: canvas.AngleArc(PointAt(p, 0), p.U32(8), p.F32(12), p.F32(16)); break;
    case 42: canvas.Ellipse(BoxAt(p, 0)); break;
    case 43: canvas.Rectangle(BoxAt(p, 0)); break;
    case 44: canvas.RoundRect(BoxAt(p, 0), QSizeF(p.I32(16), p.I32(20))); break;
    case 45: canvas.ArcShape(ShapeKind::Arc, BoxAt(p, 0), PointAt(p, 16), PointAt(p, 24)); break;
    case 46: canvas.ArcShape(ShapeKind::Chord, BoxAt(p, 0), PointAt(p, 16), PointAt(p, 24)); break;
    case 47: canvas.ArcShape(ShapeKind::Pie, BoxAt(p, 0), PointAt(p, 16), PointAt(p, 24)); break;
    case 48: canvas.SelectPalette(p.U32(0)); break;
    case 49:  // index, version, count, entries
        canvas.CreateEmfObject(p.U32(0), PaletteSpec{PaletteEntries(p, 8, p.U16(6))});
        break;
    case 50: SetPaletteEntries(canvas, p); break;
    case 51:  // index, count
        if (PaletteSpec* palette = canvas.Palette(p.U32(0)))
            palette->Entries.resize(std::min<uint32_t>(p.U32(4), 65536));
        break;
    case 54: canvas.LineTo(PointAt(p, 0)); break;
    case 55: canvas.ArcTo(BoxAt(p, 0), PointAt(p, 16), PointAt(p, 24)); break;
    case 57: state.Clockwise = p.U32(0) == 2; break;
    case 59: canvas.BeginPath(); break;
    case 60: canvas.EndPath(); break;
    case 61: canvas.CloseFigure(); break;
    case 62: canvas.FillPath(); break;
    case 63: canvas.StrokeAndFillPath(); break;
    case 64: canvas.StrokePath(); break;
    case 67: canvas.SelectClipPath(static_cast<int>(p.U32(0))); break;
    case 68: canvas.AbortPath(); break;
    case 71:  // bounds, region size, brush index, region
        canvas.FillRects(RegionBoxes(p, 24, p.U32(16)), BrushAt(canvas, p.U32(20)));
        break;
    case 72:  // bounds, region size, brush index, stroke width and height, region
        if (const BrushSpec* brush = BrushAt(canvas, p.U32(20)))
            canvas.FrameRegionRects(RegionRects(p, 32, p.U32(16)), *brush, QSizeF(p.I32(24), p.I32(28)));
        break;
    case 73: canvas.InvertRegionRects(RegionRects(p, 20, p.U32(16))); break;  // bounds, region size, region
    case 74: canvas.FillRects(RegionBoxes(p, 20, p.U32(16)), nullptr); break;
    case 75:  // region size, mode, region
        canvas.SelectClipRects(RegionBoxes(p, 8, p.U32(0)), static_cast<int>(p.U32(4)));
        break;
    case 76: case 77: case 80: case 81: case 114: Blit(canvas, record, p); break;
    case 82: canvas.CreateEmfObject(p.U32(0), Font(p)); break;
    case 83: Text(canvas, record, p, false); break;
    case 84: Text(canvas, record, p, true); break;
    case 93: case 94: CreatePatternBrush(canvas, record, p); break;
    case 95: CreatePen(canvas, p, true); break;
    case 15: canvas.SetPixel(PointAt(p, 0), ColorRef(p.U32(8))); break;
    default: break;  // comments (EMF+ among them), records that do not draw, unknown records
    }
}

}  // namespace

void PlayEmf(std::span<const uint8_t> bytes, const TMetafileHeader& header, MetafileCanvas& canvas) {
    TMetafileRecordReader records(bytes, header);
    TMetafileRecord record;
    while (records.Next(record)) Record(canvas, record);
}

}  // namespace metafile_player

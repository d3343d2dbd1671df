// WMF records: 16-bit parameters, stored in the reverse order of the drawing call's arguments.

#include <algorithm>
#include <cstring>
#include <vector>

#include "metafile/MetafileCanvas.h"

namespace metafile_player {

namespace {

// Parameter word i.
struct Words {
    const TParamReader& P;
    int16_t I(size_t i) const { return P.I16(2 * i); }
    uint16_t U(size_t i) const { return P.U16(2 * i); }
    uint32_t U32(size_t i) const { return P.U32(2 * i); }
};

QPointF Point(const Words& w, size_t yAt) { return QPointF(w.I(yAt + 1), w.I(yAt)); }

// Left, top, right, bottom stored from bottom at word at.
QRectF Box(const Words& w, size_t at) {
    return QRectF(QPointF(w.I(at + 3), w.I(at + 2)), QPointF(w.I(at + 1), w.I(at)));
}

std::vector<QPointF> Points(const TParamReader& params, size_t at, uint64_t count) {
    const auto bytes = params.Items(at, count, 4);
    std::vector<QPointF> points(static_cast<size_t>(count));
    const TParamReader items(bytes);
    for (size_t i = 0; i < points.size(); ++i) points[i] = QPointF(items.I16(4 * i), items.I16(4 * i + 2));
    return points;
}

FontSpec Font(const TParamReader& params) {
    // Height, width, escapement, orientation, weight, italic, underline, strike-out, character
    // set, precisions, quality, pitch and family, then the face name (up to 32 bytes).
    FontSpec font;
    font.Height = params.I16(0);
    font.Escapement = params.I16(4);
    font.Weight = params.I16(8);
    font.Italic = params.U8(10);
    font.Underline = params.U8(11);
    font.StrikeOut = params.U8(12);
    font.Charset = params.U8(13);
    if (params.Size() > 18) {
        const auto face = params.Bytes().subspan(18, std::min<size_t>(32, params.Size() - 18));
        const auto end = std::find(face.begin(), face.end(), uint8_t{0});
        font.Face = AnsiText(face.first(static_cast<size_t>(end - face.begin())), font.Charset);
    }
    return font;
}

PenSpec Pen(const Words& w) {
    // Style, width (x, y), colour.
    PenSpec pen;
    pen.Style = w.U(0);
    pen.Width = w.I(1);
    pen.Cosmetic = pen.Width == 0;
    pen.Color = ColorRef(w.U32(3));
    const int cap = pen.Style & 0xF00;
    const int join = pen.Style & 0xF000;
    pen.Cap = cap == 0x100 ? Qt::SquareCap : cap == 0x200 ? Qt::FlatCap : Qt::RoundCap;
    pen.Join = join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin;
    return pen;
}

void Text(MetafileCanvas& canvas, const TParamReader& params, bool extended) {
    const Words w{params};
    const int charset = canvas.State().Font.Charset;
    if (!extended) {
        // Length, the string padded to an even length, y, x.
        const size_t length = w.U(0);
        const size_t padded = (length + 1) & ~size_t{1};
        const auto text = params.Slice(2, length);
        const QPointF at(params.I16(2 + padded + 2), params.I16(2 + padded));
        canvas.Text(at, AnsiText(text, charset), {}, 0, std::nullopt);
        return;
    }
    // y, x, length, options, the rectangle when clipped or opaque, the string, the advances.
    const QPointF at(w.I(1), w.I(0));
    const size_t length = w.U(2);
    const uint32_t options = w.U(3);
    size_t offset = 8;
    std::optional<QRectF> box;
    if (options & 0x0006) {
        box = QRectF(QPointF(w.I(4), w.I(5)), QPointF(w.I(6), w.I(7)));
        offset = 16;
    }
    const auto text = params.Slice(offset, length);
    const size_t dxAt = offset + ((length + 1) & ~size_t{1});
    std::vector<double> dx;
    if (params.Size() >= dxAt + 2 * length) {
        dx.resize(length);
        for (size_t i = 0; i < length; ++i) dx[i] = params.I16(dxAt + 2 * i);
    }
    if (options & 0x0010) {
        // Glyph indices of the selected font, a byte each, instead of characters.
        const std::vector<quint32> glyphs(text.begin(), text.end());
        canvas.GlyphText(at, glyphs, dx, options, box);
        return;
    }
    // Advances are per byte; double-byte characters take the sum of theirs.
    QString decoded = AnsiText(text, charset);
    if (!dx.empty() && static_cast<size_t>(decoded.size()) != length) dx.clear();
    canvas.Text(at, decoded, dx, options, box);
}

// A palette object: version, entry count, entries; for changes of the selected palette, the first
// entry changed instead of the version.
void ChangePalette(MetafileCanvas& canvas, const TParamReader& params) {
    PaletteSpec* palette = canvas.Palette(canvas.State().Palette);
    if (!palette) return;
    const size_t start = params.U16(0);
    const auto colours = PaletteEntries(params, 4, params.U16(2));
    if (start >= palette->Entries.size()) return;
    const size_t n = std::min(colours.size(), palette->Entries.size() - start);
    std::copy_n(colours.begin(), n, palette->Entries.begin() + static_cast<ptrdiff_t>(start));
}

// A region object: next in chain, object type, object count, region size, scan count, largest
// scan, bounds, then the scans: their count of x coordinates, top, bottom, left and right pairs,
// and the count again.
RegionSpec Region(const TParamReader& params) {
    const size_t scans = params.U16(10);
    auto rects = std::make_shared<std::vector<RegionRect>>();
    size_t at = 22;
    for (size_t s = 0; s < scans; ++s) {
        const size_t coordinates = params.U16(at);
        const int top = params.I16(at + 2);
        const int bottom = params.I16(at + 4);
        const TParamReader pairs(params.Items(at + 6, coordinates / 2, 4));
        for (size_t i = 0; i < coordinates / 2; ++i)
            rects->push_back({pairs.I16(4 * i), top, pairs.I16(4 * i + 2), bottom});
        at += 6 + 2 * coordinates;
        params.U16(at);  // the closing count must be there
        at += 2;
    }
    return RegionSpec{std::move(rects)};
}

template <class T>
const T* ObjectAs(const MetafileCanvas& canvas, uint32_t index) {
    const GdiObject* object = canvas.Object(index);
    if (!object) MetafileDamaged("an object index is out of range");
    return std::get_if<T>(object);
}

void RegionRecord(MetafileCanvas& canvas, const Words& w, uint16_t function) {
    const RegionSpec* region = ObjectAs<RegionSpec>(canvas, w.U(0));
    if (function == 0x012C && !region) {
        // No region: the clip is taken off.
        canvas.SelectClipRects({}, 5);
        return;
    }
    if (!region || !region->Rects) return;
    const std::span<const RegionRect> rects = *region->Rects;
    switch (function) {
    case 0x012C: canvas.SelectClipRegionRects(rects); break;
    case 0x012A: canvas.InvertRegionRects(rects); break;
    case 0x012B: canvas.FillRegionRects(rects, canvas.State().Brush); break;
    case 0x0228:  // region, brush
        if (const BrushSpec* brush = ObjectAs<BrushSpec>(canvas, w.U(1))) canvas.FillRegionRects(rects, *brush);
        break;
    case 0x0429:  // region, brush, height, width
        if (const BrushSpec* brush = ObjectAs<BrushSpec>(canvas, w.U(1)))
            canvas.FrameRegionRects(rects, *brush, QSizeF(w.I(3), w.I(2)));
        break;
    default: break;
    }
}

void PolyPolygon(MetafileCanvas& canvas, const TParamReader& params) {
    // Number of polygons, their point counts, then all points.
    const size_t count = params.U16(0);
    const auto counts = params.Items(2, count, 2);
    std::vector<QPolygonF> polygons(count);
    size_t at = 2 + counts.size();
    for (size_t i = 0; i < count; ++i) {
        const uint16_t n = TParamReader(counts).U16(2 * i);
        const auto points = Points(params, at, n);
        polygons[i] = QPolygonF(QList<QPointF>(points.begin(), points.end()));
        at += 4 * size_t{n};
    }
    canvas.PolyPolygon(polygons);
}

void Blit(MetafileCanvas& canvas, const TParamReader& params, uint16_t function) {
    const Words w{params};
    const uint32_t rop = w.U32(0);
    switch (function) {
    case 0x0940: {  // bit-block transfer: rop, source y, x, then height, width, dest y, x, bitmap
        if (params.Size() <= 18) {
            canvas.PatBlt(QRectF(w.I(7), w.I(6), w.I(5), w.I(4)), rop);
            return;
        }
        const auto [info, bits] = SplitPackedDib(params.Bytes().subspan(16));
        DrawDib(canvas, info, bits, false, QRectF(w.I(7), w.I(6), w.I(5), w.I(4)), QRectF(w.I(3), w.I(2), w.I(5), w.I(4)),
                rop);
        return;
    }
    case 0x0B41: {  // stretched: rop, source height, width, y, x, dest height, width, y, x, bitmap
        if (params.Size() <= 22) {
            canvas.PatBlt(QRectF(w.I(9), w.I(8), w.I(7), w.I(6)), rop);
            return;
        }
        const auto [info, bits] = SplitPackedDib(params.Bytes().subspan(20));
        DrawDib(canvas, info, bits, false, QRectF(w.I(9), w.I(8), w.I(7), w.I(6)), QRectF(w.I(5), w.I(4), w.I(3), w.I(2)),
                rop);
        return;
    }
    case 0x0F43: {  // rop, colour use, source height, width, y, x, dest height, width, y, x, bitmap
        const auto [info, bits] = SplitPackedDib(params.Bytes().subspan(std::min<size_t>(22, params.Size())),
                                                 w.U(2) == 1);
        DrawDib(canvas, info, bits, w.U(2) == 1, QRectF(w.I(10), w.I(9), w.I(8), w.I(7)),
                QRectF(w.I(6), w.I(5), w.I(4), w.I(3)), rop);
        return;
    }
    case 0x0D33: {  // colour use, scans, first scan, source y, x, height, width, dest y, x, bitmap
        const bool indices = w.U(0) == 1;
        const auto [info, bits] = SplitPackedDib(params.Bytes().subspan(std::min<size_t>(18, params.Size())), indices);
        DrawDibBand(canvas, info, bits, indices, QPointF(w.I(8), w.I(7)), QRectF(w.I(4), w.I(3), w.I(6), w.I(5)),
                    w.U(2), w.U(1));
        return;
    }
    default:
        return;
    }
}

void Record(MetafileCanvas& canvas, const TMetafileRecord& record) {
    const TParamReader params(record.Params);
    const Words w{params};
    DcState& state = canvas.State();
    switch (record.Type) {
    case 0x0103: canvas.SetMapMode(w.U(0)); break;
    case 0x0102: state.BkMode = w.U(0); break;
    case 0x0201: state.BkColor = ColorRef(w.U32(0)); break;
    case 0x0209: state.TextColor = ColorRef(w.U32(0)); break;
    case 0x0106: state.PolyFillMode = w.U(0); break;
    case 0x012E: state.TextAlign = w.U(0); break;
    case 0x0107: state.StretchMode = w.U(0); break;
    case 0x020B: canvas.SetWindowOrg(Point(w, 0)); break;
    case 0x020C: canvas.SetWindowExt(Point(w, 0)); break;
    case 0x020D: canvas.SetViewportOrg(Point(w, 0)); break;
    case 0x020E: canvas.SetViewportExt(Point(w, 0)); break;
    case 0x020F: canvas.SetWindowOrg(state.WindowOrg + Point(w, 0)); break;
    case 0x0211: canvas.SetViewportOrg(state.ViewportOrg + Point(w, 0)); break;
    case 0x0410: canvas.ScaleWindowExt(w.I(3), w.I(2), w.I(1), w.I(0)); break;
    case 0x0412: canvas.ScaleViewportExt(w.I(3), w.I(2), w.I(1), w.I(0)); break;
    case 0x0214: canvas.MoveTo(Point(w, 0)); break;
    case 0x0213: canvas.LineTo(Point(w, 0)); break;
    case 0x041B: canvas.Rectangle(Box(w, 0)); break;
    case 0x0418: canvas.Ellipse(Box(w, 0)); break;
    case 0x061C: canvas.RoundRect(Box(w, 2), QSizeF(w.I(1), w.I(0))); break;
    case 0x0817: canvas.ArcShape(ShapeKind::Arc, Box(w, 4), Point(w, 2), Point(w, 0)); break;
    case 0x081A: canvas.ArcShape(ShapeKind::Pie, Box(w, 4), Point(w, 2), Point(w, 0)); break;
    case 0x0830: canvas.ArcShape(ShapeKind::Chord, Box(w, 4), Point(w, 2), Point(w, 0)); break;
    case 0x0324: {
        const auto points = Points(params, 2, w.U(0));
        const QPolygonF polygon(QList<QPointF>(points.begin(), points.end()));
        canvas.PolyPolygon(std::span<const QPolygonF>(&polygon, 1));
        break;
    }
    case 0x0325: canvas.Polyline(Points(params, 2, w.U(0))); break;
    case 0x0538: PolyPolygon(canvas, params); break;
    case 0x001E: canvas.Save(); break;
    case 0x0127: canvas.Restore(w.I(0)); break;
    case 0x012D:
        // Selecting a region makes it the clip.
        if (ObjectAs<RegionSpec>(canvas, w.U(0)))
            RegionRecord(canvas, w, 0x012C);
        else
            canvas.SelectObject(w.U(0));
        break;
    case 0x01F0: canvas.DeleteObject(w.U(0)); break;
    case 0x02FA: canvas.CreateWmfObject(Pen(w)); break;
    case 0x02FC: {
        // Style, colour, hatch.
        BrushSpec brush{w.U(0), ColorRef(w.U32(1)), w.U(3), {}};
        if (brush.Style == 3 || brush.Style > 6) brush.Style = 0;
        canvas.CreateWmfObject(brush);
        break;
    }
    case 0x02FB: canvas.CreateWmfObject(Font(params)); break;
    case 0x0142: {
        // Style, colour use, packed bitmap.
        BrushSpec brush{5, Qt::black, 0, {}};
        const bool indices = w.U(1) == 1;
        const auto [info, bits] = SplitPackedDib(params.Bytes().subspan(std::min<size_t>(4, params.Size())), indices);
        brush.Pattern = std::make_shared<const QImage>(
            DecodeDib(info, bits, indices ? &canvas.LogicalPalette() : nullptr, false));
        canvas.CreateWmfObject(brush);
        break;
    }
    case 0x00F7: canvas.CreateWmfObject(PaletteSpec{PaletteEntries(params, 4, w.U(1))}); break;
    case 0x06FF: canvas.CreateWmfObject(Region(params)); break;
    case 0x01F9:
    case 0x06FE:
    case 0x02FD:
    case 0x00F8: canvas.CreateWmfObject(OtherObject{}); break;
    case 0x0234: canvas.SelectPalette(w.U(0)); break;
    case 0x0037:
    case 0x0436: ChangePalette(canvas, params); break;
    case 0x0139:
        if (PaletteSpec* palette = canvas.Palette(state.Palette)) palette->Entries.resize(w.U(0), qRgb(0, 0, 0));
        break;
    case 0x012C:
    case 0x012A:
    case 0x012B:
    case 0x0228:
    case 0x0429: RegionRecord(canvas, w, static_cast<uint16_t>(record.Type)); break;
    case 0x0521: Text(canvas, params, false); break;
    case 0x0A32: Text(canvas, params, true); break;
    case 0x0416: canvas.IntersectClipRect(Box(w, 0)); break;
    case 0x0415: canvas.ExcludeClipRect(Box(w, 0)); break;
    case 0x0220: canvas.OffsetClip(Point(w, 0)); break;
    case 0x0940: case 0x0B41: case 0x0F43: case 0x0D33: Blit(canvas, params, static_cast<uint16_t>(record.Type)); break;
    case 0x061D: canvas.PatBlt(QRectF(w.I(5), w.I(4), w.I(3), w.I(2)), w.U32(0)); break;
    case 0x041F: canvas.SetPixel(Point(w, 2), ColorRef(w.U32(0))); break;
    default: break;  // records that do not draw, and unknown ones
    }
}

}  // namespace

void PlayWmf(std::span<const uint8_t> bytes, const TMetafileHeader& header, MetafileCanvas& canvas) {
    TMetafileRecordReader records(bytes, header);
    TMetafileRecord record;
    while (records.Next(record)) Record(canvas, record);
}

}  // namespace metafile_player

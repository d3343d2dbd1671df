#pragma once
// Private to metafile/: the drawing state of a metafile being played (mapping, objects, current
// position, path, clipping, saved states: MetafileState.cpp) and its drawing (shapes and paths:
// MetafileCanvas.cpp; text and bitmaps: MetafileText.cpp) through QPainter or the pixel raster. The
// record readers of WmfPlayer.cpp and EmfPlayer.cpp turn records into these calls.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "platform/MetafileRecords.h"
#include "metafile/MetafileRaster.h"

namespace metafile_player {

struct PenSpec {
    // Solid, dash, dot, dash-dot, dash-dot-dot, null, inside frame, user dashes, alternate.
    int Style = 0;
    double Width = 0;  // logical units; 0 draws one pixel wide
    bool Cosmetic = true;
    QColor Color = Qt::black;
    Qt::PenCapStyle Cap = Qt::RoundCap;
    Qt::PenJoinStyle Join = Qt::RoundJoin;
    // Made by an extended pen record: wide pens keep their dashes.
    bool Extended = false;
    // User dashes, on and off in turn: logical units for a geometric pen, pixels for a cosmetic one.
    std::vector<double> Dashes;
};

// A user pattern longer than this is not one the platform makes: the pen draws solid.
inline constexpr size_t kMaxPenDashes = 16;

// The dashes of pen as QPen takes them (on and off lengths in pen widths), drawn deviceWidth pixels
// wide where one logical unit is scale pixels; empty for a solid line.
QList<qreal> PenDashes(const PenSpec& pen, double deviceWidth, double scale);

struct BrushSpec {
    int Style = 0;  // solid, null, hatched, pattern
    QColor Color = Qt::white;
    int Hatch = 0;
    std::shared_ptr<const QImage> Pattern;
};

struct FontSpec {
    double Height = 0;  // logical units; negative: the character height, positive: the cell height
    int Escapement = 0;  // tenths of a degree, counter-clockwise
    int Weight = 400;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Charset = 0;
    QString Face;
};

// A logical palette: the colours bitmaps of palette indices name.
struct PaletteSpec {
    std::vector<QRgb> Entries;
};

// One rectangle of a region, right and bottom excluded.
struct RegionRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// A region as its file keeps it: rectangles in logical units (WMF) or the reference device's pixels
// (EMF), shared because selecting it copies the object.
struct RegionSpec {
    std::shared_ptr<const std::vector<RegionRect>> Rects;
};

// Objects the player keeps a slot for but does not use: old bitmaps.
struct OtherObject {};
using GdiObject = std::variant<std::monostate, PenSpec, BrushSpec, FontSpec, PaletteSpec, RegionSpec, OtherObject>;

// The object number that stands for the default palette.
inline constexpr uint32_t kDefaultPalette = 0x8000000Fu;

enum class ShapeKind { Arc, Chord, Pie };

struct DcState {
    int MapMode = 1;
    QPointF WindowOrg{0, 0};
    QPointF WindowExt{1, 1};
    QPointF ViewportOrg{0, 0};
    QPointF ViewportExt{1, 1};
    QTransform World;
    PenSpec Pen;
    BrushSpec Brush;
    FontSpec Font;
    QColor TextColor = Qt::black;
    QColor BkColor = Qt::white;
    int BkMode = 2;  // opaque
    int TextAlign = 0;
    int PolyFillMode = 1;  // alternate
    bool Clockwise = false;
    int StretchMode = 1;
    QPointF Current{0, 0};
    uint32_t Palette = kDefaultPalette;  // an object index
    std::optional<QRegion> Clip;  // target pixels
};

class MetafileCanvas {
public:
    // Plays into dest of target, which must stay alive and unchanged in size while this lives.
    MetafileCanvas(QImage& target, const TMetafileHeader& header, const QRectF& dest);
    ~MetafileCanvas();
    MetafileCanvas(const MetafileCanvas&) = delete;
    MetafileCanvas& operator=(const MetafileCanvas&) = delete;

    DcState& State() { return m_State; }
    const TMetafileHeader& Header() const { return m_Header; }

    // Mapping; zero extents are ignored as the platform does.
    void SetMapMode(int mode);
    void SetWindowOrg(QPointF org);
    void SetWindowExt(QPointF ext);
    void SetViewportOrg(QPointF org);
    void SetViewportExt(QPointF ext);
    void ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void SetWorldTransform(const QTransform& transform);
    // 1 identity, 2 left multiply, 3 right multiply, 4 set.
    void ModifyWorldTransform(const QTransform& transform, int mode);
    void MappingChanged() { m_TransformValid = false; }

    // Objects. WMF: created into the lowest free slot; EMF: at the index the record names.
    void CreateWmfObject(GdiObject object);
    void CreateEmfObject(uint32_t index, GdiObject object);
    void SelectObject(uint32_t index);
    void DeleteObject(uint32_t index);

    // Drawing in logical units.
    void MoveTo(QPointF point);
    void LineTo(QPointF point);
    void PolylineTo(std::span<const QPointF> points);
    void PolyBezierTo(std::span<const QPointF> points);
    void PolyBezier(std::span<const QPointF> points);
    void Polyline(std::span<const QPointF> points);
    void PolyPolygon(std::span<const QPolygonF> polygons);
    void PolyPolyline(std::span<const QPolygonF> polylines);
    void Rectangle(const QRectF& box);
    void RoundRect(const QRectF& box, QSizeF corner);
    void Ellipse(const QRectF& box);
    void ArcShape(ShapeKind kind, const QRectF& box, QPointF start, QPointF end);
    void ArcTo(const QRectF& box, QPointF start, QPointF end);
    void AngleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees);
    void SetPixel(QPointF point, QColor color);

    // Paths.
    void BeginPath();
    void EndPath();
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    // 1 and, 2 or, 3 xor, 4 difference, 5 copy.
    void SelectClipPath(int mode);

    // Clipping.
    void IntersectClipRect(const QRectF& box);
    void ExcludeClipRect(const QRectF& box);
    void OffsetClip(QPointF offset);
    // Rectangles in the reference device's pixels; an empty list with mode 5 removes the clip.
    void SelectClipRects(std::span<const QRectF> rects, int mode);
    // Rectangles in the reference device's pixels, filled with brush (the current one when null).
    void FillRects(std::span<const QRectF> rects, const BrushSpec* brush);
    const GdiObject* Object(uint32_t index) const;

    void Save();
    void Restore(int which);

    // Text at a logical reference point; dx are logical advances (may be empty).
    void Text(QPointF reference, const QString& text, std::span<const double> dx, uint32_t options,
              const std::optional<QRectF>& box);
    // The same with glyph indices of the selected font instead of characters; indices past the
    // font's glyphs draw nothing.
    void GlyphText(QPointF reference, std::span<const quint32> glyphs, std::span<const double> dx, uint32_t options,
                   const std::optional<QRectF>& box);

    // A bitmap stretched from source (pixels of the image) into dest (logical units).
    void DrawImage(const QRectF& dest, const QImage& image, const QRectF& source, uint32_t rop);
    // A raster operation without a source over dest (logical units).
    void PatBlt(const QRectF& dest, uint32_t rop);

    // Palettes: the selected one's entries, or the 20 system colours when none is selected.
    void SelectPalette(uint32_t index) { m_State.Palette = index; }
    const std::vector<QRgb>& LogicalPalette() const;
    // The palette at index, or null when the slot holds none.
    PaletteSpec* Palette(uint32_t index);

    // Regions given by their rectangles (see RegionSpec for their units): filled with a brush,
    // framed with a brush in strokes of stroke logical units, inverted, or made the clip.
    // Overlapping rectangles count once.
    void FillRegionRects(std::span<const RegionRect> rects, const BrushSpec& brush);
    void FrameRegionRects(std::span<const RegionRect> rects, const BrushSpec& brush, QSizeF stroke);
    void InvertRegionRects(std::span<const RegionRect> rects);
    void SelectClipRegionRects(std::span<const RegionRect> rects);

    // The reference device's pixels to the target (EMF).
    const QTransform& PlayTransform() const { return m_Play; }

private:
    // A line along path from the current position: added to the path being recorded, or drawn
    // with the pen; the current position moves to its end.
    void LineAlong(const QPainterPath& path);
    // The current brush and pen as the one-pixel raster draws them: absent when they draw
    // nothing; Usable false when the raster cannot draw them (patterns, dashes, wide pens, a path
    // being recorded, a clip of more than one rectangle), so that QPainter does.
    struct RasterTools {
        bool Usable = false;
        std::optional<QRgb> Fill;
        std::optional<QRgb> Outline;
    };
    RasterTools Raster(bool fill, bool stroke);
    void RasterPolygons(std::span<const QPolygonF> device, const RasterTools& tools);
    // Lines from first through rest, in logical units.
    void RasterLines(QPointF first, std::span<const QPointF> rest, QRgb colour);

    const QTransform& Transform();
    void Shape(const QPainterPath& logical, bool fill, bool stroke);
    void Paint(QPainterPath device, bool fill, bool stroke);
    void FillDevice(const QPainterPath& device, const BrushSpec& brush);
    // Fills region (target pixels) with brush within the clip, hatches over the background colour.
    void FillRegion(const QRegion& region, const BrushSpec& brush);
    QBrush DeviceBrush(const BrushSpec& brush) const;
    // Sets the painter's pen and brush for a shape; false when neither would draw anything.
    bool SetTools(bool fill, bool stroke);
    bool NeedsBackground(bool fill) const;
    // Shapes drawn directly when the mapping neither rotates nor shears and no path is open.
    bool AxisAligned();
    QPen DevicePen();
    void ApplyClip();
    void SetClip(std::optional<QRegion> clip);
    // Combines the clip changes gathered so far into the clip; everything that reads the clip
    // (ApplyClip, the raster's clip, saving the state) does so first.
    void FlushClip();
    QRegion Whole() const;
    void CombineClip(const QRegion& region, int mode);
    void PathLineTo(QPointF device);
    void TextRun(QPointF reference, const QString& text, std::span<const quint32> glyphs, std::span<const double> dx,
                 uint32_t options, const std::optional<QRectF>& box);
    QPainterPath ArcPath(ShapeKind kind, const QRectF& box, QPointF start, QPointF end, bool joinCurrent);
    int FreeSlot();
    // The union of a region's rectangles in target pixels, within the target widened by margin.
    std::vector<QRect> DeviceRegion(std::span<const RegionRect> rects, QSize margin);
    void PaintRects(std::span<const QRect> rects, const BrushSpec& brush);

    QImage& m_Target;
    std::optional<PixelRaster> m_Raster;  // for 32-bit targets
    bool m_RasterClipDirty = true;
    bool m_RasterClipUsable = false;
    QPainter m_Painter;
    TMetafileHeader m_Header;
    QRectF m_Dest;
    QTransform m_Play;
    QTransform m_Transform;
    bool m_TransformValid = false;
    bool m_ClipDirty = true;
    // Clip changes of one rectangle each, or offsets, of one kind in a row, not yet combined:
    // intersections (Mode 1: the one rectangle they all leave), unions (2), differences (4), offsets.
    static constexpr int kOffsetClip = 6;
    struct PendingClip {
        int Mode = 0;
        std::vector<QRect> Rects;
        QPoint Offset;
    };
    PendingClip m_PendingClip;
    DcState m_State;
    std::vector<DcState> m_Saved;
    std::vector<GdiObject> m_Objects;
    std::set<int> m_FreeBelow;  // released WMF slots below m_NextSlot
    int m_NextSlot = 0;
    bool m_InPath = false;
    bool m_PathNeedsMove = true;
    QPainterPath m_Path;  // target pixels
};

// count logical palette entries (red, green, blue, flags) at offset at of a record's parameters.
std::vector<QRgb> PaletteEntries(const TParamReader& params, size_t at, uint64_t count);

// A device-independent bitmap as an image: header, colour table and pixel bits checked against
// their sizes. With a logical palette, the colour table holds 16-bit indices into it (indices past
// it are black). A null image for layouts not drawn (top-down run-length coding).
QImage DecodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, const std::vector<QRgb>* logicalPalette,
                 bool withAlpha);

// A packed bitmap (header, colour table, bits) split into its header with the table, and its bits;
// a table of palette indices has 16-bit entries.
std::pair<std::span<const uint8_t>, std::span<const uint8_t>> SplitPackedDib(std::span<const uint8_t> packed,
                                                                             bool paletteIndices = false);
// The bitmap's source rectangle (rows counted as the bitmap stores them) stretched onto dest; a
// table of palette indices names colours of the canvas's logical palette.
void DrawDib(MetafileCanvas& canvas, std::span<const uint8_t> info, std::span<const uint8_t> bits, bool paletteIndices,
             const QRectF& dest, QRectF source, uint32_t rop, bool withAlpha = false);
// The rows [firstScan, firstScan + scans) of a bitmap (counted from its bottom row when it is stored
// bottom up, as the bits hold them) of which source (origin at the bottom left when bottom up) is
// placed unscaled with its top left at dest; rows outside the band or the bitmap are left alone.
void DrawDibBand(MetafileCanvas& canvas, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                 bool paletteIndices, QPointF dest, const QRectF& source, uint32_t firstScan, uint32_t scans);
// A colour value 0x00BBGGRR.
QColor ColorRef(uint32_t value);
// Single-byte or double-byte text in the code page of a font's character set.
QString AnsiText(std::span<const uint8_t> bytes, int charset);

void PlayWmf(std::span<const uint8_t> bytes, const TMetafileHeader& header, MetafileCanvas& canvas);
void PlayEmf(std::span<const uint8_t> bytes, const TMetafileHeader& header, MetafileCanvas& canvas);

}  // namespace metafile_player

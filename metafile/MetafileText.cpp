/*
 * Draws text runs, bitmaps and pattern fills onto the painter in device space. Text and GlyphText
 * both pass to TextRun, which builds a QFont from the logical font scaled by the current
 * transform, measures the run, aligns it by TextAlign and draws it rotated about the mapped
 * anchor. DrawImage places a source rectangle onto a destination through a placement transform
 * combined with the canvas transform, and PatBlt fills a rectangle for three raster operations.
 * TextRun, DrawImage and PatBlt draw nothing while m_InPath is set and call ApplyClip before
 * painting. TextRun and DrawImage also save and restore the painter and then set m_ClipDirty.
 */
#include "metafile/MetafileCanvas.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>

#include <algorithm>
#include <cmath>

#include "metafile/CanvasGeometry.h"

namespace metafile_player {

// ---- Text and bitmaps -------------------------------------------------------------------------

namespace {

// The number of glyphs of a font, from its maximum profile table; 0 when it has none.
quint32 GlyphCount(const QRawFont& font) {
    // The glyph count is the big-endian 16-bit value at byte offset 4 of the table, so a table
    // shorter than 6 bytes yields 0.
    const QByteArray maxp = font.fontTable("maxp");
    if (maxp.size() < 6) return 0;
    return (static_cast<quint32>(static_cast<uint8_t>(maxp[4])) << 8) | static_cast<uint8_t>(maxp[5]);
}

}  // namespace

void MetafileCanvas::Text(QPointF reference, const QString& text, std::span<const double> dx, uint32_t options,
                          const std::optional<QRectF>& box) {
    TextRun(reference, text, {}, dx, options, box);
}

void MetafileCanvas::GlyphText(QPointF reference, std::span<const quint32> glyphs, std::span<const double> dx,
                               uint32_t options, const std::optional<QRectF>& box) {
    TextRun(reference, QString(), glyphs, dx, options, box);
}

void MetafileCanvas::TextRun(QPointF reference, const QString& text, std::span<const quint32> glyphs,
                             std::span<const double> dx, uint32_t options, const std::optional<QRectF>& box) {
    if (m_InPath) return;
    const QTransform& t = Transform();
    constexpr uint32_t kOpaque = 0x0002;
    constexpr uint32_t kClipped = 0x0004;
    ApplyClip();
    // The opaque box is filled before the empty-text check, so an empty run with the opaque option
    // still paints its rectangle.
    if (box && (options & kOpaque)) {
        QPainterPath path;
        path.addRect(box->normalized());
        const QPainterPath device = t.map(path);
        if (Usable(device.controlPointRect())) m_Painter.fillPath(device, m_State.BkColor);
    }
    if (text.isEmpty() && glyphs.empty()) return;

    // across and down are the lengths of the transform's x and y axes. With a scale of 2 across
    // and 3 down, a logical height of -10 gives em = 30 pixels.
    const double across = std::hypot(t.m11(), t.m12());
    const double down = std::hypot(t.m21(), t.m22());
    const FontSpec& logical = m_State.Font;
    double em = std::abs(logical.Height) * down;
    if (logical.Height == 0) em = 12 * down;
    // Bit 1 of TextAlign starts the run at the current position rather than at the reference, and
    // moves that position past the run afterwards.
    const bool updateCurrent = m_State.TextAlign & 1;
    const QPointF anchor = t.map(updateCurrent ? m_State.Current : reference);
    // Glyphs too small to see or larger than any picture are not drawn.
    if (!(em >= 0.5 && em <= 32768) || !Usable(QRectF(anchor, anchor))) return;

    QFont font;
    if (!logical.Face.isEmpty()) font.setFamily(logical.Face);
    // A weight of 0 becomes 400, and any other weight is clamped to 1..1000.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(logical.Weight == 0 ? 400 : logical.Weight, 1, 1000)));
    font.setItalic(logical.Italic);
    font.setUnderline(logical.Underline);
    font.setStrikeOut(logical.StrikeOut);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    if (logical.Height > 0) {
        // A positive height is the cell (ascent and descent); the character height is less.
        const QFontMetricsF cell(font, &m_Target);
        // This rescales so the cell, rather than the character, matches the requested height. For
        // example, em 20 with a cell height of 25 gives 20 * 20 / 25 = 16.
        if (cell.height() > 0) em = em * em / cell.height();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    }
    const QFontMetricsF metrics(font, &m_Target);
    double width = 0;
    std::vector<double> advances;
    // Glyph indices are drawn through the font itself; those past its glyphs draw nothing but
    // keep their advance.
    QRawFont raw;
    QList<quint32> glyphIndexes;
    QList<QPointF> glyphPositions;
    if (!glyphs.empty()) {
        raw = QRawFont::fromFont(font);
        // An invalid raw font or a missing maxp table gives a count of 0, so every glyph counts as
        // out of range.
        const quint32 count = raw.isValid() ? GlyphCount(raw) : 0;
        QList<quint32> known;
        // Out-of-range glyphs are replaced by 0, which keeps the advance list aligned index for
        // index with glyphs.
        for (quint32 glyph : glyphs) known.push_back(glyph < count ? glyph : 0);
        const QList<QPointF> own = count > 0 ? raw.advancesForGlyphIndexes(known) : QList<QPointF>();
        double x = 0;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            if (glyphs[i] < count) {
                glyphIndexes.push_back(glyphs[i]);
                glyphPositions.push_back(QPointF(x, 0));
            }
            // A supplied dx, scaled by across, takes precedence over the font's own advance.
            // Without dx, an out-of-range glyph adds no advance.
            if (i < dx.size())
                x += dx[i] * across;
            else if (glyphs[i] < count && static_cast<qsizetype>(i) < own.size())
                x += own[static_cast<qsizetype>(i)].x();
        }
        width = x;
    } else if (!dx.empty()) {
        advances.reserve(dx.size());
        for (double step : dx) {
            advances.push_back(step * across);
            width += step * across;
        }
    } else {
        width = metrics.horizontalAdvance(text);
    }

    // The horizontal bits are 0 for left, 2 for right and 6 for centre, and the vertical bits are
    // 0 for top, 8 for bottom and 24 for baseline. A centred run 100 pixels wide starts at left =
    // -50.
    const int horizontal = m_State.TextAlign & 6;
    const int vertical = m_State.TextAlign & 24;
    const double left = horizontal == 6 ? -width / 2 : horizontal == 2 ? -width : 0;
    const double baseline = vertical == 24 ? 0 : vertical == 8 ? -metrics.descent() : metrics.ascent();
    // The angle is the transform's rotation in degrees minus the escapement in tenths of a degree.
    // An escapement of 900 with no rotation gives -90, which on the y-down painter turns text
    // upward.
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
    // A BkMode of 2 fills the full text cell behind the run with the background colour.
    if (m_State.BkMode == 2)
        m_Painter.fillRect(QRectF(left, baseline - metrics.ascent(), width, metrics.height()), m_State.BkColor);
    m_Painter.setFont(font);
    m_Painter.setPen(m_State.TextColor);
    if (!glyphs.empty()) {
        if (!glyphIndexes.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes(glyphIndexes);
            run.setPositions(glyphPositions);
            run.setUnderline(logical.Underline);
            run.setStrikeOut(logical.StrikeOut);
            m_Painter.drawGlyphRun(QPointF(left, baseline), run);
        }
    } else if (advances.empty()) {
        m_Painter.drawText(QPointF(left, baseline), text);
    } else {
        double x = left;
        // Each character is drawn alone at its own x. The position advances only while advances
        // remain.
        for (qsizetype i = 0; i < text.size(); ++i) {
            m_Painter.drawText(QPointF(x, baseline), QString(text[i]));
            if (static_cast<size_t>(i) < advances.size()) x += advances[static_cast<size_t>(i)];
        }
    }
    m_Painter.restore();
    m_ClipDirty = true;
    // width / across converts the device width back to logical units. For example, 60 pixels at an
    // across of 2 moves Current by 30.
    if (updateCurrent && across > 0) m_State.Current += QPointF(width / across, 0);
}

void MetafileCanvas::DrawImage(const QRectF& dest, const QImage& image, const QRectF& source, uint32_t rop) {
    // A zero source width or height would divide by zero when sx and sy are computed.
    if (m_InPath || image.isNull() || source.width() == 0 || source.height() == 0) return;
    const QTransform& t = Transform();
    if (!Usable(t.mapRect(dest.normalized()))) return;
    // The source rectangle goes onto dest; mirrored when their widths or heights differ in sign.
    const double sx = dest.width() / source.width();
    const double sy = dest.height() / source.height();
    // For example, a source of (0,0,10,10) onto a destination of (100,50,20,-20) gives sx 2 and sy
    // -2. Source y 0 lands on 50 and y 10 lands on 30, so the image is flipped vertically.
    const QTransform place(sx, 0, 0, sy, dest.left() - source.left() * sx, dest.top() - source.top() * sy);
    ApplyClip();
    m_Painter.save();
    // place is applied first and the canvas transform second.
    m_Painter.setTransform(place * t);
    m_Painter.setRenderHint(QPainter::SmoothPixmapTransform, m_State.StretchMode == 4);
    // Only these three codes change the composition mode, to AND, OR and XOR. Any other code draws
    // with the painter's current mode.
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
    // Pattern copy fills with the selected brush and the other two cases fill black or white. Any
    // other code draws nothing.
    switch (rop) {
    case 0x00F00021: FillDevice(device, m_State.Brush); break;  // pattern copy
    case 0x00000042: m_Painter.fillPath(device, Qt::black); break;
    case 0x00FF0062: m_Painter.fillPath(device, Qt::white); break;
    default: break;
    }
}

}  // namespace metafile_player

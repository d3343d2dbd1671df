// Regions and logical palettes of the canvas. A region may hold millions of rectangles: it is turned
// into bands of spans scan by scan, or in one sweep down its edges when its scans are out of order
// (time and memory follow its rectangles and the picture's width), never by uniting the rectangles
// one by one.

#include "metafile/MetafileCanvas.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/Palette.h"

namespace metafile_player {

namespace {

// Rectangles are handed to QPainter in batches of this many.
constexpr size_t kRectBatch = size_t{1} << 16;

}  // namespace

// ---- Palettes ---------------------------------------------------------------------------------

const std::vector<QRgb>& MetafileCanvas::LogicalPalette() const {
    if (m_State.Palette < m_Objects.size()) {
        if (const auto* palette = std::get_if<PaletteSpec>(&m_Objects[m_State.Palette])) return palette->Entries;
    }
    static const std::vector<QRgb> kSystemColours = [] {
        std::vector<QRgb> entries;
        for (const TPaletteEntry& e : StockDefaultPalette().Entries()) entries.push_back(qRgb(e.Red, e.Green, e.Blue));
        return entries;
    }();
    return kSystemColours;
}

PaletteSpec* MetafileCanvas::Palette(uint32_t index) {
    if (index >= m_Objects.size()) return nullptr;
    return std::get_if<PaletteSpec>(&m_Objects[index]);
}

// ---- Regions ----------------------------------------------------------------------------------

std::vector<QRect> MetafileCanvas::DeviceRegion(std::span<const RegionRect> rects, QSize margin) {
    // WMF regions are in logical units and scale with the picture; EMF regions are in the
    // reference device's pixels. Neither mapping turns or shears.
    const QTransform m = m_Header.Kind == TMetafileKind::Wmf ? Transform() : m_Play;
    const int left = -margin.width();
    const int top = -margin.height();
    const int right = m_Target.width() + margin.width();
    const int bottom = m_Target.height() + margin.height();
    const auto at = [](double v, int low, int high) {
        // NaN and infinities land on the limits.
        if (!(v >= low)) return low;
        if (!(v <= high)) return high;
        return static_cast<int>(std::lround(v));
    };
    // A rectangle in target pixels within the limits, right and bottom excluded; empty ones false.
    struct Box {
        int X0, Y0, X1, Y1;
    };
    const auto device = [&](const RegionRect& r, Box& box) {
        box = {at(r.Left * m.m11() + m.dx(), left, right), at(r.Top * m.m22() + m.dy(), top, bottom),
               at(r.Right * m.m11() + m.dx(), left, right), at(r.Bottom * m.m22() + m.dy(), top, bottom)};
        if (box.X0 > box.X1) std::swap(box.X0, box.X1);
        if (box.Y0 > box.Y1) std::swap(box.Y0, box.Y1);
        return box.X0 < box.X1 && box.Y0 < box.Y1;
    };

    // Bands go out top to bottom; a band with the spans of the one just above it makes that grow.
    std::vector<QRect> result;
    std::vector<std::pair<int, int>> previous;
    size_t previousFirst = 0;
    int previousBottom = INT_MIN;
    const auto band = [&](int y, int next, const std::vector<std::pair<int, int>>& spans) {
        if (!spans.empty() && spans == previous && previousBottom == y) {
            for (size_t k = previousFirst; k < result.size(); ++k) result[k].setBottom(next - 1);
        } else if (!spans.empty()) {
            previousFirst = result.size();
            for (const auto& [x0, x1] : spans) result.emplace_back(QPoint(x0, y), QPoint(x1 - 1, next - 1));
            previous = spans;
        } else {
            previous.clear();
        }
        previousBottom = next;
    };

    // A region as the platform keeps it comes in scans of one top and bottom, top to bottom, none
    // overlapping the one before: each scan's spans are merged as it comes, in no more memory than
    // the result's.
    bool banded = true;
    Box box{};
    Box scan{0, INT_MIN, 0, INT_MIN};
    for (const RegionRect& r : rects) {
        if (!device(r, box) || (box.Y0 == scan.Y0 && box.Y1 == scan.Y1)) continue;
        if (box.Y0 < scan.Y1) {
            banded = false;
            break;
        }
        scan = box;
    }
    std::vector<std::pair<int, int>> spans;
    if (banded) {
        std::vector<std::pair<int, int>> pieces;
        scan = {0, INT_MIN, 0, INT_MIN};
        const auto flush = [&] {
            if (pieces.empty()) return;
            std::sort(pieces.begin(), pieces.end());
            spans.clear();
            for (const auto& piece : pieces) {
                if (!spans.empty() && piece.first <= spans.back().second)
                    spans.back().second = std::max(spans.back().second, piece.second);
                else
                    spans.push_back(piece);
            }
            band(scan.Y0, scan.Y1, spans);
            pieces.clear();
        };
        for (const RegionRect& r : rects) {
            if (!device(r, box)) continue;
            if (box.Y0 != scan.Y0 || box.Y1 != scan.Y1) {
                flush();
                scan = box;
            }
            pieces.emplace_back(box.X0, box.X1);
        }
        flush();
        return result;
    }

    // Any other: each rectangle opens a span at its top and closes it at its bottom; between two
    // rows where edges meet the spans stay the same, one band. The depth of cover changes by +1 and
    // -1 at the ends of every open rectangle.
    struct Edge {
        int Y;
        int Left;
        int Right;
        int Step;
    };
    std::vector<Edge> edges;
    edges.reserve(2 * rects.size());
    for (const RegionRect& r : rects) {
        if (!device(r, box)) continue;
        edges.push_back({box.Y0, box.X0, box.X1, 1});
        edges.push_back({box.Y1, box.X0, box.X1, -1});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.Y < b.Y; });
    std::vector<int32_t> cover(static_cast<size_t>(right - left) + 1, 0);
    for (size_t i = 0; i < edges.size();) {
        const int y = edges[i].Y;
        for (; i < edges.size() && edges[i].Y == y; ++i) {
            cover[static_cast<size_t>(edges[i].Left - left)] += edges[i].Step;
            cover[static_cast<size_t>(edges[i].Right - left)] -= edges[i].Step;
        }
        if (i == edges.size()) break;
        spans.clear();
        int depth = 0;
        int start = 0;
        for (int x = left; x < right; ++x) {
            const int before = depth;
            depth += cover[static_cast<size_t>(x - left)];
            if (before <= 0 && depth > 0)
                start = x;
            else if (before > 0 && depth <= 0)
                spans.emplace_back(start, x);
        }
        if (depth > 0) spans.emplace_back(start, right);
        band(y, edges[i].Y, spans);
    }
    return result;
}

void MetafileCanvas::PaintRects(std::span<const QRect> rects, const BrushSpec& brush) {
    if (rects.empty() || brush.Style == 1) return;
    ApplyClip();
    m_Painter.save();
    m_Painter.setPen(Qt::NoPen);
    const auto draw = [&] {
        for (size_t at = 0; at < rects.size(); at += kRectBatch)
            m_Painter.drawRects(rects.data() + at, static_cast<int>(std::min(kRectBatch, rects.size() - at)));
    };
    if (brush.Style == 2 && m_State.BkMode == 2) {
        m_Painter.setBrush(m_State.BkColor);
        draw();
    }
    m_Painter.setBrush(DeviceBrush(brush));
    draw();
    m_Painter.restore();
}

void MetafileCanvas::FillRegionRects(std::span<const RegionRect> rects, const BrushSpec& brush) {
    PaintRects(DeviceRegion(rects, QSize(0, 0)), brush);
}

void MetafileCanvas::FrameRegionRects(std::span<const RegionRect> rects, const BrushSpec& brush, QSizeF stroke) {
    // The frame is what the region loses when it is moved by the stroke's width to either side and
    // by its height up and down, keeping only what all four cover.
    const QTransform& t = Transform();
    const auto pixels = [](double v, int most) {
        const double size = std::abs(v);
        if (!(size < most)) return most;  // NaN too
        return std::max(1, static_cast<int>(std::lround(size)));
    };
    const int w = pixels(stroke.width() * std::hypot(t.m11(), t.m12()), m_Target.width() + 1);
    const int h = pixels(stroke.height() * std::hypot(t.m21(), t.m22()), m_Target.height() + 1);
    const std::vector<QRect> device = DeviceRegion(rects, QSize(w, h));
    if (device.empty() || device.size() > size_t{INT_MAX}) return;
    // Bands of spans are the layout QRegion keeps, so it takes them as they are; its operations on
    // them are linear.
    QRegion region;
    region.setRects(device.data(), static_cast<int>(device.size()));
    const QRegion inner = region.translated(w, 0) & region.translated(-w, 0) & region.translated(0, h) &
                          region.translated(0, -h) & region;
    const QRegion frame = region - inner;
    const std::vector<QRect> pieces(frame.begin(), frame.end());
    PaintRects(pieces, brush);
}

void MetafileCanvas::InvertRegionRects(std::span<const RegionRect> rects) {
    const std::vector<QRect> device = DeviceRegion(rects, QSize(0, 0));
    if (device.empty()) return;
    ApplyClip();
    m_Painter.save();
    m_Painter.setPen(Qt::NoPen);
    m_Painter.setBrush(Qt::black);
    m_Painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    for (size_t at = 0; at < device.size(); at += kRectBatch)
        m_Painter.drawRects(device.data() + at, static_cast<int>(std::min(kRectBatch, device.size() - at)));
    m_Painter.restore();
}

void MetafileCanvas::SelectClipRegionRects(std::span<const RegionRect> rects) {
    std::vector<QRectF> clip;
    if (m_Header.Kind == TMetafileKind::Wmf) {
        // The clip takes the reference device's pixels, which for WMF are the target's.
        const std::vector<QRect> device = DeviceRegion(rects, QSize(0, 0));
        clip.assign(device.begin(), device.end());
    } else {
        clip.reserve(rects.size());
        for (const RegionRect& r : rects) clip.emplace_back(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom));
    }
    // An empty region clips everything away; an empty list would take the clip off.
    if (clip.empty()) clip.emplace_back();
    SelectClipRects(clip, 5);
}

}  // namespace metafile_player

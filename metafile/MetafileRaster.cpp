#include "metafile/MetafileRaster.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>

#include "platform/Interruption.h"

namespace metafile_player {

namespace {

// A coordinate of a fill in 26.6 fixed point, to the nearest step.
int64_t Fixed(double value) { return static_cast<int64_t>(std::floor(value * 64 + 0.5)); }

// Rows with more edges crossing them than this are counted along the row instead of sorted: a
// polygon whose edges all cross each other would cost a sort of every edge on every row.
constexpr size_t kSortedCrossings = 64;

// Calls span(y, x0, x1) (x1 exclusive, never empty) for the pixels of clip whose centres lie inside
// the closed polygons, row by row downwards, left to right within a row, touching spans joined.
// Edges in 26.6 fixed point, crossings in 16.16, as QPainter's scan converter keeps them, so that
// pixel centres on an edge fall on the same side.
template <class SpanFunction>
void ScanPolygons(std::span<const QPolygonF> polygons, bool winding, const QRect& clip,
                  PixelRaster::ScanScratch& scratch, SpanFunction&& span) {
    using Edge = PixelRaster::Edge;
    const int64_t top = clip.top();
    const int64_t bottom = clip.bottom();
    std::vector<Edge>& edges = scratch.Edges;
    edges.clear();
    for (const QPolygonF& polygon : polygons) {
        const qsizetype n = polygon.size();
        for (qsizetype i = 0; i < n; ++i) {
            int64_t ax = Fixed(polygon[i].x());
            int64_t ay = Fixed(polygon[i].y());
            int64_t bx = Fixed(polygon[i + 1 < n ? i + 1 : 0].x());
            int64_t by = Fixed(polygon[i + 1 < n ? i + 1 : 0].y());
            int direction = 1;
            if (ay > by) {
                std::swap(ax, bx);
                std::swap(ay, by);
                direction = -1;
            }
            // The rows whose centres lie in (a.y, b.y].
            const int64_t first = (ay + 32) >> 6;
            const int64_t last = (by - 32) >> 6;
            if (first > last || last < top || first > bottom) continue;
            int64_t x = 32768 + (ax << 10);
            int64_t step = 0;
            if (bx != ax) {
                step = static_cast<int64_t>(double(bx - ax) / double(by - ay) * 65536);
                x += (step * ((first << 16) + 32768 - (ay << 10))) >> 16;
            }
            const int64_t from = std::max(first, top);
            x += (from - first) * step;
            edges.push_back({static_cast<int>(from), static_cast<int>(std::min(last, bottom)) + 1, x, step, direction});
        }
    }
    if (edges.empty()) return;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.FirstRow < b.FirstRow; });

    const int64_t left = clip.left();
    const int64_t right = clip.right() + 1;
    const auto pixel = [&](int64_t x) { return static_cast<int>(std::clamp(x >> 16, left, right)); };
    const auto inside = [&](int count) { return winding ? count != 0 : (count & 1) != 0; };
    // Touching spans of a row are joined before they are passed on.
    int runFrom = 0;
    int runTo = 0;
    const auto add = [&](int y, int x0, int x1) {
        if (x0 >= x1) return;
        if (runTo > runFrom && x0 == runTo) {
            runTo = x1;
            return;
        }
        if (runTo > runFrom) span(y, runFrom, runTo);
        runFrom = x0;
        runTo = x1;
    };
    std::vector<Edge>& active = scratch.Active;
    active.clear();
    size_t next = 0;
    int y = edges.front().FirstRow;
    TInterruptionCounter interruption;
    // Rows of few edges keep them in order of their crossings, which stepping to the next row
    // rarely changes; rows of many take them in any order.
    bool ordered = true;
    const auto insertOrdered = [&](size_t at, const Edge& e) {
        for (; at > 0 && active[at - 1].X > e.X; --at) active[at] = active[at - 1];
        active[at] = e;
    };
    while (next < edges.size() || !active.empty()) {
        if (active.empty()) y = std::max(y, edges[next].FirstRow);
        interruption.Add(static_cast<long>(active.size()) + 16);
        for (; next < edges.size() && edges[next].FirstRow <= y; ++next) {
            active.push_back(edges[next]);
            if (active.size() > kSortedCrossings) ordered = false;
            if (ordered) insertOrdered(active.size() - 1, edges[next]);
        }
        runFrom = runTo = 0;
        if (active.size() <= kSortedCrossings) {
            if (!ordered) {
                std::sort(active.begin(), active.end(), [](const Edge& a, const Edge& b) { return a.X < b.X; });
                ordered = true;
            }
            int count = 0;
            for (size_t i = 0; i + 1 < active.size(); ++i) {
                count += active[i].Direction;
                if (inside(count)) add(y, pixel(active[i].X), pixel(active[i + 1].X));
            }
        } else {
            // Each edge adds its direction at the pixel where it crosses; the sum from the left
            // is the winding count of each pixel. Past the last crossing the count is back at 0.
            int low = static_cast<int>(right);
            int high = static_cast<int>(left);
            for (const Edge& e : active) {
                const int at = pixel(e.X);
                low = std::min(low, at);
                high = std::max(high, at);
            }
            interruption.Add(high - low);
            std::vector<int>& counts = scratch.Counts;
            counts.assign(static_cast<size_t>(high - low) + 1, 0);
            for (const Edge& e : active) counts[static_cast<size_t>(pixel(e.X) - low)] += e.Direction;
            int count = 0;
            int from = low;
            bool was = false;
            for (int x = low; x < high; ++x) {
                count += counts[static_cast<size_t>(x - low)];
                const bool is = inside(count);
                if (is && !was) from = x;
                if (!is && was) add(y, from, x);
                was = is;
            }
            if (was) add(y, from, high);
        }
        if (runTo > runFrom) span(y, runFrom, runTo);
        ++y;
        // Edges that end leave; the others step to the next row.
        size_t kept = 0;
        for (size_t i = 0; i < active.size(); ++i) {
            Edge e = active[i];
            if (e.EndRow <= y) continue;
            e.X += e.Step;
            if (ordered) insertOrdered(kept++, e);
            else active[kept++] = e;
        }
        active.resize(kept);
    }
}

// Regions made of one-pixel rows or bands: each band's spans in order, a band the same as the one
// just above it joining it, so that the region holds as few rectangles as QRegion itself would.
class BandBuilder {
public:
    void Span(int x0, int x1) { m_Spans.emplace_back(x0, x1); }

    // The spans given since the last band cover rows top to bottom (exclusive).
    void EndBand(int top, int bottom) {
        if (m_Spans.empty()) return;
        const size_t count = m_Spans.size();
        bool same = m_LastBottom == top && m_Rects.size() - m_LastBand == count;
        for (size_t i = 0; same && i < count; ++i) {
            const QRect& r = m_Rects[m_LastBand + i];
            same = r.left() == m_Spans[i].first && r.left() + r.width() == m_Spans[i].second;
        }
        if (same) {
            for (size_t i = m_LastBand; i < m_Rects.size(); ++i) m_Rects[i].setBottom(bottom - 1);
        } else {
            m_LastBand = m_Rects.size();
            for (const auto& [x0, x1] : m_Spans) m_Rects.emplace_back(x0, top, x1 - x0, bottom - top);
        }
        m_LastBottom = bottom;
        m_Spans.clear();
    }

    QRegion Region() const {
        QRegion region;
        if (!m_Rects.empty()) region.setRects(m_Rects.data(), static_cast<int>(m_Rects.size()));
        return region;
    }

private:
    std::vector<QRect> m_Rects;
    std::vector<std::pair<int, int>> m_Spans;
    size_t m_LastBand = 0;
    int m_LastBottom = INT32_MIN;
};

}  // namespace

bool PixelRaster::Supports(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return !image.isNull();
    default: return false;
    }
}

PixelRaster::PixelRaster(QImage& image)
    : m_Bits(image.bits()), m_Stride(image.bytesPerLine()), m_Image(image.rect()), m_Clip(image.rect()) {}

void PixelRaster::SetClip(const QRect& clip) { m_Clip = clip & m_Image; }

void PixelRaster::Span(int y, int x0, int x1, QRgb colour) {
    x0 = std::max(x0, m_Clip.left());
    x1 = std::min(x1, m_Clip.right() + 1);
    if (x0 >= x1 || y < m_Clip.top() || y > m_Clip.bottom()) return;
    auto* row = reinterpret_cast<QRgb*>(m_Bits + y * m_Stride);
    std::fill(row + x0, row + x1, colour);
}

void PixelRaster::Plot(double x, double y, QRgb colour) {
    if (x < m_Clip.left() || x > m_Clip.right() || y < m_Clip.top() || y > m_Clip.bottom()) return;
    reinterpret_cast<QRgb*>(m_Bits + static_cast<int>(y) * m_Stride)[static_cast<int>(x)] = colour;
}

void PixelRaster::FillPolygons(std::span<const QPolygonF> polygons, bool winding, QRgb colour) {
    if (m_Clip.isEmpty()) return;
    ScanPolygons(polygons, winding, m_Clip, m_Scan, [&](int y, int x0, int x1) { Span(y, x0, x1, colour); });
}

QRegion PolygonRegion(std::span<const QPolygonF> polygons, bool winding, const QRect& bounds) {
    if (bounds.isEmpty()) return {};
    PixelRaster::ScanScratch scratch;
    BandBuilder bands;
    int row = bounds.top();
    ScanPolygons(polygons, winding, bounds, scratch, [&](int y, int x0, int x1) {
        if (y != row) bands.EndBand(row, row + 1);
        row = y;
        bands.Span(x0, x1);
    });
    bands.EndBand(row, row + 1);
    return bands.Region();
}

QRegion RectsRegion(std::span<const QRect> rects) {
    // A sweep down the picture: the rectangles that cover each band between two of their tops and
    // bottoms, kept in order of their left sides, merged into the band's spans.
    struct Event {
        int Y;
        bool Opens;
        int Left;
        int Right;  // exclusive
    };
    std::vector<Event> events;
    events.reserve(rects.size() * 2);
    for (const QRect& r : rects) {
        if (r.isEmpty()) continue;
        events.push_back({r.top(), true, r.left(), r.left() + r.width()});
        events.push_back({r.top() + r.height(), false, r.left(), r.left() + r.width()});
    }
    if (events.empty()) return {};
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.Y < b.Y; });
    std::vector<std::pair<int, int>> active;
    BandBuilder bands;
    TInterruptionCounter interruption;
    for (size_t i = 0; i < events.size();) {
        const int y = events[i].Y;
        interruption.Add(static_cast<long>(active.size()) + 16);
        for (; i < events.size() && events[i].Y == y; ++i) {
            const std::pair<int, int> interval{events[i].Left, events[i].Right};
            const auto at = std::lower_bound(active.begin(), active.end(), interval);
            if (events[i].Opens) active.insert(at, interval);
            else if (at != active.end() && *at == interval) active.erase(at);
        }
        if (i == events.size() || active.empty()) continue;
        int from = active.front().first;
        int to = active.front().second;
        for (const auto& [left, right] : active) {
            if (left > to) {
                bands.Span(from, to);
                from = left;
            }
            to = std::max(to, right);
        }
        bands.Span(from, to);
        bands.EndBand(y, events[i].Y);
    }
    return bands.Region();
}

void PixelRaster::FillRect(const QRectF& box, QRgb colour) {
    // The pixels whose centres lie in the rectangle, its bottom and right edges included, as
    // QPainter rounds a rectangle's edges.
    const QRectF r = box.normalized();
    const auto edge = [](double at, int low, int high) {
        return static_cast<int>(std::clamp(std::floor(at + 0.5), double(low), double(high)));
    };
    const int first = edge(r.top(), m_Clip.top(), m_Clip.bottom() + 1);
    const int end = edge(r.bottom(), m_Clip.top(), m_Clip.bottom() + 1);
    const int from = edge(r.left(), m_Clip.left(), m_Clip.right() + 1);
    const int to = edge(r.right(), m_Clip.left(), m_Clip.right() + 1);
    for (int y = first; y < end; ++y) Span(y, from, to, colour);
}

void PixelRaster::Line(QPointF from, QPointF to, QRgb colour) {
    if (m_Clip.isEmpty()) return;
    // In 26.6 fixed point, stepped along the longer axis from the pixel of one end to that of the
    // other; across it the line is sampled at the middle of each step where it grows, at the
    // start where it shrinks. The same arithmetic as QPainter's, so that lines through exact pixel
    // corners fall on the same side.
    int64_t main1 = static_cast<int64_t>(from.x() * 64);
    int64_t side1 = static_cast<int64_t>(from.y() * 64);
    int64_t main2 = static_cast<int64_t>(to.x() * 64);
    int64_t side2 = static_cast<int64_t>(to.y() * 64);
    const bool across = std::abs(main2 - main1) >= std::abs(side2 - side1);
    if (!across) {
        std::swap(main1, side1);
        std::swap(main2, side2);
    }
    if (main1 == main2) {
        Plot(std::floor(from.x()), std::floor(from.y()), colour);
        return;
    }
    if (main1 > main2) {
        std::swap(main1, main2);
        std::swap(side1, side2);
    }
    const int64_t step = ((side2 - side1) << 16) / (main2 - main1);
    // Half a pixel beyond either end, so that both end pixels are drawn.
    main1 -= 32;
    main2 += 32;
    int64_t side = (side1 << 10) - (step >> 1);
    const int64_t first = (main1 + 32) >> 6;
    const int64_t end = (main2 + 32) >> 6;
    side += (((first << 6) + (step > 0 ? 32 : 0) - main1) * step) >> 6;
    const int64_t low = across ? m_Clip.left() : m_Clip.top();
    const int64_t high = across ? m_Clip.right() : m_Clip.bottom();
    const int64_t lowSide = across ? m_Clip.top() : m_Clip.left();
    const int64_t highSide = across ? m_Clip.bottom() : m_Clip.right();
    const int64_t start = std::max(first, low);
    const int64_t stop = std::min(end - 1, high);
    if (start > stop) return;
    side += (start - first) * step;
    if (step == 0 && across) {
        Span(static_cast<int>(side >> 16), static_cast<int>(start), static_cast<int>(stop) + 1, colour);
        return;
    }
    for (int64_t at = start; at <= stop; ++at, side += step) {
        const int64_t other = side >> 16;
        if (other < lowSide || other > highSide) continue;
        auto* row = m_Bits + (across ? other : at) * m_Stride;
        reinterpret_cast<QRgb*>(row)[across ? at : other] = colour;
    }
}

void PixelRaster::Outline(const QPolygonF& polygon, QRgb colour) {
    const qsizetype n = polygon.size();
    if (n == 1) Line(polygon[0], polygon[0], colour);
    if (n < 2) return;
    for (qsizetype i = 0; i < n; ++i) Line(polygon[i], polygon[i + 1 < n ? i + 1 : 0], colour);
}

bool PixelRaster::Ellipse(const QRectF& box, std::optional<QRgb> fill, std::optional<QRgb> outline) {
    const QRectF r = box.normalized();
    const double left = std::floor(r.left() + 0.5);
    const double top = std::floor(r.top() + 0.5);
    double width = std::floor(r.right() + 0.5) - left;
    double height = std::floor(r.bottom() + 0.5) - top;
    if (!outline) {
        // Without an outline the fill covers the outline's pixels of a box one pixel smaller.
        width -= 1;
        height -= 1;
    }
    if (!(width <= kMaxEllipse && height <= kMaxEllipse)) return false;
    if (m_Clip.isEmpty() || (!fill && !outline)) return true;
    const QRgb edge = outline ? *outline : *fill;
    if (width <= 0 || height <= 0) {
        Line(QPointF(left, top), QPointF(left + std::max(width, 0.0), top + std::max(height, 0.0)), edge);
        return true;
    }
    // The midpoint algorithm over one quarter, from the top row down to the middle: for each row
    // (counted up from the middle) the run of outline pixels right of the middle column.
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const double a = width / 2;
    const double b = height / 2;
    const double aa = a * a;
    const double bb = b * b;
    const int topRow = (h + 1) / 2;
    const int lowRow = h & 1;
    m_Runs.assign(static_cast<size_t>(topRow) + 1, {0, 0});
    int x = 0;
    int y = topRow;
    int start = 0;
    double d = bb - aa * b + 0.25 * aa;
    while (aa * (2 * y - 1) > 2 * bb * (x + 1)) {
        if (d < 0) {
            d += bb * (2 * x + 3);
            ++x;
        } else {
            d += bb * (2 * x + 3) + aa * (2 - 2 * y);
            m_Runs[static_cast<size_t>(y)] = {start, x};
            start = ++x;
            --y;
        }
    }
    m_Runs[static_cast<size_t>(y)] = {start, x};
    // A flat ellipse may end its first part below the middle row.
    const int lowest = std::min(y, lowRow);
    d = bb * (x + 0.5) * (x + 0.5) + aa * ((y - 1.0) * (y - 1.0) - bb);
    while (y > lowRow) {
        if (d < 0) {
            d += bb * (2 * x + 2) + aa * (3 - 2 * y);
            ++x;
        } else {
            d += aa * (3 - 2 * y);
        }
        --y;
        m_Runs[static_cast<size_t>(y)] = {x, x};
    }

    // Odd sizes leave the middle between two pixels: the left and lower halves are mirrored
    // about the pixel before it.
    const int64_t midX = static_cast<int64_t>(left) + (w + 1) / 2;
    const int64_t midY = static_cast<int64_t>(top) + (h + 1) / 2;
    const int64_t oddX = w & 1;
    const auto span = [&](int64_t row, int64_t from, int64_t to, QRgb colour) {  // to inclusive
        if (row < m_Clip.top() || row > m_Clip.bottom()) return;
        from = std::max<int64_t>(from, m_Clip.left());
        to = std::min<int64_t>(to, m_Clip.right());
        if (from <= to) Span(static_cast<int>(row), static_cast<int>(from), static_cast<int>(to) + 1, colour);
    };
    for (int v = topRow; v >= lowest; --v) {
        const auto [inner, outer] = m_Runs[static_cast<size_t>(v)];
        const int64_t rightFrom = midX + inner;
        const int64_t leftTo = midX - inner - oddX;
        const int64_t upper = midY - v;
        const int64_t lower = midY + v - (h & 1);
        // A flat ellipse's rows below the middle meet the upper half: only the upper row is drawn.
        const int rows = upper < lower ? 2 : 1;
        for (int i = 0; fill && i < rows && leftTo + 1 < rightFrom; ++i) span(i ? lower : upper, leftTo + 1, rightFrom - 1, *fill);
        for (int i = 0; i < rows; ++i) {
            span(i ? lower : upper, midX - outer - oddX, leftTo, edge);
            span(i ? lower : upper, rightFrom, midX + outer, edge);
        }
    }
    return true;
}

}  // namespace metafile_player

#include <array>
#include <cmath>
#include <numeric>

#include "metafile/MetafileCanvas.h"

namespace metafile_player {

namespace {

using Pattern = std::span<const double>;

// The platform's patterns for dash, dot, dash-dot and dash-dot-dot: pixels for cosmetic pens, pen
// widths for geometric ones.
constexpr std::array<double, 2> kPixelDash{18, 6}, kPixelDot{3, 3}, kWideDash{3, 1}, kWideDot{1, 1};
constexpr std::array<double, 4> kPixelDashDot{9, 6, 3, 6}, kWideDashDot{3, 1, 1, 1};
constexpr std::array<double, 6> kPixelDashDotDot{9, 3, 3, 3, 3, 3}, kWideDashDotDot{3, 1, 1, 1, 1, 1};
constexpr std::array<double, 2> kAlternate{1, 1};

Pattern StockPattern(int style, bool geometric) {
    switch (style) {
    case 1: return geometric ? Pattern(kWideDash) : Pattern(kPixelDash);
    case 2: return geometric ? Pattern(kWideDot) : Pattern(kPixelDot);
    case 3: return geometric ? Pattern(kWideDashDot) : Pattern(kPixelDashDot);
    case 4: return geometric ? Pattern(kWideDashDotDot) : Pattern(kPixelDashDotDot);
    case 8: return kAlternate;
    default: return {};
    }
}

}  // namespace

QList<qreal> PenDashes(const PenSpec& pen, double deviceWidth, double scale) {
    const int style = pen.Style & 0xF;
    // Only extended pens keep their dashes when wider than a pixel; the others draw solid.
    if (!pen.Extended && deviceWidth > 1) return {};
    // Geometric pens measure their dashes in pen widths or logical units, the others in pixels.
    const bool geometric = pen.Extended && !pen.Cosmetic;
    QList<qreal> dashes;
    if (style == 7) {
        if (pen.Dashes.empty() || pen.Dashes.size() > kMaxPenDashes) return {};
        const double unit = (geometric ? scale : 1.0) / deviceWidth;
        for (double length : pen.Dashes) dashes.push_back(length * unit);
    } else {
        const Pattern pattern = StockPattern(style, geometric);
        if (pattern.empty()) return {};
        const double unit = geometric ? 1.0 : 1.0 / deviceWidth;
        for (double length : pattern) dashes.push_back(length * unit);
    }
    const double total = std::accumulate(dashes.begin(), dashes.end(), 0.0);
    // Nothing to repeat, or a pattern too short or too long to draw: solid.
    if (!std::isfinite(total) || total < 1e-3) return {};
    // An odd count repeats with on and off swapped.
    if (dashes.size() % 2) dashes.append(QList<qreal>(dashes));
    return dashes;
}

}  // namespace metafile_player

#pragma once
// Private to metafile/: the coordinates the canvas draws at.

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace metafile_player {

// Beyond this many target pixels from the origin a shape is not drawn: the raster engine's
// coordinates stop being exact there, and no picture of the allowed size reaches it.
constexpr double kCoordinateLimit = double(1 << 22);

inline bool Usable(const QRectF& bounds) {
    return std::isfinite(bounds.left()) && std::isfinite(bounds.top()) && std::isfinite(bounds.right()) &&
           std::isfinite(bounds.bottom()) && std::abs(bounds.left()) < kCoordinateLimit &&
           std::abs(bounds.right()) < kCoordinateLimit && std::abs(bounds.top()) < kCoordinateLimit &&
           std::abs(bounds.bottom()) < kCoordinateLimit;
}

inline bool UsablePoint(QPointF point) {
    // Also false for infinities and NaN.
    return std::abs(point.x()) < kCoordinateLimit && std::abs(point.y()) < kCoordinateLimit;
}

inline bool UsablePoints(const QPolygonF& points) { return std::all_of(points.begin(), points.end(), UsablePoint); }

}  // namespace metafile_player

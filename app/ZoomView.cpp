/*
 * Shows one picture in a scroll area, scaled by a zoom given in percent. Every change to the
 * picture or the zoom recomputes the scroll ranges in UpdateScrollBars and then asks for a
 * repaint. ImageOrigin places the picture on each axis: centred where it is smaller than the
 * viewport, and shifted by the scroll bar value otherwise. paintEvent and wheelEvent both place
 * the picture through ImageOrigin, so drawing and wheel zoom agree on where each picture pixel
 * sits.
 */
#include "app/ZoomView.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// One notch of the wheel (120 units) zooms by this factor.
constexpr double kWheelStep = 1.1;

}  // namespace

ZoomView::ZoomView(QWidget* parent) : QAbstractScrollArea(parent) {
    setBackgroundRole(QPalette::Dark);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
}

void ZoomView::SetImage(const QImage& image) {
    m_Image = image;
    UpdateScrollBars();
    viewport()->update();
}

// A null image makes IsEmpty true and drops both scroll ranges to zero.
void ZoomView::Clear() { SetImage(QImage()); }

void ZoomView::SetZoom(double percent) {
    // NaN, infinities, zero and negative values leave the zoom unchanged; other values are
    // clamped, so 8000 becomes 5000.
    if (!std::isfinite(percent) || percent <= 0) return;
    m_Zoom = std::clamp(percent, kMinZoom, kMaxZoom);
    UpdateScrollBars();
    viewport()->update();
}

void ZoomView::FitPage() {
    if (IsEmpty()) return;
    // This is the area with no scroll bars shown, so the result does not depend on which bars
    // happen to be visible now.
    const QSize area = maximumViewportSize();
    // For example, an 800x600 area and a 1600x1200 picture give min(0.5, 0.5), which is 50%.
    SetZoom(100.0 * std::min(double(area.width()) / m_Image.width(), double(area.height()) / m_Image.height()));
}

void ZoomView::FitWidth() {
    if (IsEmpty()) return;
    const QSize area = maximumViewportSize();
    double zoom = 100.0 * area.width() / m_Image.width();
    // A picture taller than the view brings a vertical scroll bar, which takes width.
    if (m_Image.height() * zoom / 100 > area.height())
        zoom = 100.0 * (area.width() - verticalScrollBar()->sizeHint().width()) / m_Image.width();
    SetZoom(zoom);
}

void ZoomView::FitHeight() {
    if (IsEmpty()) return;
    const QSize area = maximumViewportSize();
    double zoom = 100.0 * area.height() / m_Image.height();
    // Mirrors FitWidth: a picture wider than the view brings a horizontal bar, which takes height.
    if (m_Image.width() * zoom / 100 > area.width())
        zoom = 100.0 * (area.height() - horizontalScrollBar()->sizeHint().height()) / m_Image.height();
    SetZoom(zoom);
}

void ZoomView::SetSmooth(bool smooth) {
    m_Smooth = smooth;
    viewport()->update();
}

QSizeF ZoomView::ScaledSize() const { return QSizeF(m_Image.size()) * (m_Zoom / 100); }

QPointF ZoomView::ImageOrigin() const {
    // A picture smaller than the view sits in its middle; a larger one scrolls.
    const QSizeF scaled = ScaledSize();
    const QSize area = viewport()->size();
    const double x =
        scaled.width() < area.width() ? (area.width() - scaled.width()) / 2 : -horizontalScrollBar()->value();
    const double y =
        scaled.height() < area.height() ? (area.height() - scaled.height()) / 2 : -verticalScrollBar()->value();
    return {x, y};
}

void ZoomView::UpdateScrollBars() {
    const QSizeF scaled = ScaledSize();
    const QSize area = viewport()->size();
    // The range is the ceiling of the scaled size minus the view size, never below 0. A
    // 1000.4-pixel width in an 800-pixel view gives 201.
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(scaled.width())) - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(scaled.height())) - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
}

void ZoomView::paintEvent(QPaintEvent*) {
    if (IsEmpty()) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_Smooth);
    const QPointF origin = ImageOrigin();
    const double scale = m_Zoom / 100;
    // Only the visible part is scaled, so a high zoom costs no more than the view's size.
    const QRectF shown = QRectF(origin, ScaledSize()).intersected(QRectF(viewport()->rect()));
    if (shown.isEmpty()) return;
    // Maps the visible part back to picture pixels. With origin x -200 and scale 2, a visible left
    // edge of 0 gives a source left of 100.
    const QRectF source((shown.left() - origin.x()) / scale, (shown.top() - origin.y()) / scale, shown.width() / scale,
                        shown.height() / scale);
    painter.drawImage(shown, m_Image, source);
}

void ZoomView::wheelEvent(QWheelEvent* event) {
    // Horizontal-only wheel turns and an empty view fall back to ordinary scrolling.
    if (IsEmpty() || event->angleDelta().y() == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // The point under the mouse stays where it is.
    const QPointF mouse = event->position();
    const QPointF origin = ImageOrigin();
    // This is the picture pixel under the cursor before zooming. After SetZoom, the scroll values
    // put it back under the cursor, within the clamped ranges.
    const QPointF imagePoint = (mouse - origin) / (m_Zoom / 100);
    // Each 120-unit notch multiplies the zoom by 1.1, so two notches give 1.21 and negative deltas
    // shrink it.
    SetZoom(m_Zoom * std::pow(kWheelStep, event->angleDelta().y() / 120.0));
    const QPointF scaledPoint = imagePoint * (m_Zoom / 100);
    horizontalScrollBar()->setValue(int(std::lround(scaledPoint.x() - mouse.x())));
    verticalScrollBar()->setValue(int(std::lround(scaledPoint.y() - mouse.y())));
    event->accept();
    // Only the wheel emits this signal; SetZoom and the fit methods do not.
    emit ZoomedByUser(m_Zoom);
}

void ZoomView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The base class runs first so the viewport already has its new size when the ranges are
    // recomputed.
    UpdateScrollBars();
}

// Drawing reads the scroll values through ImageOrigin, so a plain repaint is enough.
void ZoomView::scrollContentsBy(int, int) { viewport()->update(); }

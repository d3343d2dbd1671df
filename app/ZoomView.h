#pragma once
// A picture view with a zoom factor in percent: fit to the page, the width or the height, smooth
// scaling, and zooming by the mouse wheel.

#include <QAbstractScrollArea>
#include <QImage>

class ZoomView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 1;
    static constexpr double kMaxZoom = 5000;

    explicit ZoomView(QWidget* parent = nullptr);

    void SetImage(const QImage& image);
    void Clear();
    bool IsEmpty() const { return m_Image.isNull(); }
    const QImage& Image() const { return m_Image; }

    double Zoom() const { return m_Zoom; }
    // Clamped to kMinZoom..kMaxZoom; values that are no positive number are ignored.
    void SetZoom(double percent);
    // The whole picture, its width or its height fills the view; nothing happens while empty.
    void FitPage();
    void FitWidth();
    void FitHeight();

    bool Smooth() const { return m_Smooth; }
    void SetSmooth(bool smooth);

signals:
    // The view zoomed by its own interaction (the mouse wheel).
    void ZoomedByUser(double percent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF ScaledSize() const;
    QPointF ImageOrigin() const;
    void UpdateScrollBars();

    QImage m_Image;
    double m_Zoom = 100;
    bool m_Smooth = true;
};

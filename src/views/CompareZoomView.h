#pragma once
// One compare cell's photo, drawn at the zoom every cell shares. The view keeps
// no zoom of its own: it draws the zoom it is handed and turns clicks, drags,
// pinches and the wheel into a new shared zoom that it reports to its owner.

#include "library/LibraryTypes.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class CompareZoomView : public QWidget {
    Q_OBJECT
public:
    explicit CompareZoomView(QWidget* parent = nullptr);

    // New inputs; redraws, and asks for full resolution when zoomed without it.
    void update(const QImage& display, const QImage& full, std::optional<int> longEdge, const CompareZoom& zoom);
    // Drawn at this opacity (a rejected photo is dimmed).
    void setOpacity(double opacity);
    // The fill under the photo.
    void setBackground(const QColor& colour);

    std::function<void(const CompareZoom&)> onZoom;
    std::function<void()> onClick;
    std::function<void()> onNeedFull;

    // Where the photo is drawn, in the view's coordinates (empty: nothing drawn).
    QRectF photoRect() const;
    // The photo point under a view point, as fractions of the photo.
    QPointF photoPoint(QPointF at) const;
    double fitScale() const;
    bool drawsFull() const;
    QSizeF pixels() const { return pixels_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    double backing() const;
    double pointsPerPixel() const;
    void setScale(std::optional<double> scale, QPointF at);
    const QImage& shownImage() const;

    QImage display_;
    QImage full_;
    QSizeF pixels_{1, 1};
    CompareZoom zoom_;
    double opacity_ = 1;
    QColor background_;
    std::optional<std::pair<QPointF, QPointF>> dragStart_;  // pointer in the window, centre then
    // A smaller copy of a photo that is drawn much smaller than its size, so a
    // fit redraw does not resample a large image every time.
    mutable QImage reduced_;
    mutable qint64 reducedOf_ = 0;
};

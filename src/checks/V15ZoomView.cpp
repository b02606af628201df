// The --v15test zoom-view section: the loupe's zoom state driven directly on
// four-quadrant pictures: fit, 100 %, Lock Zoom across photos of either
// orientation, the full resolution arriving, and the Z toggle.

#include "checks/ExportEdgeTest.h"
#include "checks/V15Test.h"
#include "views/core/ZoomScrollView.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <cmath>

namespace V15Test {

namespace {

// The shortest text that reads back as the same double, so a detail text hides no small
// difference.
QString number(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString point(QPointF p) {
    return QStringLiteral("(%1, %2)").arg(number(p.x()), number(p.y()));
}

// One percent above the fit still counts, which allows for rounding; so does anything below it.
bool atFit(const ZoomScrollView& view) {
    return view.magnification() <= view.fitMagnification() * 1.01;
}

}  // namespace

void zoomView() {
    ZoomScrollView view;
    // The backing scale of the screen the view would be on; 2 without one.
    const QScreen* screen = QGuiApplication::primaryScreen();
    view.setBackingScale(screen ? screen->devicePixelRatio() : 2.0);
    view.setViewport(QSizeF(1000, 700));
    const QImage landscape = ExportEdgeTest::quadrants(1500, 1000);
    const QImage portrait = ExportEdgeTest::quadrants(1000, 1500);
    const QImage full = ExportEdgeTest::quadrants(6000, 4000);
    auto another = [](const QImage& image) { return image.copy(); };  // a new picture of the same look

    // The last number stands for the photo: it changes with every new picture below and is
    // repeated once, when the full resolution arrives.
    view.setImages(landscape, {}, 6000, 1);
    check(
        QStringLiteral("opens at fit"), atFit(view),
        QStringLiteral("magnification %1, fit %2").arg(number(view.magnification()), number(view.fitMagnification())));

    view.setMagnification(1);
    const QSizeF canvas = view.canvasSize();
    const QSizeF visible = view.visibleRect().size();
    // Brings the point at 70 % of the width and height to the middle of the view. With a canvas
    // 3000 wide and 1000 visible, the origin is 2100 - 500 = 1600. A spot off the centre is
    // needed, or a view that jumped back to the middle would pass the next check.
    view.scrollOrigin(
        QPointF(canvas.width() * 0.7 - visible.width() * 0.5, canvas.height() * 0.7 - visible.height() * 0.5));
    // Read back instead of taken as 0.7, so any limit or rounding in scrolling is in both values
    // compared.
    const QPointF c0 = view.visibleCentreFraction();
    check(QStringLiteral("zoomed to 100 %"), view.isZoomed() && std::abs(view.magnification() - 1) < 0.01);

    view.lockZoom = true;
    view.setImages(another(landscape), {}, 6000, 2);
    check(QStringLiteral("Lock Zoom: next photo at the same zoom"), std::abs(view.magnification() - 1) < 0.01,
          number(view.magnification()));
    const QPointF c1 = view.visibleCentreFraction();
    check(QStringLiteral("Lock Zoom: same spot"), std::abs(c1.x() - c0.x()) < 0.02 && std::abs(c1.y() - c0.y()) < 0.02,
          point(c0) + QStringLiteral(" → ") + point(c1));

    view.setImages(portrait, {}, 6000, 3);
    check(QStringLiteral("Lock Zoom: a portrait photo keeps the zoom"), std::abs(view.magnification() - 1) < 0.01,
          number(view.magnification()));

    view.lockZoom = false;
    view.setImages(another(landscape), {}, 6000, 4);
    check(QStringLiteral("without Lock Zoom the next photo fits"), atFit(view), number(view.magnification()));

    // Locked while the view is at fit: what must carry over is the fit itself.
    view.lockZoom = true;
    view.setImages(another(landscape), {}, 6000, 5);
    check(QStringLiteral("Lock Zoom at fit stays at fit"), atFit(view));

    view.lockZoom = false;
    view.setMagnification(1);
    const double x0 = view.visibleCentreFraction().x();
    // The same number 5 means the same photo, so the zoom must stay although Lock Zoom is off.
    // With a new number, as above, the view went back to fit.
    view.setImages(landscape, full, 6000, 5);
    check(QStringLiteral("full resolution arriving keeps the zoom"),
          view.isZoomed() && std::abs(view.visibleCentreFraction().x() - x0) < 0.02);

    view.setMagnification(view.fitMagnification());
    check(QStringLiteral("back at fit"), atFit(view));

    view.apply({ZoomCommand::Kind::toggle, {}, {}, 1});
    // The zoom may take some time, so the check waits up to 2 s for it.
    const bool arrived = waitUntil([&] { return std::abs(view.magnification() - 1) < 0.02; }, 2.0);
    check(QStringLiteral("Z zooms to 100 %"), arrived, number(view.magnification()));

    const QPointF c = view.visibleCentreFraction();
    check(QStringLiteral("Z without a pointer on the photo: the middle"),
          std::abs(c.x() - 0.5) < 0.05 && std::abs(c.y() - 0.5) < 0.05, point(c));

    // The wait above ends as soon as the zoom is close to 1, so this lets it come to rest before
    // the next toggle.
    runLoop(0.5);
    view.apply({ZoomCommand::Kind::toggle, {}, {}, 2});
    const bool fitted = waitUntil([&] { return atFit(view); }, 2.0);
    check(QStringLiteral("Z again fits"), fitted, number(view.magnification()));
}

}  // namespace V15Test

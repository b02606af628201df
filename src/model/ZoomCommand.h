#pragma once

#include <QPointF>
#include <QRectF>

// A zoom request for the loupe; the id rises with every request so that the
// zoom view applies each one once.
struct ZoomCommand {
    enum class Kind { focus, fit, actual, toggle, zoomIn, zoomOut };

    Kind kind = Kind::fit;
    QRectF rect;  // focus: the area to show
    QPointF eye;  // focus: the point to centre
    int id = 0;

    bool operator==(const ZoomCommand&) const = default;
};

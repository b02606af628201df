/*
 * Holds the view's settings and issues zoom requests. Both request functions replace the stored
 * command and take their number from the one it replaces, so they share one rising sequence.
 */
#include "library/ViewState.h"

ViewState::ViewState() = default;
ViewState::~ViewState() = default;

bool ViewState::keepsZoomOnMove() const {
    return lockZoom_ && zoomed_ && mode_ == ViewMode::loupe;
}

const ZoomCommand& ViewState::requestZoom(ZoomCommand::Kind kind) {
    // Starting from a fresh command drops the rect and eye of an earlier focus request.
    ZoomCommand command;
    command.kind = kind;
    command.id = zoomCommand_.id + 1;
    zoomCommand_ = command;
    return zoomCommand_;
}

const ZoomCommand& ViewState::requestFocus(const QRectF& rect, const QPointF& eye) {
    ZoomCommand command;
    command.kind = ZoomCommand::Kind::focus;
    command.rect = rect;
    command.eye = eye;
    // The id must be read before the assignment below overwrites the old command.
    command.id = zoomCommand_.id + 1;
    zoomCommand_ = command;
    return zoomCommand_;
}

bool ViewState::setZoomed(bool on) {
    if (on == zoomed_)
        return false;
    zoomed_ = on;
    return true;
}

bool ViewState::setZoomPercent(int percent) {
    if (percent == zoomPercent_)
        return false;
    zoomPercent_ = percent;
    return true;
}

bool ViewState::setCompareZoom(const CompareZoom& zoom) {
    if (compareZoom_ == zoom)
        return false;
    compareZoom_ = zoom;
    return true;
}

#pragma once
// How the folder is looked at: the mode, zoom, overlay switches, sheets and compare.

#include "library/LibraryTypes.h"
#include "model/Model.h"

#include <QStringList>

#include <optional>

class ViewState {
public:
    ViewState();
    ~ViewState();

    ViewMode mode() const { return mode_; }
    bool photoMode() const { return photoMode_; }
    bool showInspector() const { return showInspector_; }
    bool autoAdvance() const { return autoAdvance_; }
    int gridColumns() const { return gridColumns_; }
    bool zoomed() const { return zoomed_; }
    int zoomPercent() const { return zoomPercent_; }
    const ZoomCommand& zoomCommand() const { return zoomCommand_; }
    bool lockZoom() const { return lockZoom_; }
    bool showRaw() const { return showRaw_; }
    bool showClipping() const { return showClipping_; }
    bool showPeaking() const { return showPeaking_; }
    bool fullScreenFilmstrip() const { return fullScreenFilmstrip_; }
    bool autoHideOverlays() const { return autoHideOverlays_; }
    bool resumeLastPhoto() const { return resumeLastPhoto_; }
    const std::optional<AppSheet>& sheet() const { return sheet_; }
    const QStringList& compareKeys() const { return compareKeys_; }
    const CompareZoom& compareZoom() const { return compareZoom_; }
    bool showFaces() const { return showFaces_; }
    int faceIndex() const { return faceIndex_; }

    // Whether moving to another photo keeps the loupe's zoom: only a zoomed
    // loupe with Lock Zoom on does.
    bool keepsZoomOnMove() const;
    // Replaces the zoom request with one of this kind, numbered one above the
    // last so that the zoom view applies it once.
    const ZoomCommand& requestZoom(ZoomCommand::Kind kind);
    // The same for a zoom onto an area, centred on a point (a face and its eyes).
    const ZoomCommand& requestFocus(const QRectF& rect, const QPointF& eye);
    // Each returns whether the value changed.
    bool setZoomed(bool on);
    bool setZoomPercent(int percent);

    void setMode(ViewMode mode) { mode_ = mode; }
    void setPhotoMode(bool on) { photoMode_ = on; }
    void setShowInspector(bool on) { showInspector_ = on; }
    void setAutoAdvance(bool on) { autoAdvance_ = on; }
    void setGridColumns(int columns) { gridColumns_ = columns; }
    void setLockZoom(bool on) { lockZoom_ = on; }
    void setShowRaw(bool on) { showRaw_ = on; }
    void setShowClipping(bool on) { showClipping_ = on; }
    void setShowPeaking(bool on) { showPeaking_ = on; }
    void setFullScreenFilmstrip(bool on) { fullScreenFilmstrip_ = on; }
    void setAutoHideOverlays(bool on) { autoHideOverlays_ = on; }
    void setResumeLastPhoto(bool on) { resumeLastPhoto_ = on; }
    void setSheet(std::optional<AppSheet> sheet) { sheet_ = std::move(sheet); }
    void setCompareKeys(QStringList keys) { compareKeys_ = std::move(keys); }
    // Returns whether the value changed.
    bool setCompareZoom(const CompareZoom& zoom);
    void setShowFaces(bool on) { showFaces_ = on; }
    void setFaceIndex(int index) { faceIndex_ = index; }

private:
    ViewMode mode_ = ViewMode::loupe;
    bool photoMode_ = false;
    bool showInspector_ = true;
    bool autoAdvance_ = true;
    int gridColumns_ = 5;
    bool zoomed_ = false;
    int zoomPercent_ = 100;
    ZoomCommand zoomCommand_;
    bool lockZoom_ = false;
    bool showRaw_ = false;
    bool showClipping_ = false;
    bool showPeaking_ = false;
    bool fullScreenFilmstrip_ = true;
    bool autoHideOverlays_ = false;
    bool resumeLastPhoto_ = true;
    std::optional<AppSheet> sheet_;
    QStringList compareKeys_;
    CompareZoom compareZoom_;
    bool showFaces_ = true;
    int faceIndex_ = -1;
};

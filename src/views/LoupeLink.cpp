/*
 * Joins the loupe to a Library: it builds the pane, answers the pane's questions and carries out
 * its commands by forwarding each to the part of the Library that knows. One object serves as both
 * model and command target, and it keeps no copy of any state, so an answer is read at the moment
 * it is asked for. In the other direction it listens to the Library's signals and translates their
 * flags into the loupe regions that depend on them. The pane then refreshes just those regions and
 * reads the new values back through the same object.
 */
#include "views/LoupeLink.h"

#include "app/core/KeyBindings.h"
#include "assist/Analysis.h"
#include "assist/Grouping.h"
#include "imaging/ImagePipeline.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/Screen.h"
#include "library/SessionState.h"
#include "library/ViewState.h"
#include "views/Filmstrip.h"
#include "views/KeyTitle.h"
#include "views/LoupePane.h"
#include "views/PointerHider.h"
#include "views/ThumbsLink.h"

LoupeLink::LoupeLink(Library& library) : lib_(library) {}

// The link has to exist before the pane, whose constructor already asks the model for everything
// it shows. Afterwards the pane becomes the link's parent, so deleting the pane deletes the link
// and, with it, the connections made in listen. The library and thumbnail cache are captured by
// reference and must outlive the pane.
LoupePane* LoupeLink::makeLoupe(Library& library, ThumbnailCache& thumbnails, QWidget* parent) {
    auto* link = new LoupeLink(library);
    const LoupeParts parts{
        .view = library.view(),
        .display = library.display(),
        .session = library.sessionState(),
        .browse = library.browse(),
        .folder = library.folder(),
        .model = *link,
        .makeFilmstrip =
            [&library, &thumbnails](QWidget* loupe) { return ThumbsLink::makeFilmstrip(library, thumbnails, loupe); },
    };
    auto* loupe = new LoupePane(parts, *link, parent);
    link->setParent(loupe);
    // Listening begins once the pane is complete; its constructor has done a full refresh by
    // itself, so no notice is needed for the first picture.
    link->listen();
    return loupe;
}

void LoupeLink::listen() {
    // For changes that can touch every region, such as another photo or another folder.
    const auto all = [this] { emit changed(allLoupeChanges); };
    connect(&lib_, &Library::slideshowStarted, this, [] { PointerHider::hideUntilMoved(); });
    connect(&lib_, &Library::displayChanged, this, all);
    connect(&lib_, &Library::currentChanged, this, all);
    connect(&lib_, &Library::viewChanged, this, [this](ViewChanges c) {
        // Photo mode decides the overlays, most pills, the side buttons and the background, so
        // everything is refreshed and the finer flags need no look.
        if (c & ViewChange::photoMode) {
            emit changed(allLoupeChanges);
            return;
        }
        // Flags add up into a single notice: zoomed together with showRaw gives picture, player
        // and pills once, not two refreshes.
        LoupeChanges out;
        if (c & ViewChange::slideshow)
            out |= LoupeChange::overlays | LoupeChange::pills;
        // The player region is included because the play button hides while the photo is zoomed.
        if (c & (ViewChange::zoomed | ViewChange::zoomPercent))
            out |= LoupeChange::picture | LoupeChange::player | LoupeChange::pills;
        if (c & ViewChange::zoomCommand)  // the face zoomed onto goes with it
            out |= LoupeChange::picture;
        if (c & (ViewChange::showClipping | ViewChange::showPeaking | ViewChange::showRaw))
            out |= LoupeChange::pills;
        if (c & ViewChange::videoPlayer)
            out |= LoupeChange::player | LoupeChange::pills;
        // A change that concerns no region of the loupe sends nothing, which spares it a new
        // layout and repaint.
        if (out)
            emit changed(out);
    });
    connect(&lib_, &Library::settingChanged, this, [this](SettingChanges c) {
        LoupeChanges out;
        if (c & (SettingChange::autoHideOverlays | SettingChange::fullScreenFilmstrip))
            out |= LoupeChange::overlays;
        // The picture takes the lock as one of its inputs, and the pill row shows it on the lock
        // button.
        if (c & SettingChange::lockZoom)
            out |= LoupeChange::picture | LoupeChange::pills;
        if (c & SettingChange::showFaces)
            out |= LoupeChange::faces;
        if (out)
            emit changed(out);
    });
    // The Lock Zoom help, and the next-face key cap.
    connect(&KeyBindings::of(lib_), &KeyBindings::changed, this,
            [this] { emit changed(LoupeChange::pills | LoupeChange::faces); });
    connect(&lib_, &Library::marksChanged, this, [this] { emit changed(LoupeChange::pills); });
    // The position pill, and the neighbours decoded ahead.
    connect(&lib_, &Library::visibleChanged, this, [this] { emit changed(LoupeChange::pills | LoupeChange::picture); });
    connect(&lib_, &Library::detailsChanged, this, [this](DetailChanges c) {
        LoupeChanges out;
        if (c & DetailChange::analysis)
            out |= LoupeChange::faces;
        if (c & (DetailChange::bursts | DetailChange::assistNotes))
            out |= LoupeChange::pills;
        if (out)
            emit changed(out);
    });
    connect(&lib_, &Library::folderChanged, this, all);
}

std::optional<Photo> LoupeLink::currentPhoto() const {
    return lib_.currentPhoto();
}

Mark LoupeLink::mark(qint64 id) const {
    return lib_.marks().mark(id);
}

std::optional<BurstInfo> LoupeLink::burst(qint64 id) const {
    return lib_.assistant().burst(id);
}

std::optional<AssistNote> LoupeLink::note(qint64 id) const {
    return lib_.assistant().note(id);
}

QString LoupeLink::folderLabel(const Photo& photo) const {
    return lib_.folderLabel(photo);
}

QString LoupeLink::sourceText() const {
    return lib_.screen().displaySourceText();
}

bool LoupeLink::rawMode() const {
    return lib_.screen().rawMode();
}

bool LoupeLink::developsRaw() const {
    return lib_.screen().developsRaw();
}

// Looks only at what the cache holds now and starts no decode. Pictures not in the cache, or
// cached without a result, are left out, so the list can be shorter than the prefetch list but
// keeps its order.
QList<QImage> LoupeLink::decodedAhead() const {
    QList<QImage> images;
    for (const QString& url : lib_.screen().prefetchList())
        if (const auto cached = lib_.pipeline().display.object(url); cached && *cached)
            images.append((*cached)->image);
    return images;
}

// With no key bound the lookup gives an empty string, which the pane replaces by the menu path in
// its help text.
QString LoupeLink::lockZoomKey() const {
    return KeyBindings::of(lib_).map().keys.value(KeyAction::lockZoom);
}

QList<FaceInfo> LoupeLink::currentFaces() const {
    return lib_.assistant().currentFaces();
}

QString LoupeLink::nextFaceKey() const {
    return keyTitle(lib_, KeyAction::nextFace);
}

void LoupeLink::zoom(ZoomCommand::Kind kind) {
    lib_.screen().zoom(kind);
}

void LoupeLink::zoomReported(bool zoomed, int percent) {
    lib_.screen().zoomReported(zoomed, percent);
}

void LoupeLink::setLockZoom(bool on) {
    lib_.setLockZoom(on);
}

void LoupeLink::step(int places) {
    lib_.step(places);
}

void LoupeLink::togglePlay() {
    lib_.screen().toggleVideo();
}

void LoupeLink::zoomToFace(int index) {
    lib_.assistant().zoomToFace(index);
}

#pragma once
// What the loupe is given by the view that builds it: the parts it reads,
// the few readings that join several parts, the commands it may give, and a
// notice naming what changed, so that it redraws only that. The loupe never
// sees the Library; LoupeLink answers all of this from one.

#include "model/Model.h"
#include "model/ZoomCommand.h"

#include <QFlags>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class BrowseState;
class DisplayState;
class Filmstrip;
class FolderState;
class SessionState;
class ViewState;
struct AssistNote;
struct BurstInfo;
struct FaceInfo;

// The loupe's regions, as a notice names them.
enum class LoupeChange : quint32 {
    overlays = 1u << 0,  // which overlays show: photo mode, auto-hide, the floating filmstrip, the slideshow
    picture = 1u << 1,   // the picture, its full-resolution image, zoom and overlay, the unreadable note
    faces = 1u << 2,     // the faces strip
    player = 1u << 3,    // the clip player and the play button
    pills = 1u << 4,     // the pill row, the Assist tag, the rendering and slideshow badges
};
Q_DECLARE_FLAGS(LoupeChanges, LoupeChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(LoupeChanges)
constexpr LoupeChanges allLoupeChanges =
    LoupeChange::overlays | LoupeChange::picture | LoupeChange::faces | LoupeChange::player | LoupeChange::pills;

// The readings that join parts, and the notice.
class LoupeModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<Photo> currentPhoto() const = 0;
    // The empty mark, and no burst or note, for an id outside the list.
    virtual Mark mark(qint64 id) const = 0;
    virtual std::optional<BurstInfo> burst(qint64 id) const = 0;
    virtual std::optional<AssistNote> note(qint64 id) const = 0;
    virtual QString folderLabel(const Photo& photo) const = 0;
    // Where the shown picture comes from, as the source pill says it; and
    // whether RAW mode is on for the photo, and LibRaw develops its RAW.
    virtual QString sourceText() const = 0;
    virtual bool rawMode() const = 0;
    virtual bool developsRaw() const = 0;
    // The pictures decoded ahead of the neighbours, most wanted first.
    virtual QList<QImage> decodedAhead() const = 0;
    // The Lock Zoom key as the key map has it; empty without one.
    virtual QString lockZoomKey() const = 0;
    // The current photo's faces worth showing, largest first.
    virtual QList<FaceInfo> currentFaces() const = 0;
    // The next-face key as its cap shows it; empty without one.
    virtual QString nextFaceKey() const = 0;

signals:
    void changed(LoupeChanges changes);
};

// Everything the loupe may do.
class LoupeCommands {
public:
    virtual ~LoupeCommands() = default;
    virtual void zoom(ZoomCommand::Kind kind) = 0;
    // What the zoom view shows now, after a zoom or a pan of the user's.
    virtual void zoomReported(bool zoomed, int percent) = 0;
    virtual void setLockZoom(bool on) = 0;
    virtual void step(int places) = 0;
    // Plays, pauses or resumes the current clip.
    virtual void togglePlay() = 0;
    // Zooms onto that face of currentFaces.
    virtual void zoomToFace(int index) = 0;
};

struct LoupeParts {
    const ViewState& view;
    const DisplayState& display;
    const SessionState& session;
    const BrowseState& browse;
    const FolderState& folder;
    LoupeModel& model;
    // The floating filmstrip, which reads more than the loupe does; made
    // with the loupe as its parent.
    std::function<Filmstrip*(QWidget* parent)> makeFilmstrip;
};

#pragma once
// What the location panes (the map's placement bar, the GPX note) may do and
// ask besides reading the location part: the placing commands, answered from
// a library by the view that builds them.

#include "model/Model.h"

#include <QList>

class Library;
class QObject;

class LocationCommands {
public:
    virtual ~LocationCommands() = default;
    // The photos a placing click acts on: the map's selection, else (when
    // not placing) the current photo.
    virtual QList<Photo> targetPhotos() const = 0;
    virtual void undoPlacedNote() = 0;
    virtual void undoGPXNote() = 0;
    virtual void dismissGPXNote() = 0;
    virtual void setPlacing(bool on) = 0;
    virtual void clearSelection() = 0;
    // Takes the stored location off the target photos, as one undo step.
    virtual void removeTargetLocations() = 0;

    // Commands on the library, owned by `owner`.
    static LocationCommands& of(Library& library, QObject* owner);
};

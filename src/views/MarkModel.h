#pragma once
// What the mark strip (the action bar) is given by the view that builds it:
// the current photo's mark, a notice when that may have changed, and the
// marking commands. MarkLink answers them from a Library.

#include "model/Model.h"

#include <QObject>

class MarkModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The current photo's mark; the empty mark without one.
    virtual Mark currentMark() const = 0;

signals:
    // The current photo, its mark or the photo table changed.
    void changed();
};

class MarkCommands {
public:
    virtual ~MarkCommands() = default;
    virtual void togglePick() = 0;
    virtual void toggleReject() = 0;
    virtual void setStars(int stars) = 0;
    virtual void setColor(LabelColor color) = 0;
};

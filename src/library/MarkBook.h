#pragma once
// Marks of the open folder's photos by id, and the undo and redo history of changes to them.

#include "library/LibraryTypes.h"
#include "model/Model.h"

#include <QHash>
#include <QList>

#include <optional>

class MarkBook {
public:
    // Steps beyond this many are dropped, oldest first.
    static constexpr int undoLimit = 1000;

    MarkBook();
    ~MarkBook();

    const QHash<qint64, Mark>& marks() const { return marks_; }
    // The photo's mark; the empty mark without an entry.
    Mark mark(qint64 id) const { return marks_.value(id); }
    const QList<UndoStep>& undoStack() const { return undoStack_; }
    const QList<UndoStep>& redoStack() const { return redoStack_; }

    void setMarks(QHash<qint64, Mark> marks) { marks_ = std::move(marks); }
    // An empty mark stays as an entry.
    void setMark(qint64 id, const Mark& mark) { marks_.insert(id, mark); }
    // No entry at all, as before the photo's sidecar was read.
    void removeMark(qint64 id) { marks_.remove(id); }

    // Keeps the newest undoLimit steps.
    void setUndoStack(QList<UndoStep> steps);
    void setRedoStack(QList<UndoStep> steps) { redoStack_ = std::move(steps); }
    // Both histories empty: they name photos by id, which a new list reuses.
    void clearHistory();
    // Records a new change: the step goes on the undo stack and redo empties.
    void pushUndo(UndoStep step);
    // Takes the newest step off its stack; none when the stack is empty.
    std::optional<UndoStep> takeUndo();
    std::optional<UndoStep> takeRedo();
    // The inverse of a step just taken back or done again. Neither touches
    // the other stack: undoing and redoing is not a new change.
    void addUndo(UndoStep step);
    void addRedo(UndoStep step);
    // A number of the newest undo step's own, never given to another step;
    // none when the history is empty. A step undone and done again comes
    // back as a new one.
    std::optional<quint64> topUndoSerial() const;
    // The same, 0 when there is none.
    quint64 newestUndoSerial() const { return topUndoSerial().value_or(0); }

private:
    void dropOldest();

    quint64 nextSerial_ = 1;

    QHash<qint64, Mark> marks_;
    QList<UndoStep> undoStack_;
    QList<UndoStep> redoStack_;
};

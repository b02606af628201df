/*
 * Runs the undo and redo lists, newest step last, with one serial counter for both. A new change
 * enters through pushUndo, which also empties redo. Taking a step removes it from its list, and
 * the caller then adds the inverse to the other list through addRedo or addUndo.
 */
#include "library/MarkBook.h"

MarkBook::MarkBook() = default;
MarkBook::~MarkBook() = default;

void MarkBook::setUndoStack(QList<UndoStep> steps) {
    // The same steps with their photos renumbered keep their serials; a
    // history that lost or gained steps starts afresh.
    if (steps.size() != undoStack_.size()) {
        for (UndoStep& step : steps)
            step.serial = nextSerial_++;
    }
    undoStack_ = std::move(steps);
    dropOldest();
}

void MarkBook::clearHistory() {
    setUndoStack({});
    setRedoStack({});
}

void MarkBook::pushUndo(UndoStep step) {
    addUndo(std::move(step));
    setRedoStack({});
}

std::optional<UndoStep> MarkBook::takeUndo() {
    if (undoStack_.isEmpty())
        return std::nullopt;
    return undoStack_.takeLast();
}

std::optional<UndoStep> MarkBook::takeRedo() {
    if (redoStack_.isEmpty())
        return std::nullopt;
    return redoStack_.takeLast();
}

void MarkBook::addUndo(UndoStep step) {
    step.serial = nextSerial_++;
    undoStack_.append(std::move(step));
    dropOldest();
}

void MarkBook::addRedo(UndoStep step) {
    step.serial = nextSerial_++;
    redoStack_.append(std::move(step));
}

std::optional<quint64> MarkBook::topUndoSerial() const {
    if (undoStack_.isEmpty())
        return std::nullopt;
    return undoStack_.last().serial;
}

void MarkBook::dropOldest() {
    if (undoStack_.size() > undoLimit) {
        // With 1003 steps extra is 3: the three at the front go, while the newest step and its
        // serial stay.
        const qsizetype extra = undoStack_.size() - undoLimit;
        undoStack_.remove(0, extra);
    }
}

#include "library/MarkBook.h"

MarkBook::MarkBook() = default;
MarkBook::~MarkBook() = default;

void MarkBook::setUndoStack(QList<UndoStep> steps) {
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

void MarkBook::dropOldest() {
    if (undoStack_.size() > undoLimit)
        undoStack_.remove(0, undoStack_.size() - undoLimit);
}

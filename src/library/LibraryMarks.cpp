// Marking the current photo, and taking marks back with undo and redo.

#include "library/Library.h"

#include "library/LocationState.h"
#include "library/Locations.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"

// A second call takes the pick away again, and a rejected photo becomes a pick. Moving on is
// requested here, but update does so only if a flag is left on the photo, so removing a pick stays
// put.
void Library::togglePick() {
    update(true, [](Mark& m) { m.flag = m.flag == Flag::pick ? Flag::none : Flag::pick; });
}

void Library::toggleReject() {
    update(true, [](Mark& m) { m.flag = m.flag == Flag::reject ? Flag::none : Flag::reject; });
}

void Library::clearFlag() {
    update(false, [](Mark& m) { m.flag = Flag::none; });
}

// Giving the rating a photo already has clears it: 3 on a photo with three stars gives 0, while 3
// on one with two stars gives 3.
void Library::setStars(int stars) {
    update(false, [stars](Mark& m) { m.stars = m.stars == stars ? 0 : stars; });
}

void Library::setColor(LabelColor color) {
    update(false, [color](Mark& m) {
        if (m.color == color)
            m.color.reset();
        else
            m.color = color;
    });
}

// The path of every single-photo mark command: the change runs on a copy, and the old mark goes
// into the undo step before the new one is stored, published and saved.
void Library::update(bool advance, const std::function<void(Mark&)>& change) {
    if (editsBlocked())
        return;
    const std::optional<Photo> photo = currentPhoto();
    if (!photo)
        return;
    const qint64 id = browse_->current();
    const Mark old = mark(id);
    Mark next = old;
    change(next);
    // A change without effect leaves no undo step, writes nothing and does not move on.
    if (next == old)
        return;
    pushUndo(UndoStep::forMark(id, old));
    markBook_->setMark(id, next);  // an empty mark stays as an entry
    emit marksChanged({id});
    sessionState_->sessionSaw(folder_->photoKeys()[id]);
    sessionState_->sessionMarked(true, 1);
    save(*photo, next);
    refilter();
    // Moves on only for commands that ask for it, with auto-advance on, outside compare mode and
    // when the photo ends up flagged.
    if (view_->mode() != ViewMode::compare && advance && view_->autoAdvance() && next.flag != Flag::none)
        step(1);
    else
        updateReadyAhead();
}

// One publication and one undo step for the whole change, however many
// photos it touches; the current photo stays and nothing is counted (the
// callers count). A failed write is reported with the batch and keeps the
// photo counted as changed.
int Library::applyMarks(const QList<qint64>& ids, const std::function<void(Mark&)>& change) {
    // Zero means either that edits are blocked or that no mark differed; callers cannot tell the
    // two apart.
    if (editsBlocked())
        return 0;
    QMap<qint64, Mark> previous;
    QList<qint64> changed;
    const std::shared_ptr<SaveBatch> batch = beginSaveBatch();
    for (const qint64 id : ids) {
        if (id < 0 || id >= folder_->photos().size())
            continue;
        const Mark old = mark(id);
        Mark next = old;
        change(next);
        if (next == old)
            continue;  // also the second time an id is listed
        previous.insert(id, old);
        changed.append(id);
        markBook_->setMark(id, next);
        save(folder_->photos()[id], next);
    }
    // Closed before the early return below, so the batch that was begun is also ended when nothing
    // changed.
    endSaveBatch(batch);
    if (changed.isEmpty())
        return 0;
    emit marksChanged(changed);
    pushUndo(UndoStep::forMarks(std::move(previous)));
    filterChanged();
    return int(changed.size());
}

// The step leaves the undo stack before it is applied. If revert finds nothing to apply it to, it
// is gone and no redo step takes its place.
void Library::undo() {
    if (editsBlocked())
        return;
    const std::optional<UndoStep> step = markBook_->takeUndo();
    if (!step)
        return;
    if (auto inverse = revert(*step))
        markBook_->addRedo(std::move(*inverse));
}

void Library::redo() {
    if (editsBlocked())
        return;
    const std::optional<UndoStep> step = markBook_->takeRedo();
    if (!step)
        return;
    if (auto inverse = revert(*step))
        markBook_->addUndo(std::move(*inverse));
}

// Applies a step and returns the one that takes it back, which is why undo and redo share it.
// After a rating went from 2 to 4 the step holds 2; reverting it stores 2 and returns a step
// holding 4 for redo.
std::optional<UndoStep> Library::revert(const UndoStep& step) {
    switch (step.kind) {
        case UndoStep::Kind::mark: {
            if (step.id < 0 || step.id >= folder_->photos().size())
                return std::nullopt;
            const Mark old = mark(step.id);
            markBook_->setMark(step.id, step.mark);
            emit marksChanged({step.id});
            save(folder_->photos()[step.id], step.mark);
            refilter();
            if (view_->mode() != ViewMode::compare) {
                // Not select(), which returns early when the photo is already current and on
                // screen.
                setCurrent(step.id);
                didMove();
            }
            return UndoStep::forMark(step.id, old);
        }
        case UndoStep::Kind::marks: {
            QMap<qint64, Mark> inverse;
            QList<qint64> changed;
            const std::shared_ptr<SaveBatch> batch = beginSaveBatch();
            for (auto it = step.marks.cbegin(); it != step.marks.cend(); ++it) {
                if (it.key() < 0 || it.key() >= folder_->photos().size())
                    continue;
                // The present mark has to be read before it is overwritten on the next line, or
                // redo would get the value just restored.
                inverse.insert(it.key(), mark(it.key()));
                markBook_->setMark(it.key(), it.value());
                changed.append(it.key());
                save(folder_->photos()[it.key()], it.value());
            }
            endSaveBatch(batch);
            if (!changed.isEmpty())
                emit marksChanged(changed);
            refilter();
            // The map is sorted by id, so its first key is the earliest photo of the step, and
            // that one becomes current.
            const qint64 smallest = step.marks.isEmpty() ? -1 : step.marks.firstKey();
            if (smallest >= 0 && smallest < folder_->photos().size() && view_->mode() != ViewMode::compare) {
                setCurrent(smallest);
                didMove();
            }
            if (inverse.isEmpty())
                return std::nullopt;
            return UndoStep::forMarks(std::move(inverse));
        }
        case UndoStep::Kind::locations: {
            QHash<QString, qsizetype> ids;
            const QStringList& keys = folder_->photoKeys();
            // Walked backwards so that the first of several equal keys wins: for the keys a, b, a
            // the entry for a ends as 0, the same photo that index() finds.
            for (qsizetype i = keys.size() - 1; i >= 0; --i)
                ids.insert(keys[i], i);
            QHash<QString, std::optional<GeoPoint>> inverse;
            for (auto it = step.locations.cbegin(); it != step.locations.cend(); ++it) {
                const auto id = ids.constFind(it.key());
                // Location steps name photos by key, not by id. A key that the folder no longer
                // lists is passed over, and the inverse leaves it out.
                if (id == ids.cend())
                    continue;
                if (auto before = places_->storeLocation(folder_->photos()[*id], it.value()))
                    inverse.insert(it.key(), *before);
            }
            locations_->setPlacedNote(std::nullopt);
            locationNotice_.add(LocationChange::placedNote);
            if (locations_->placing())
                filterChanged();
            if (inverse.isEmpty())
                return std::nullopt;
            return UndoStep::forLocations(std::move(inverse));
        }
    }
    // Reached only by a kind that has no case above; the step is then dropped.
    return std::nullopt;
}

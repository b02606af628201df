// Marking the current photo, marking many photos as one step, and taking
// marks back with undo and redo.

#include "library/Marks.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"
#include "library/Saving.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"

#include "platform/FileNames.h"

#include <QMap>

// The states and services are held by reference and must outlive this object. Hooks are called
// without a check, and calling an empty std::function throws, so each one used must be set.
Marks::Marks(MarkBook& book, const FolderState& folder, const BrowseState& browse, const ViewState& view,
             SessionState& session, LocationState& locations, CoalescedNotice<LocationChanges>& locationNotice,
             Saving& saving, Hooks hooks)
    : book_(book),
      folder_(folder),
      browse_(browse),
      view_(view),
      session_(session),
      locations_(locations),
      locationNotice_(locationNotice),
      saving_(saving),
      hooks_(std::move(hooks)) {}

Marks::~Marks() = default;

Mark Marks::mark(qint64 id) const {
    // An id is also the photo's index in the folder's list, so an entry beyond the list's end
    // reads as the empty mark.
    if (id < 0 || id >= folder_.photos().size())
        return {};
    return book_.mark(id);
}

void Marks::setAll(QHash<qint64, Mark> marks) {
    book_.setMarks(std::move(marks));
    emit changed({});
}

void Marks::togglePick() {
    // A rejected photo becomes a pick; a pick loses its flag, and update() then stays on the photo
    // although advancing is allowed here.
    update(true, [](Mark& m) { m.flag = m.flag == Flag::pick ? Flag::none : Flag::pick; });
}

void Marks::toggleReject() {
    update(true, [](Mark& m) { m.flag = m.flag == Flag::reject ? Flag::none : Flag::reject; });
}

void Marks::clearFlag() {
    update(false, [](Mark& m) { m.flag = Flag::none; });
}

void Marks::setStars(int stars) {
    // Giving the same rating again clears it: 3 on a three-star photo gives 0, 3 on a five-star
    // photo gives 3.
    update(false, [stars](Mark& m) { m.stars = m.stars == stars ? 0 : stars; });
}

void Marks::setColor(LabelColor color) {
    update(false, [color](Mark& m) {
        if (m.color == color)
            m.color.reset();
        else
            m.color = color;
    });
}

// Works on a copy of the current mark, so the old value is still there for the undo step and for
// telling whether anything changed.
void Marks::update(bool advance, const std::function<void(Mark&)>& change) {
    if (saving_.editsBlocked())
        return;
    const qint64 id = browse_.current();
    const std::optional<Photo> photo = folder_.photo(id);
    if (!photo)
        return;
    const Mark old = mark(id);
    Mark next = old;
    change(next);
    // Without a difference nothing is recorded: clearing the flag of an unflagged photo must not
    // empty the redo history.
    if (next == old)
        return;
    pushUndo(UndoStep::forMark(id, old));
    book_.setMark(id, next);  // an empty mark stays as an entry
    emit changed({id});
    session_.sessionSaw(folder_.photoKeys()[id]);
    session_.sessionMarked(true, 1);
    saving_.save(*photo, next);
    hooks_.refilter();
    // The list has been rebuilt by now, so the step counts through the photos visible after the
    // change. Compare mode never moves on.
    if (view_.mode() != ViewMode::compare && advance && view_.autoAdvance() && next.flag != Flag::none)
        hooks_.step(1);
    else
        hooks_.updateReadyAhead();
}

int Marks::applyMarks(const QList<qint64>& ids, const std::function<void(Mark&)>& change) {
    return applyEach(ids, [&change](qint64, Mark& m) { change(m); });
}

int Marks::setFlags(const std::map<qint64, Flag>& flags) {
    QList<qint64> ids;
    // The ids come from the map's own keys, so the at() below always finds its entry.
    for (const auto& entry : flags)
        ids.append(entry.first);
    return applyEach(ids, [&flags](qint64 id, Mark& m) { m.flag = flags.at(id); });
}

// One publication and one undo step for the whole change, however many
// photos it touches; the current photo stays and nothing is counted (the
// callers count). A failed write is reported with the batch and keeps the
// photo counted as changed.
int Marks::applyEach(const QList<qint64>& ids, const std::function<void(qint64, Mark&)>& change) {
    if (saving_.editsBlocked())
        return 0;
    QMap<qint64, Mark> previous;
    QList<qint64> changedIds;
    const std::shared_ptr<SaveBatch> batch = saving_.beginSaveBatch();
    for (const qint64 id : ids) {
        if (id < 0 || id >= folder_.photos().size())
            continue;
        const Mark old = mark(id);
        Mark next = old;
        change(id, next);
        // A change that sets a fixed value leaves nothing to do on the second pass, so the first
        // old mark stays in the undo step.
        if (next == old)
            continue;  // also the second time an id is listed
        previous.insert(id, old);
        changedIds.append(id);
        book_.setMark(id, next);
        saving_.save(folder_.photos()[id], next);
    }
    // Ended before the early return, so a batch that changed nothing is closed too.
    saving_.endSaveBatch(batch);
    if (changedIds.isEmpty())
        return 0;
    emit changed(changedIds);
    pushUndo(UndoStep::forMarks(std::move(previous)));
    hooks_.filterChanged();
    return int(changedIds.size());
}

namespace {

// The part of a name a client's list and a photo agree on: no surrounding
// white space, no extension, any case.
QString selectionKey(const QString& name) {
    // Trimming comes first, so that a trailing space does not cling to the extension: "IMG_1.CR3 "
    // and "img_1.jpg" both give "img_1".
    return removingExtension(name.trimmed()).toLower();
}

}  // namespace

ClientSelectionResult Marks::applyClientSelection(const QStringList& names, ClientSelectionKind kind) {
    ClientSelectionResult result;
    if (saving_.editsBlocked())
        return result;  // the photos on screen are not the folder being opened
    QHash<QString, qint64> byName;
    for (const Photo& photo : folder_.photos())
        byName.insert(selectionKey(photo.name), photo.id);  // a later namesake wins
    QList<qint64> ids;
    for (const QString& name : names) {
        // Blank entries are skipped and not reported as missing.
        const QString key = selectionKey(name);
        if (key.isEmpty())
            continue;
        if (const auto found = byName.constFind(key); found != byName.constEnd())
            ids.append(*found);
        else
            result.missing.append(name);
    }
    // Counts matched names, not changed photos: "IMG_1.jpg" and "img_1" in one list count as 2
    // though they mean one photo, and photos already marked this way count too.
    result.matched = int(ids.size());
    if (kind.kind == ClientSelectionKind::Kind::pick)
        applyMarks(ids, [](Mark& m) { m.flag = Flag::pick; });
    else
        applyMarks(ids, [color = kind.color](Mark& m) { m.color = color; });
    return result;
}

// ---------------------------------------------------------------- history

void Marks::pushUndo(UndoStep step) {
    book_.pushUndo(std::move(step));
}

std::optional<quint64> Marks::topUndoSerial() const {
    return book_.topUndoSerial();
}

void Marks::undo() {
    // Checked before the step is taken, since a step taken and not reverted would be lost from the
    // history.
    if (saving_.editsBlocked())
        return;
    const std::optional<UndoStep> step = book_.takeUndo();
    if (!step)
        return;
    if (auto inverse = revert(*step))
        book_.addRedo(std::move(*inverse));
}

void Marks::redo() {
    if (saving_.editsBlocked())
        return;
    const std::optional<UndoStep> step = book_.takeRedo();
    if (!step)
        return;
    // Goes through addUndo, because pushUndo would empty the redo steps still waiting.
    if (auto inverse = revert(*step))
        book_.addUndo(std::move(*inverse));
}

// Serves both directions: it writes the step's stored values and returns a step holding the values
// they replaced. After a change from 2 to 5 stars the undo step holds 2; undoing writes 2 and
// returns 5, and redoing writes 5 and returns 2. None means there is nothing to reverse, and the
// caller adds no step.
std::optional<UndoStep> Marks::revert(const UndoStep& step) {
    switch (step.kind) {
        case UndoStep::Kind::mark: {
            if (step.id < 0 || step.id >= folder_.photos().size())
                return std::nullopt;
            // Read before the mark is overwritten, as it becomes the inverse.
            const Mark old = mark(step.id);
            book_.setMark(step.id, step.mark);
            emit changed({step.id});
            saving_.save(folder_.photos()[step.id], step.mark);
            hooks_.refilter();
            if (view_.mode() != ViewMode::compare)
                hooks_.show(step.id);
            return UndoStep::forMark(step.id, old);
        }
        case UndoStep::Kind::marks: {
            QMap<qint64, Mark> inverse;
            QList<qint64> changedIds;
            const std::shared_ptr<SaveBatch> batch = saving_.beginSaveBatch();
            for (auto it = step.marks.cbegin(); it != step.marks.cend(); ++it) {
                // Photos outside the list are left out of the inverse as well, so the opposite
                // step covers just what was changed here.
                if (it.key() < 0 || it.key() >= folder_.photos().size())
                    continue;
                inverse.insert(it.key(), mark(it.key()));
                book_.setMark(it.key(), it.value());
                changedIds.append(it.key());
                saving_.save(folder_.photos()[it.key()], it.value());
            }
            saving_.endSaveBatch(batch);
            if (!changedIds.isEmpty())
                emit changed(changedIds);
            hooks_.refilter();
            // The map is sorted by id, so a step over photos 7, 3 and 9 shows photo 3.
            const qint64 smallest = step.marks.isEmpty() ? -1 : step.marks.firstKey();
            if (smallest >= 0 && smallest < folder_.photos().size() && view_.mode() != ViewMode::compare)
                hooks_.show(smallest);
            if (inverse.isEmpty())
                return std::nullopt;
            return UndoStep::forMarks(std::move(inverse));
        }
        case UndoStep::Kind::locations: {
            // Location steps name photos by key, not by id, so the keys are first mapped to places
            // in the current list. Going backwards lets the first of equal keys win: for a, b, a
            // the key a ends at 0.
            QHash<QString, qsizetype> ids;
            const QStringList& keys = folder_.photoKeys();
            for (qsizetype i = keys.size() - 1; i >= 0; --i)
                ids.insert(keys[i], i);
            QHash<QString, std::optional<GeoPoint>> inverse;
            for (auto it = step.locations.cbegin(); it != step.locations.cend(); ++it) {
                const auto id = ids.constFind(it.key());
                if (id == ids.cend())
                    continue;
                // The outer optional tells whether anything changed, the inner one is the earlier
                // location. An inner none is kept in the inverse, so that a photo without a
                // location can return to having none.
                if (auto before = hooks_.storeLocation(folder_.photos()[*id], it.value()))
                    inverse.insert(it.key(), *before);
            }
            locations_.setPlacedNote(std::nullopt);
            locationNotice_.add(LocationChange::placedNote);
            // Outside placing, the visible list is not rebuilt for a location change.
            if (locations_.placing())
                hooks_.filterChanged();
            if (inverse.isEmpty())
                return std::nullopt;
            return UndoStep::forLocations(std::move(inverse));
        }
    }
    return std::nullopt;
}

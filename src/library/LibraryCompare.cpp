// Compare sets: which photos stand side by side, moving among them, the next
// set down the list, dropping one, and the one zoom every compare cell shares.

#include "library/Library.h"

#include "library/Assistant.h"

#include "assist/Grouping.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"

#include <algorithm>

namespace {
// Caps a set taken from the selection, the window cut from the current burst and the burst shown
// as the next set.
constexpr int maxCompare = 4;
}

// Keys that no longer resolve to a photo are skipped, so the result may be shorter than the key
// list and positions in the two need not match.
QList<qint64> Library::compareIndices() const {
    QList<qint64> ids;
    for (const QString& key : view_->compareKeys()) {
        if (const auto id = index(key))
            ids.append(*id);
    }
    return ids;
}

QStringList Library::makeCompareKeys() const {
    const QStringList& keys = folder_->photoKeys();
    const QList<qint64>& visible = browse_->visible();
    const QSet<QString>& selected = browse_->selectedKeys();
    QStringList out;
    // 1. A selection of two or more: the visible selected photos, in list order.
    if (selected.size() >= 2) {
        for (qint64 id : visible) {
            if (id >= 0 && id < keys.size() && selected.contains(keys[id]))
                out.append(keys[id]);
            if (out.size() == maxCompare)
                break;
        }
        // Returned even when hidden photos leave fewer than two keys. There is no fall back to the
        // burst; enteredCompare refuses such a set.
        return out;
    }
    const qint64 current = browse_->current();
    // 2. The current photo's burst, from one before it, moved back to hold four
    // when the burst's end would cut the set short. Hidden members count.
    if (const auto b = assistant_->currentBurst(); b && b->members.size() >= 2) {
        const int n = int(b->members.size());
        const int p = std::clamp(b->index, 0, n - 1);
        // In a burst of 6 at index 4, the smaller of 3 and 2 gives start 2, so members 2 to 5 are
        // shown. A burst of 3 gives n - maxCompare = -1, which is raised to 0, and all three are
        // shown.
        const int s = std::max(0, std::min(p - 1, n - maxCompare));
        return b->members.mid(s, std::min(s + maxCompare, n) - s);
    }
    // 3. The current photo and its next visible neighbour, or the previous one at the end.
    const qsizetype o = visible.indexOf(current);
    if (o < 0 || visible.size() < 2)
        return out;
    // The last of five photos, at 4, starts the pair at 3. At least two are visible here, so o - 1
    // cannot go below 0.
    const qsizetype first = o + 1 < visible.size() ? o : o - 1;
    for (qsizetype at = first; at <= first + 1; ++at) {
        const qint64 id = visible[at];
        if (id >= 0 && id < keys.size())
            out.append(keys[id]);
    }
    return out;
}

// Builds the set and reports whether there is one; with fewer than two keys it returns false
// before touching the view, the zoom or the selection.
bool Library::enteredCompare() {
    QStringList keys = makeCompareKeys();
    if (keys.size() < 2)
        return false;
    view_->setCompareKeys(keys);
    viewNotice_.add(ViewChange::compareKeys);
    setCompareZoom(CompareZoom{});
    // Has to follow makeCompareKeys, which reads the selection to choose the set.
    setSelectedKeys({});
    const auto key = currentKey();
    // The current photo may lie outside a set made from the selection; the first of the set then
    // becomes current, so that moving and removing have a place to start from.
    if (key && !keys.contains(*key)) {
        if (const auto id = index(keys.first()))
            select(*id);
    }
    return true;
}

void Library::startCompare() {
    setMode(view_->mode() == ViewMode::compare ? ViewMode::loupe : ViewMode::compare);
}

void Library::compareMove(int offset) {
    const QList<qint64> ids = compareIndices();
    if (ids.isEmpty())
        return;
    const qsizetype at = ids.indexOf(browse_->current());
    if (at < 0) {
        select(ids.first());
        return;
    }
    // Stops at either end without wrapping: in a set of four, moving by 1 from position 3 stays at
    // 3.
    select(ids[std::clamp<qsizetype>(at + offset, 0, ids.size() - 1)]);
}

void Library::compareNextSet() {
    const QStringList& old = view_->compareKeys();
    if (old.isEmpty())
        return;
    const auto lastId = index(old.last());
    if (!lastId)
        return;
    const QList<qint64>& visible = browse_->visible();
    qsizetype i = visible.indexOf(*lastId);
    if (i < 0)
        return;
    // Skip the rest of the last photo's burst, so the next set starts after it.
    if (const auto b = assistant_->burst(*lastId)) {
        // Follows only unbroken neighbours in the visible list. If the old set ends at position 7
        // and its burst runs on to 9, i stops at 9 and the next set is sought from 10.
        while (i + 1 < visible.size()) {
            const auto next = assistant_->burst(visible[i + 1]);
            if (!next || next->id != b->id)
                break;
            ++i;
        }
    }
    const qsizetype j = i + 1;
    if (j >= visible.size())
        return;
    const QStringList& keys = folder_->photoKeys();
    const auto keyOf = [&keys](qint64 id) { return id >= 0 && id < keys.size() ? keys[id] : QString(); };
    QStringList next;
    if (const auto b = assistant_->burst(visible[j]); b && b->members.size() >= 2) {
        // Taken from the start of the burst's own member list, so hidden members count here too.
        next = b->members.mid(0, maxCompare);
    } else if (j + 1 < visible.size()) {
        next = {keyOf(visible[j]), keyOf(visible[j + 1])};
    } else {
        // A single photo is left, so it is paired with the last one of the old set to keep two
        // cells filled.
        next = {old.last(), keyOf(visible[j])};
    }
    view_->setCompareKeys(next);
    viewNotice_.add(ViewChange::compareKeys);
    setCompareZoom(CompareZoom{});
    if (const auto id = index(next.first()))
        select(*id);
}

void Library::compareRemoveCurrent() {
    QStringList keys = view_->compareKeys();
    // A set of two is left alone, since removing one would leave nothing to compare.
    if (keys.size() < 3)
        return;
    const auto key = currentKey();
    if (!key)
        return;
    const qsizetype at = keys.indexOf(*key);
    if (at < 0)
        return;
    keys.removeAt(at);
    view_->setCompareKeys(keys);
    viewNotice_.add(ViewChange::compareKeys);
    // Selects the photo that moved into the freed place, or the new last one: dropping position 3
    // of four leaves three keys, and min(3, 2) selects position 2. The shared zoom is kept.
    if (const auto id = index(keys[std::min(at, keys.size() - 1)]))
        select(*id);
}

// Limits the scale to 4.0 and passes an unset scale through as it is. The notice goes out only
// when the view reports a change.
void Library::setCompareZoom(const CompareZoom& zoom) {
    CompareZoom stored = zoom;
    if (stored.scale)
        stored.scale = std::min(*stored.scale, 4.0);
    if (view_->setCompareZoom(stored))
        viewNotice_.add(ViewChange::compareZoom);
}

// Switches between no set scale and 1.0. Zooming in keeps the present centre, while going back
// resets it along with the scale.
void Library::toggleCompareZoom() {
    const CompareZoom& now = view_->compareZoom();
    if (now.scale)
        setCompareZoom(CompareZoom{});
    else
        setCompareZoom(CompareZoom{1.0, now.center});
}

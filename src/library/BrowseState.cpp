/*
 * Answers what the user sees and picks in a folder: where a step lands, what a click selects,
 * which photos pass the mark filter. Photos are ids that index the folder's key list, while the
 * selection holds keys. Several look-ups binary-search visible_ by id, so it must be in ascending
 * order. The step and click functions only return a result; nothing moves until setCurrent or
 * setSelectedKeys is called. The search documents are a mutable cache filled on demand by
 * searchDocuments.
 */
#include "library/BrowseState.h"
#include "platform/ParallelFor.h"

#include <algorithm>
#include <thread>

BrowseState::BrowseState() = default;
BrowseState::~BrowseState() = default;

// ---------------------------------------------------------------- visible list and current photo

int BrowseState::position() const {
    // A hidden current photo and an empty list both give 1, so the result alone does not prove the
    // photo is visible.
    const qsizetype at = visible_.indexOf(current_);
    return at < 0 ? 1 : int(at) + 1;
}

void BrowseState::setVisible(QList<qint64> visible, QList<qint64> mapVisible) {
    mapVisible_ = std::move(mapVisible);
    visible_ = std::move(visible);
}

void BrowseState::keepIdsBelow(qint64 count) {
    // Ids are list indexes, so one at or past count would read beyond the end of a shortened list.
    // current_ is left as it is.
    const auto gone = [count](qint64 id) { return id < 0 || id >= count; };
    visible_.removeIf(gone);
    mapVisible_.removeIf(gone);
}

std::optional<qint64> BrowseState::stepTarget(int places) const {
    if (visible_.isEmpty())
        return std::nullopt;
    const qsizetype p = visible_.indexOf(current_);
    qsizetype target;
    if (p >= 0) {
        target = p + places;
    } else {
        // The current photo is hidden: count from where it would stand.
        const qsizetype q = std::upper_bound(visible_.cbegin(), visible_.cend(), current_) - visible_.cbegin();
        // upper_bound gives the first visible id above the current one. With 2, 5, 9 visible and
        // current 6, q is 2: a step of +1 lands on index 2 (photo 9), a step of -1 on index 1
        // (photo 5).
        target = places > 0 ? q - 1 + places : q + places;
    }
    // Steps stop at the ends instead of wrapping. The empty check above keeps the upper bound from
    // falling below 0.
    target = std::clamp<qsizetype>(target, 0, visible_.size() - 1);
    return visible_[target];
}

std::optional<qint64> BrowseState::nextMatching(const std::function<bool(qint64)>& qualifies) const {
    const qsizetype n = visible_.size();
    // Works for a visible and a hidden current photo alike, since the search needs only the order
    // of the ids. Past the last id it starts over at the front.
    qsizetype start = std::upper_bound(visible_.cbegin(), visible_.cend(), current_) - visible_.cbegin();
    if (start >= n)
        start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 id = visible_[(start + i) % n];
        // A visible current photo comes up last in the round and is skipped here, so a list
        // holding only that photo gives none.
        if (id != current_ && qualifies(id))
            return id;
    }
    return std::nullopt;
}

std::optional<qint64> BrowseState::replacementForHidden() const {
    if (visible_.contains(current_) || visible_.isEmpty())
        return std::nullopt;
    const auto after = std::upper_bound(visible_.cbegin(), visible_.cend(), current_);
    return after != visible_.cend() ? *after : visible_.first();
}

// ---------------------------------------------------------------- selection

BrowseState::Click BrowseState::click(qint64 id, const QStringList& keys, bool shift, bool command,
                                      bool placing) const {
    // There is no range check here: id must be a valid index into keys.
    const QString key = keys[id];
    QSet<QString> working = selectedKeys_;
    // An empty selection stands for the current photo alone, so a command or shift click has to
    // extend from that photo.
    if (working.isEmpty() && current_ >= 0 && current_ < keys.size())
        working.insert(keys[current_]);

    if (placing && !shift) {
        // Placing picks the photos a click on the map will place.
        QSet<QString> picked = selectedKeys_;
        // Starts from selectedKeys_ rather than working, so the current photo is not picked
        // implicitly. A plain click on the only picked photo clears the picks.
        if (command) {
            if (!picked.remove(key))
                picked.insert(key);
        } else {
            picked = picked == QSet<QString>{key} ? QSet<QString>() : QSet<QString>{key};
        }
        return {std::move(picked), id};
    }
    if (command) {
        if (!working.contains(key)) {
            working.insert(key);
            return {std::move(working), id};
        }
        working.remove(key);
        if (working.size() > 1) {
            std::optional<qint64> next;
            // Removing the current photo moves to the first one still selected in list order;
            // removing another leaves the current photo where it is.
            if (id == current_) {
                const auto first =
                    std::find_if(keys.cbegin(), keys.cend(), [&](const QString& k) { return working.contains(k); });
                if (first != keys.cend())
                    next = first - keys.cbegin();
            }
            return {std::move(working), next};
        }
        // One photo left is no multi-selection: the set becomes empty and that photo becomes
        // current. With A and B selected, a command click on A returns an empty set and B's id.
        std::optional<qint64> next;
        if (!working.isEmpty()) {
            const qsizetype at = keys.indexOf(*working.cbegin());
            if (at >= 0)
                next = at;
        }
        return {{}, next};
    }
    if (shift) {
        const qsizetype a = visible_.indexOf(current_);
        const qsizetype b = visible_.indexOf(id);
        // A range needs both ends in the visible list; otherwise this acts as a plain click.
        if (a < 0 || b < 0)
            return {{}, id};
        // Walking visible_ leaves out hidden photos between the ends. The range is added to the
        // existing selection.
        for (qsizetype i = std::min(a, b); i <= std::max(a, b); ++i)
            working.insert(keys[visible_[i]]);
        if (working.size() > 1 || placing)
            return {std::move(working), id};
        return {{}, id};
    }
    return {{}, id};
}

// ---------------------------------------------------------------- filters

int BrowseState::activeFilterCount() const {
    // Each group counts once however many values it holds, so three flags plus a rating give 2.
    // The EXIF filter and search text are not counted.
    return int(!markFilter_.flags.isEmpty()) + int(markFilter_.rating || markFilter_.unrated) +
           int(!markFilter_.labels.isEmpty() || markFilter_.noLabel) + int(filter_ != FilterMode::all) +
           int(mediaFilter_ != MediaFilter::all);
}

bool BrowseState::markFilterActive() const {
    const MarkFilter& f = markFilter_;
    return !f.flags.isEmpty() || f.rating || f.unrated || !f.labels.isEmpty() || f.noLabel;
}

bool BrowseState::passesMarkFilter(const Mark& mark) const {
    const MarkFilter& f = markFilter_;
    // The groups are combined with "and", the values within one with "or"; an empty group lets
    // everything through.
    if (!f.flags.isEmpty() && !f.flags.contains(mark.flag))
        return false;
    if (!f.rating) {
        if (f.unrated && mark.stars != 0)
            return false;
    } else {
        bool stars = false;
        switch (f.ratingOp) {
            case RatingOp::atLeast:
                stars = mark.stars >= *f.rating;
                break;
            case RatingOp::exactly:
                stars = mark.stars == *f.rating;
                break;
            case RatingOp::atMost:
                stars = mark.stars <= *f.rating;
                break;
        }
        // unrated widens the rating test: "at least 3" with unrated passes 0, 3, 4 and 5 stars but
        // not 1 or 2.
        if (!stars && !(f.unrated && mark.stars == 0))
            return false;
    }
    if (f.labels.isEmpty() && !f.noLabel)
        return true;
    return mark.color ? f.labels.contains(*mark.color) : f.noLabel;
}

// ---------------------------------------------------------------- search documents

namespace {
// Below this many missing documents, starting threads costs more than it saves.
constexpr size_t docsPerThread = 1000;
constexpr unsigned maxDocThreads = 8;
}  // namespace

const QList<QByteArray>& BrowseState::searchDocuments(const QStringList& keys, const QList<qint64>& ids,
                                                      const std::function<QByteArray(qint64)>& build) const {
    // isSharedWith compares storage, not keys, so it is quick for any length. An equal list with
    // its own storage also lands here and is refilled from the table by key.
    if (!docKeys_.isSharedWith(keys) || docsById_.size() != keys.size()) {
        // Another photo list (a new order): the documents made for the old
        // one stay, by key, for the photos that are still there.
        for (qsizetype id = 0; id < docsById_.size(); ++id)
            if (docKnown_[size_t(id)])
                searchDocs_.insert(docKeys_[id], docsById_[id]);
        // These three are indexed by the same ids and must be replaced together.
        docKeys_ = keys;
        docsById_ = QList<QByteArray>(keys.size());
        docKnown_.assign(size_t(keys.size()), false);
    }
    std::vector<qint64> missing;
    for (qint64 id : ids) {
        if (id < 0 || id >= keys.size() || docKnown_[size_t(id)])
            continue;
        const auto doc = searchDocs_.isEmpty() ? searchDocs_.constEnd() : searchDocs_.constFind(keys[id]);
        if (doc != searchDocs_.constEnd()) {
            docsById_[id] = *doc;
            docKnown_[size_t(id)] = true;
        } else {
            missing.push_back(id);
        }
    }
    // Sized up front so that each task writes only its own slots and needs no lock.
    std::vector<QByteArray> made(missing.size());
    // One thread per full thousand missing documents, capped by cores and maxDocThreads: 3500
    // missing on 16 cores give 3 threads, while 1999 give 1 and stay on the calling thread.
    const unsigned threads = unsigned(std::min<size_t>(
        {missing.size() / docsPerThread, std::max(1u, std::thread::hardware_concurrency()), maxDocThreads}));
    const auto work = [&](size_t first, size_t stride) {
        for (size_t i = first; i < missing.size(); i += stride)
            made[i] = build(missing[i]);
    };
    if (threads <= 1)
        work(0, 1);
    else
        parallelTasks(int(threads), [&](size_t t) { work(t, threads); });
    // Stored after the tasks, on one thread: vector<bool> packs flags together, so parallel writes
    // to neighbouring ids would race.
    for (size_t i = 0; i < missing.size(); ++i) {
        docsById_[missing[i]] = std::move(made[i]);
        docKnown_[size_t(missing[i])] = true;
    }
    return docsById_;
}

void BrowseState::clearSearchDocs() {
    searchDocs_.clear();
    docKeys_.clear();
    docsById_.clear();
    docKnown_.clear();
}

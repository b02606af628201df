// Bursts and Assist as the browsing filters see them. The bursts are grouped
// off the main thread from the adjusted capture times and applied here in one
// step; stepping and collapsing follow them. The analysis passes that feed
// the scene split are driven from LibraryAnalysis.cpp.

#include "library/Library.h"

#include "assist/Assist.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"
#include "platform/ParallelFor.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

constexpr int regroupDelayMs = 500;
constexpr int itemWorkers = 4;

// One item per photo in list order: its adjusted capture date, its body and,
// while the split is on, its analysis' print. Clips and photos without a
// capture date have none. The lookups of a large folder are most of a
// regroup's time, so they are shared out among a few threads.
QList<Grouping::Item> groupingItems(const QList<Photo>& photos, const QStringList& keys,
                                    const QHash<QString, PhotoMeta>& meta, const QHash<QString, double>& offsets,
                                    const QHash<QString, PhotoAnalysis>& analysis, BurstSplit split) {
    const size_t n = size_t(std::min(photos.size(), keys.size()));
    std::vector<Grouping::Item> found(n);
    std::vector<char> made(n, 0);
    parallelFor(n, itemWorkers, [&](size_t id) {
        if (photos[qsizetype(id)].isVideo)
            return;
        const QString& key = keys[qsizetype(id)];
        const auto m = meta.constFind(key);
        if (m == meta.constEnd() || !m->captureDate)
            return;
        Grouping::Item& item = found[id];
        item.body = m->body();
        item.date = DetailsState::adjustedDate(*m->captureDate, item.body, offsets);
        item.key = key;
        if (split != BurstSplit::off)
            if (const auto a = analysis.constFind(key); a != analysis.constEnd())
                item.print = a->featurePrint;
        made[id] = 1;
    });
    QList<Grouping::Item> items;
    items.reserve(qsizetype(n));
    for (size_t id = 0; id < n; ++id)
        if (made[id])
            items.append(std::move(found[id]));
    return items;
}

}  // namespace

void Library::regroup() {
    details_->regroupWork().cancel();
    // Every regroup outdates the groupings still running, the one that turns
    // grouping off too: none of them may land after it.
    const quint64 generation = details_->beginRegroup();
    const QList<Photo> photos = folder_->photos();
    if (!details_->groupBursts() || photos.isEmpty()) {
        details_->setGroupedGeneration(generation);
        if (details_->bursts().isEmpty())
            return;
        setBursts({});
        updateAssist();
        if (details_->collapseBursts() || browse_->filter() == FilterMode::bestOfBurst)
            filterChanged();
        return;
    }

    // The snapshot is taken here, as copies that share their data, and the
    // items are made from it with the grouping itself: the main thread does
    // not walk the folder, and nothing that changes after this reaches the run.
    QPointer<Library> self(this);
    Background::run(WorkQueue::analysis,
                    [self, generation, photos, keys = folder_->photoKeys(), meta = details_->meta(),
                     offsets = details_->cameraOffsets(), analysis = details_->analysis(),
                     split = details_->burstSplit(), gap = details_->burstGap(), group = details_->grouper()] {
                        QHash<QString, BurstInfo> found =
                            group(groupingItems(photos, keys, meta, offsets, analysis, split), gap, split);
                        MainThread::post([self, generation, found = std::move(found)]() mutable {
                            if (self)
                                self->takeGrouping(generation, std::move(found));
                        });
                    });
}

void Library::takeGrouping(quint64 generation, QHash<QString, BurstInfo> bursts) {
    details_->countGroupingReturned();
    if (generation != details_->regroupGeneration())
        return;  // a newer regroup has begun; its result is the one to show
    details_->setGroupedGeneration(generation);
    applyBursts(std::move(bursts));
}

void Library::applyBursts(QHash<QString, BurstInfo> bursts) {
    // An equal table changes nothing observable: no notice, no notes, no refilter.
    if (Grouping::sameBursts(bursts, details_->bursts()))
        return;
    // The old table of a large folder takes milliseconds to free: it goes
    // in the background, as the scan's grouping does.
    QHash<QString, BurstInfo> old = details_->bursts();
    setBursts(std::move(bursts));
    Background::run(WorkQueue::release, [old = std::move(old)] {});
    updateAssist();
    if (details_->collapseBursts() || browse_->filter() == FilterMode::bestOfBurst)
        filterChanged();
}

void Library::scheduleRegroup() {
    QPointer<Library> self(this);
    details_->regroupWork().schedule(regroupDelayMs, [self] {
        if (self)
            self->regroup();
    });
}

void Library::burstsAfterAnalysis(bool passEnded) {
    if (details_->burstSplit() == BurstSplit::off)
        return;
    if (passEnded)
        regroup();
    else
        scheduleRegroup();
}

void Library::setGrouper(DetailsState::Grouper grouper) {
    details_->setGrouper(std::move(grouper));
}

void Library::updateAssist() {
    // Notes exist only for analysed photos.
    QHash<QString, AssistNote> notes =
        Assist::notes(folder_->photoKeys(), details_->analysis(), details_->bursts(), details_->assistSettings());
    if (notes == details_->assistNotes())
        return;
    setAssistNotes(std::move(notes));
    if (browse_->filter() == FilterMode::suggested || browse_->filter() == FilterMode::bestOfBurst ||
        details_->collapseBursts())
        filterChanged();
}

std::optional<AssistNote> Library::note(qint64 id) const {
    if (id < 0 || id >= folder_->photoKeys().size())
        return std::nullopt;
    return details_->note(folder_->photoKeys()[id]);
}

std::optional<BurstInfo> Library::burst(qint64 id) const {
    if (id < 0 || id >= folder_->photoKeys().size())
        return std::nullopt;
    return details_->burst(folder_->photoKeys()[id]);
}

QList<qint64> Library::collapse(const QList<qint64>& ids) const {
    // The member that stays for each burst: its first pick, else its first
    // best-of-burst photo, else its first member, among the ids given. Each
    // id's burst is looked up once: the visible list of a large folder
    // passes through here whenever it is rebuilt.
    const QHash<QString, BurstInfo>& bursts = details_->bursts();
    const QStringList& keys = folder_->photoKeys();
    std::vector<int> burstOf(size_t(ids.size()), -1);
    QHash<int, qint64> pick, best, firstOf;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const qint64 id = ids[i];
        if (id < 0 || id >= keys.size())
            continue;
        const auto b = bursts.constFind(keys[id]);
        if (b == bursts.constEnd())
            continue;
        const int burst = b->id;
        burstOf[size_t(i)] = burst;
        if (!firstOf.contains(burst))
            firstOf.insert(burst, id);
        if (!pick.contains(burst) && mark(id).flag == Flag::pick)
            pick.insert(burst, id);
        if (!best.contains(burst)) {
            const auto n = details_->assistNotes().constFind(keys[id]);
            if (n != details_->assistNotes().constEnd() && n->bestInBurst)
                best.insert(burst, id);
        }
    }
    QList<qint64> kept;
    kept.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const int burst = burstOf[size_t(i)];
        if (burst < 0 || pick.value(burst, best.value(burst, firstOf.value(burst))) == ids[i])
            kept.append(ids[i]);
    }
    return kept;
}

std::optional<BurstInfo> Library::currentBurst() const {
    if (browse_->current() < 0 || browse_->current() >= folder_->photos().size())
        return std::nullopt;
    return burst(browse_->current());
}

void Library::stepBurst(int d) {
    const QList<qint64>& visible = browse_->visible();
    const qsizetype at = visible.indexOf(browse_->current());
    if (visible.isEmpty() || at < 0) {
        step(d);
        return;
    }
    const auto burstOf = [this](qint64 id) -> std::optional<int> {
        if (const auto b = burst(id))
            return b->id;
        return std::nullopt;
    };
    // Runs are taken in the visible list: two neighbours share one only when
    // both are in the same burst.
    const auto inRun = [&](qsizetype i, const std::optional<int>& run) { return run && burstOf(visible[i]) == run; };
    const std::optional<int> own = burstOf(visible[at]);
    qsizetype i = at;
    if (d > 0) {
        qsizetype g = i + 1;
        while (g < visible.size() && inRun(g, own))
            ++g;
        if (g >= visible.size())
            return;
        setSelectedKeys({});
        select(visible[g]);
        return;
    }
    if (i == 0)
        return;
    while (i > 0 && inRun(i - 1, own))
        --i;
    if (i == 0)
        return;
    qsizetype c = i - 1;
    const std::optional<int> before = burstOf(visible[c]);
    while (c > 0 && inRun(c - 1, before))
        --c;
    setSelectedKeys({});
    select(visible[c]);
}

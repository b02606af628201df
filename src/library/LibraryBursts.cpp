// Bursts and Assist as the browsing filters see them. The bursts are grouped
// off the main thread from the adjusted capture times and applied here in one
// step; stepping and collapsing follow them. The analyser lives in the
// analysis subsystem; until it is connected no photo has an analysis or a
// note, and the scene split has no prints to compare.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"

#include <QPointer>

namespace {
constexpr int regroupDelayMs = 500;
}  // namespace

void Library::analyzeAll() {
    if (details_->analyzeToken() || folder_->photos().isEmpty())
        return;
    // analysis: the saved analysis is loaded and the remaining stills analysed here.
}

void Library::analyzeCurrent() {
    if (!view_->showFaces())
        return;
    // analysis: the photo on screen is analysed first here.
}

void Library::regroup() {
    details_->regroupWork().cancel();
    // Every regroup outdates the groupings still running, the one that turns
    // grouping off too: none of them may land after it.
    const quint64 generation = details_->beginRegroup();
    const QList<Photo>& photos = folder_->photos();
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

    // The items are a snapshot taken here; the grouping sees nothing that
    // changes after this.
    const QHash<QString, QDateTime> dates = details_->adjustedDates();
    const QHash<QString, PhotoMeta>& meta = details_->meta();
    const QHash<QString, PhotoAnalysis>& analysis = details_->analysis();
    const BurstSplit split = details_->burstSplit();
    const double gap = details_->burstGap();
    const QStringList& keys = folder_->photoKeys();
    QList<Grouping::Item> items;
    items.reserve(photos.size());
    for (qsizetype id = 0; id < photos.size(); ++id) {
        if (photos[id].isVideo)
            continue;
        const QString& key = keys[id];
        const auto date = dates.constFind(key);
        if (date == dates.constEnd())
            continue;
        Grouping::Item item;
        item.key = key;
        item.date = *date;
        if (const auto m = meta.constFind(key); m != meta.constEnd())
            item.body = m->body();
        if (split != BurstSplit::off)
            if (const auto a = analysis.constFind(key); a != analysis.constEnd())
                item.print = a->featurePrint;
        items.append(std::move(item));
    }

    QPointer<Library> self(this);
    Background::start([self, generation, gap, split, items = std::move(items), group = details_->grouper()] {
        QHash<QString, BurstInfo> found = group(items, gap, split);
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
    if (bursts == details_->bursts())
        return;
    setBursts(std::move(bursts));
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
    QHash<QString, AssistNote> notes;
    if (!details_->analysis().isEmpty())
        notes = details_->assistNotes();  // assist: Assist.notes(photos, analysis, bursts, settings)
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
    // best-of-burst photo, else its first member.
    QHash<int, qint64> pick, best, firstOf;
    for (qint64 id : ids) {
        const auto b = burst(id);
        if (!b)
            continue;
        if (!firstOf.contains(b->id))
            firstOf.insert(b->id, id);
        if (!pick.contains(b->id) && mark(id).flag == Flag::pick)
            pick.insert(b->id, id);
        if (!best.contains(b->id)) {
            const auto n = note(id);
            if (n && n->bestInBurst)
                best.insert(b->id, id);
        }
    }
    QList<qint64> kept;
    for (qint64 id : ids) {
        const auto b = burst(id);
        if (!b) {
            kept.append(id);
            continue;
        }
        const qint64 stays = pick.value(b->id, best.value(b->id, firstOf.value(b->id)));
        if (stays == id)
            kept.append(id);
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

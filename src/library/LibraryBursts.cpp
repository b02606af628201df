// Bursts and Assist as the browsing filters see them. The analyser and the
// burst grouping themselves live in the analysis subsystem; until they are
// connected no photo has an analysis, so no photo has a burst or a note.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"

namespace {
constexpr int regroupDelayMs = 500;
}  // namespace

void Library::analyzeAll() {
    if (analyzeToken_ || folder_->photos().isEmpty())
        return;
    // analysis: the saved analysis is loaded and the remaining stills analysed here.
}

void Library::analyzeCurrent() {
    if (!showFaces_)
        return;
    // analysis: the photo on screen is analysed first here.
}

void Library::regroup() {
    regroupWork_.cancel();
    if (!groupBursts_) {
        if (!bursts_.isEmpty())
            setBursts({});
        updateAssist();
        if (collapseBursts_ || browse_->filter() == FilterMode::bestOfBurst)
            filterChanged();
        return;
    }
    // grouping: bursts are grouped from the adjusted capture times here.
}

void Library::scheduleRegroup() {
    regroupWork_.schedule(regroupDelayMs, [this] { regroup(); });
}

void Library::updateAssist() {
    // Notes exist only for analysed photos.
    QHash<QString, AssistNote> notes;
    if (!analysis_.isEmpty())
        notes = assistNotes_;  // assist: Assist.notes(photos, analysis, bursts, settings)
    if (notes == assistNotes_)
        return;
    setAssistNotes(std::move(notes));
    if (browse_->filter() == FilterMode::suggested || browse_->filter() == FilterMode::bestOfBurst || collapseBursts_)
        filterChanged();
}

std::optional<AssistNote> Library::note(qint64 id) const {
    if (id < 0 || id >= folder_->photoKeys().size())
        return std::nullopt;
    const auto it = assistNotes_.constFind(folder_->photoKeys()[id]);
    return it == assistNotes_.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<BurstInfo> Library::burst(qint64 id) const {
    if (id < 0 || id >= folder_->photoKeys().size())
        return std::nullopt;
    const auto it = bursts_.constFind(folder_->photoKeys()[id]);
    return it == bursts_.constEnd() ? std::nullopt : std::optional(*it);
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

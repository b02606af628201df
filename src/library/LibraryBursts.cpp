// Bursts and Assist as the browsing filters see them. The analyser and the
// burst grouping themselves live in the analysis subsystem; until they are
// connected no photo has an analysis, so no photo has a burst or a note.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"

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
    if (!details_->groupBursts()) {
        if (!details_->bursts().isEmpty())
            setBursts({});
        updateAssist();
        if (details_->collapseBursts() || browse_->filter() == FilterMode::bestOfBurst)
            filterChanged();
        return;
    }
    // grouping: bursts are grouped from the adjusted capture times here.
}

void Library::scheduleRegroup() {
    details_->regroupWork().schedule(regroupDelayMs, [this] { regroup(); });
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

// Acting on Assist's notes: the suggested rejects, accepting one suggestion,
// filling the picks up to the delivery target, and Auto Cull's plan and its
// one-step apply. Everything here runs on the main thread.

#include "library/Library.h"

#include "assist/AutoCull.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "library/Saving.h"
#include "library/SessionState.h"

#include <algorithm>
#include <vector>

// Walks the photos in list order and keeps those whose note suggests a reject while their mark
// carries no flag, so a photo already picked or rejected is left out. A photo without a note is
// skipped.
QList<qint64> Library::suggestedRejects() const {
    QList<qint64> ids;
    const qsizetype count = folder_->photos().size();
    for (qint64 id = 0; id < count; ++id) {
        const std::optional<AssistNote> n = note(id);
        if (n && n->suggestReject && marks_->mark(id).flag == Flag::none)
            ids.append(id);
    }
    return ids;
}

// Rejects the whole suggested list through one applyMarks call and returns how many marks changed;
// the session hears of it only when that is above zero.
int Library::applySuggestions() {
    const int changed = marks_->applyMarks(suggestedRejects(), [](Mark& m) { m.flag = Flag::reject; });
    if (changed > 0)
        sessionMarked(false, changed);
    return changed;
}

// Unlike the bulk version, this overrides a pick: only a photo that is already rejected counts as
// done. With nothing to accept, including when there is no current photo, it moves on one photo
// instead.
void Library::acceptSuggestion() {
    const std::optional<AssistNote> n = note(browse_->current());
    if (n && n->suggestReject && marks_->mark(browse_->current()).flag != Flag::reject)
        marks_->update(true, [](Mark& m) { m.flag = Flag::reject; });
    else
        step(1);
}

// An analysis is asked for because the filling ranks by note score; with no notes at all each
// candidate would score 0 and the picks would simply follow list order.
bool Library::canFillToTarget() const {
    return details_->target().has_value() && !details_->analysis().isEmpty();
}

int Library::fillToTarget() {
    if (!details_->target())
        return 0;
    // Existing picks count towards the target: 50 wanted with 47 picked leaves 3 places, and 50 or
    // more picked leaves nothing to do.
    const qint64 places = qint64(*details_->target()) - pickCount();
    if (places < 1)
        return 0;
    const QList<Photo>& photos = folder_->photos();
    const QStringList& keys = folder_->photoKeys();
    const QHash<QString, BurstInfo>& bursts = details_->bursts();
    const auto burstOf = [&](qint64 id) -> std::optional<int> {
        const auto b = bursts.constFind(keys[id]);
        return b == bursts.constEnd() ? std::nullopt : std::optional<int>(b->id);
    };

    // Bursts that already hold a pick, so that their other members wait behind bursts without one.
    // The id range is tested before burstOf, which indexes the key list directly.
    QSet<int> picked;
    for (auto it = markBook_->marks().cbegin(); it != markBook_->marks().cend(); ++it)
        if (it->flag == Flag::pick && it.key() >= 0 && it.key() < photos.size())
            if (const auto b = burstOf(it.key()))
                picked.insert(*b);

    std::vector<std::pair<qint64, double>> candidates;
    for (qint64 id = 0; id < photos.size(); ++id) {
        if (photos[id].isVideo || marks_->mark(id).flag != Flag::none)
            continue;
        const std::optional<AssistNote> n = note(id);
        if (n && n->suggestReject)
            continue;
        // A photo without a note stays a candidate at 0, behind any positive score, so it can
        // still fill a place when better ones run out.
        candidates.emplace_back(id, n ? n->score : 0.0);
    }
    // Stable, so photos with equal scores keep the list order in which they were collected.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    // One photo per burst first; the bursts that already gave one (or held
    // a pick) fill what is left afterwards, again by score.
    QList<qint64> first;
    QList<qint64> second;
    QSet<int> used;
    // Candidates come best first, so the first one met from a burst is its best. With A1 at 0.9,
    // A2 at 0.8 and B1 at 0.7 and no earlier picks, first becomes A1, B1 and second A2; two places
    // then go to A1 and B1.
    for (const auto& [id, score] : candidates) {
        const std::optional<int> b = burstOf(id);
        if (!b) {
            first.append(id);
        } else if (picked.contains(*b) || used.contains(*b)) {
            second.append(id);
        } else {
            first.append(id);
            used.insert(*b);
        }
    }
    QList<qint64> chosen = first + second;
    if (chosen.size() > places)
        chosen.resize(places);
    const int changed = marks_->applyMarks(chosen, [](Mark& m) { m.flag = Flag::pick; });
    if (changed > 0)
        sessionMarked(false, changed);
    return changed;
}

// Only works out a plan and changes no mark; applyFlags does that. The planner reaches the library
// through the facts callback, which looks up one id at a time.
AutoCullPlan Library::autoCullPlan(const AutoCullOptions& options, const QList<qint64>& ids) const {
    const QList<Photo>& photos = folder_->photos();
    const QStringList& keys = folder_->photoKeys();
    const QHash<qint64, Mark>& marks = markBook_->marks();
    const auto facts = [&](qint64 id) {
        AutoCull::Facts f;
        // An id outside the lists returns before known is set, which also keeps the lookups below
        // in range.
        if (id < 0 || id >= photos.size() || id >= keys.size())
            return f;
        f.known = true;
        const auto m = marks.constFind(id);
        f.flagged = m != marks.constEnd() && m->flag != Flag::none;
        f.picked = m != marks.constEnd() && m->flag == Flag::pick;
        f.analysed = details_->analysis().contains(keys[id]);
        f.note = details_->note(keys[id]);
        if (const auto b = details_->burst(keys[id]))
            f.burst = b->id;
        return f;
    };
    return AutoCull::plan(options, ids, facts, pickCount());
}

int Library::applyFlags(const AutoCullPlan& plan) {
    const int changed = marks_->setFlags(plan.flags);
    if (changed > 0)
        sessionMarked(false, changed);
    return changed;
}

// The pick and reject counts come from the plan, while changed is what setFlags reports as really
// altered.
AutoCullApplied Library::applyAutoCull(const AutoCullPlan& plan) {
    AutoCullApplied applied{.picks = plan.picks(), .rejects = plan.rejects()};
    applied.changed = applyFlags(plan);
    // Recorded only after a real change. Otherwise the top step would belong to some earlier edit,
    // and undoAutoCull would take that back instead.
    if (applied.changed > 0)
        applied.undoStep = marks_->topUndoSerial();
    return applied;
}

bool Library::canUndoAutoCull(const AutoCullApplied& applied) const {
    // The recorded step must still be on top of the undo stack: once another edit lies above it,
    // undoing would revert that edit and not the cull.
    return applied.undoStep && applied.undoStep == marks_->topUndoSerial() && !saving_->editsBlocked();
}

bool Library::undoAutoCull(const AutoCullApplied& applied) {
    if (!canUndoAutoCull(applied))
        return false;
    marks_->undo();
    return true;
}

// With useTarget the delivery target is read afresh from the details, since setAutoCullOptions
// leaves it out of what it saves.
AutoCullOptions Library::autoCullOptions(bool useTarget) const {
    AutoCullOptions options = AutoCullOptions::load(settings_);
    if (useTarget)
        options.target = details_->target();
    return options;
}

void Library::setAutoCullOptions(const AutoCullOptions& options) {
    AutoCullOptions stored = options;
    // Cleared before the comparison as well as the save, so options that differ only in their
    // target cause neither a write nor a notice.
    stored.target.reset();
    if (stored == AutoCullOptions::load(settings_))
        return;
    stored.save(settings_);
    settingNotice_.add(SettingChange::autoCullOptions);
}

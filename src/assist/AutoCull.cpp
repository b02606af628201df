/*
 * Turns per-photo facts into a map of pick and reject flags, and reads and writes the options that
 * steer it. The plan runs in three stages: a pass over the ids settles single photos and gathers
 * burst members, a second pass settles each burst, and a final cut trims the picks to the target.
 * Rejects and pick candidates collect in separate lists until the end, so the cut can drop a pick
 * without turning it into a reject.
 */
#include "assist/AutoCull.h"

#include "platform/Settings.h"

#include <algorithm>
#include <vector>

AutoCullOptions AutoCullOptions::load(const Settings& settings) {
    // A key with no stored value falls back to the default given here, and the target stays none
    // for the caller to fill in.
    AutoCullOptions o;
    o.pickBestOfBurst = settings.boolValue(QStringLiteral("autoBestOfBurst")).value_or(true);
    o.rejectRestOfBurst = settings.boolValue(QStringLiteral("autoRejectRest")).value_or(true);
    o.rejectSuggested = settings.boolValue(QStringLiteral("autoRejectSuggested")).value_or(true);
    o.pickSingles = settings.boolValue(QStringLiteral("autoPickSingles")).value_or(true);
    o.singleThreshold = settings.doubleValue(QStringLiteral("autoSingleThreshold")).value_or(0.7);
    return o;
}

void AutoCullOptions::save(Settings& settings) const {
    settings.set(QStringLiteral("autoBestOfBurst"), pickBestOfBurst);
    settings.set(QStringLiteral("autoRejectRest"), rejectRestOfBurst);
    settings.set(QStringLiteral("autoRejectSuggested"), rejectSuggested);
    settings.set(QStringLiteral("autoPickSingles"), pickSingles);
    settings.set(QStringLiteral("autoSingleThreshold"), singleThreshold);
}

int AutoCullPlan::picks() const {
    return int(std::count_if(flags.begin(), flags.end(), [](const auto& e) { return e.second == Flag::pick; }));
}

int AutoCullPlan::rejects() const {
    return int(std::count_if(flags.begin(), flags.end(), [](const auto& e) { return e.second == Flag::reject; }));
}

namespace AutoCull {

namespace {

struct Member {
    qint64 id;
    Facts facts;
};

// A photo without a note scores 0, so it ranks last among candidates and stays below a positive
// single threshold.
double scoreOf(const Facts& f) {
    return f.note ? f.note->score : 0.0;
}

bool suggested(const Facts& f) {
    return f.note && f.note->suggestReject;
}

}  // namespace

AutoCullPlan plan(const AutoCullOptions& options, const QList<qint64>& ids, const std::function<Facts(qint64)>& facts,
                  int pickCount) {
    std::vector<qint64> rejects;
    std::vector<std::pair<qint64, double>> candidates;  // id, score; singles first, then burst bests
    // Bursts in the order their first member is met, so that the candidates
    // (and so a cut at the target among equal scores) never depend on how a
    // table happens to be laid out.
    std::vector<std::vector<Member>> lists;
    QHash<int, size_t> listOf;

    for (const qint64 id : ids) {
        const Facts f = facts(id);
        if (!f.known)
            continue;
        if (f.burst) {
            auto at = listOf.constFind(*f.burst);
            if (at == listOf.constEnd()) {
                // The size is read before the new list is appended, so it is the index that list
                // is about to get.
                at = listOf.insert(*f.burst, lists.size());
                lists.emplace_back();
            }
            // Flagged and unanalysed members are kept too, because an existing pick among them
            // decides how the rest of the burst is treated.
            lists[*at].push_back({id, f});
            continue;
        }
        if (f.flagged || !f.analysed)
            continue;
        if (options.rejectSuggested && suggested(f))
            rejects.push_back(id);
        else if (options.pickSingles && scoreOf(f) >= options.singleThreshold)
            candidates.emplace_back(id, scoreOf(f));
    }

    for (const std::vector<Member>& list : lists) {
        // These pointers stay valid because the member lists no longer grow once the first loop
        // has ended.
        std::vector<const Member*> open;
        bool anyPicked = false;
        for (const Member& m : list) {
            anyPicked = anyPicked || m.facts.picked;
            if (!m.facts.flagged && m.facts.analysed)
                open.push_back(&m);
        }
        if (open.empty())
            continue;
        const Member* best = nullptr;
        bool rejectAll = false;
        // An existing pick stands as the burst's choice, so no second one is made and the open
        // members can at most be rejected.
        if (anyPicked) {
            rejectAll = options.rejectRestOfBurst;
        } else if (options.pickBestOfBurst) {
            for (const Member* m : open)
                if (m->facts.note && m->facts.note->bestInBurst) {
                    best = m;
                    break;
                }
            // No open member carries the best mark, for instance because the marked one is already
            // flagged. The highest score wins, and the strict comparison keeps the earliest member
            // on a tie.
            if (!best)
                for (const Member* m : open)
                    if (!best || scoreOf(m->facts) > scoreOf(best->facts))
                        best = m;
            // A best photo that is itself suggested for rejection is dropped, which also keeps its
            // burst from being rejected wholesale; only suggested members are then rejected below.
            if (options.rejectSuggested && suggested(best->facts))
                best = nullptr;
            if (best)
                candidates.emplace_back(best->id, scoreOf(best->facts));
            rejectAll = options.rejectRestOfBurst && best;
        }
        for (const Member* m : open) {
            if (m == best)
                continue;
            if (rejectAll || (options.rejectSuggested && suggested(m->facts)))
                rejects.push_back(m->id);
        }
    }

    if (options.target) {
        // With a target of 20 and 18 picks in the folder, 2 candidates survive; with 25 picks the
        // difference of -5 becomes 0 and none do.
        const qint64 remaining = std::max<qint64>(0, qint64(*options.target) - pickCount);
        // A stable sort keeps equal scores in collection order, so a single photo goes before a
        // burst's best at the cut.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (qint64(candidates.size()) > remaining)
            candidates.resize(size_t(remaining));
    }

    AutoCullPlan result;
    for (const qint64 id : rejects)
        result.flags[id] = Flag::reject;
    for (const auto& [id, score] : candidates)
        result.flags[id] = Flag::pick;
    return result;
}

}  // namespace AutoCull

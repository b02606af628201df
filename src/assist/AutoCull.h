#pragma once
// Auto Cull's first pass of flags over the photos nobody has flagged yet:
// the best of each burst and strong single photos picked, the rest of a burst
// and what Assist suggests rejected, the picks cut at the delivery target.
// The plan is computed from plain facts per photo, so the same facts give
// the same plan on every call, in any run.

#include "assist/Grouping.h"
#include "model/Model.h"

#include <QList>

#include <functional>
#include <map>
#include <optional>

class Settings;

struct AutoCullOptions {
    bool pickBestOfBurst = true;
    bool rejectRestOfBurst = true;
    bool rejectSuggested = true;
    bool pickSingles = true;
    std::optional<int> target;  // picks wanted in the whole folder; none: not cut
    double singleThreshold = 0.7;

    bool operator==(const AutoCullOptions&) const = default;

    // The sheet's stored choices ("autoBestOfBurst", "autoRejectRest",
    // "autoRejectSuggested", "autoPickSingles", "autoSingleThreshold"); the
    // target is the folder's, never stored here.
    static AutoCullOptions load(const Settings& settings);
    void save(Settings& settings) const;
};

// Photo id -> the flag it is to get (pick or reject only); a photo not in it
// stays as it is. Ordered by id, so walking it is the same on every run.
struct AutoCullPlan {
    std::map<qint64, Flag> flags;

    int picks() const;
    int rejects() const;
    int size() const { return int(flags.size()); }
    bool isEmpty() const { return flags.empty(); }
    bool operator==(const AutoCullPlan&) const = default;
};

namespace AutoCull {

// What the plan knows of one photo.
struct Facts {
    bool known = false;  // the id names a photo of the list
    bool flagged = false;
    bool picked = false;
    bool analysed = false;
    std::optional<AssistNote> note;
    std::optional<int> burst;  // burst id; none for a single photo
};

// The plan over `ids` (in list order). `pickCount` is the picks of the whole
// folder, which the target cut counts against. Bursts are visited in the
// order of their first member in `ids`.
AutoCullPlan plan(const AutoCullOptions& options, const QList<qint64>& ids, const std::function<Facts(qint64)>& facts,
                  int pickCount);

}  // namespace AutoCull

// What applying a plan did, and how to tell whether its undo step is still
// the newest one.
struct AutoCullApplied {
    int picks = 0;    // the plan's pick entries
    int rejects = 0;  // the plan's reject entries
    int changed = 0;  // photos whose flag changed
    // The serial of the undo step it recorded; none when nothing changed
    // and so no step exists.
    std::optional<quint64> undoStep;

    bool operator==(const AutoCullApplied&) const = default;
};

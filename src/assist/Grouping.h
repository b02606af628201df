#pragma once
// Burst membership and the Assist verdict of one photo, kept by the Library in
// tables keyed by photo key, and the user's Assist thresholds; and the burst
// grouping that finds the bursts.

#include "assist/FeaturePrint.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <optional>

// How finely bursts are split where their content changes.
enum class BurstSplit { off = 0, low = 1, medium = 2, high = 3 };

std::optional<BurstSplit> burstSplitFromInt(int value);

// How many times the typical frame-to-frame distance of a folder a change
// must be to start a new burst: none when the split is off. A higher setting
// has a smaller factor and so splits more often.
std::optional<float> burstSplitFactor(BurstSplit split);

// A burst's photo keys in capture order, one list for all its photos: every
// copy shares it, and nothing can change it. A list per photo made a burst of
// n frames cost n * n keys (a 10,000-frame timelapse took gigabytes), and a
// shared QStringList copies itself on the first non-const access.
class BurstMembers {
public:
    BurstMembers() = default;
    BurstMembers(QStringList keys) : keys_(std::make_shared<const QStringList>(std::move(keys))) {}
    BurstMembers(std::initializer_list<QString> keys) : BurstMembers(QStringList(keys)) {}

    const QStringList& keys() const;
    qsizetype size() const { return keys().size(); }
    const QString& at(qsizetype i) const { return keys().at(i); }
    QStringList mid(qsizetype from, qsizetype length = -1) const { return keys().mid(from, length); }
    QStringList::const_iterator begin() const { return keys().cbegin(); }
    QStringList::const_iterator end() const { return keys().cend(); }
    // Which list this is: equal for copies of one burst's members.
    const void* identity() const { return keys_.get(); }

    // By the keys, not by where they are kept.
    bool operator==(const BurstMembers& other) const { return keys_ == other.keys_ || keys() == other.keys(); }

private:
    std::shared_ptr<const QStringList> keys_;
};

// Only photos of bursts of two or more photos have one.
struct BurstInfo {
    int id = 0;            // burst number, in the order of the bursts' first capture
    int index = 0;         // position in the burst
    int count = 0;         // members
    BurstMembers members;  // their photo keys

    bool operator==(const BurstInfo&) const = default;
};

struct AssistNote {
    bool suggestReject = false;
    bool bestInBurst = false;
    QStringList reasons;
    double score = 0;
    bool eyesClosed = false;
    bool badExposure = false;

    bool operator==(const AssistNote&) const = default;
};

struct AssistSettings {
    double blur = 0.4;
    bool eyes = true;
    bool exposure = true;
    bool onlyBest = false;

    bool operator==(const AssistSettings&) const = default;
};

// Finds the photos that one camera took in quick succession and numbers them
// as bursts. Pure: it keeps no state and may run on any thread, so the Library
// can regroup a large folder off the main thread.
namespace Grouping {

struct Item {
    QString key;     // photo key
    QDateTime date;  // capture date with the camera's clock offset applied
    // Camera body: equal texts are one camera. Empty for a photo without
    // camera metadata (a known camera without a name reads "Unknown camera").
    QString body;
    // Left out while the scene split is off, or when the photo has no print.
    std::optional<FeaturePrint> print;
};

// Photo key -> burst, for the photos of bursts of two or more; a photo in no
// burst has no entry. A burst is one body's run of photos sorted by date and
// key whose neighbours lie at most `gap` seconds apart, cut where the split
// finds a change of scene. Bursts are numbered from 0 by their first capture,
// two that start together by body, and the same input in any order gives the
// same result. Items without a valid date take no part; of two items with one
// key the one numbered later wins.
QHash<QString, BurstInfo> bursts(const QList<Item>& items, double gap, BurstSplit split);

// Whether two tables hold the same bursts. Each burst's member list is
// compared once, however many photos share it, so comparing the tables of
// one long burst takes time in proportion to its length, not its square.
bool sameBursts(const QHash<QString, BurstInfo>& a, const QHash<QString, BurstInfo>& b);

}  // namespace Grouping

#pragma once
// Assist's verdict on every analysed photo of a folder: a score for ranking,
// readable reasons to reject it, closed eyes and bad exposure, and the best
// photo of each burst. Pure and stateless: the Library recomputes the notes
// whenever the analyses, the bursts or the settings change, on any thread.

#include "assist/Analysis.h"
#include "assist/Grouping.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct Photo;

namespace Assist {

// Below this share the eye is taken for closed (an openness that is not
// known counts as open).
inline constexpr double closedEyes = 0.13;

// Photo key -> note, for every key of `keys` (the photo list's keys in its
// order) that has an analysis, and for no other.
QHash<QString, AssistNote> notes(const QStringList& keys, const QHash<QString, PhotoAnalysis>& analysis,
                                 const QHash<QString, BurstInfo>& bursts, const AssistSettings& settings);
// The same over the photos themselves, in their order.
QHash<QString, AssistNote> notes(const QList<Photo>& photos, const QHash<QString, PhotoAnalysis>& analysis,
                                 const QHash<QString, BurstInfo>& bursts, const AssistSettings& settings);

// Why a photo's exposure looks wrong, or none. `burst` holds the mean
// brightness of every measured frame of the photo's burst (its own
// included), or is absent for a photo in no burst. With more than two frames
// the photo is judged against the burst's median alone.
std::optional<QString> exposureReason(const std::optional<Exposure>& exposure,
                                      const std::optional<QList<double>>& burst);

// The difference in stops between two mean brightnesses of gamma-encoded
// pictures (positive: `mean` is brighter than `reference`).
double stops(double mean, double reference);

// The rules exposureReason applies to a photo outside a burst.
bool tooDark(const Exposure& exposure);
bool tooBright(const Exposure& exposure);

}  // namespace Assist

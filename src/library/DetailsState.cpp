/*
 * Answers questions over tables keyed by photo key: capture dates corrected by camera clock
 * offsets, the cameras in a photo list, bursts, and which photos still need reading or analysing.
 * Corrected dates come from one static function, so single lookups and bulk ones agree. A metadata
 * read or an analysis is represented by a shared token: begin stores it, end drops it, and cancel
 * flags it before dropping it.
 */
#include "library/DetailsState.h"

#include "model/Model.h"
#include "model/PhotoScanner.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>

DetailsState::DetailsState() = default;

// Whoever shares a token still holds it after this object is gone, so the cancel flag has to be
// set before the tokens are dropped.
DetailsState::~DetailsState() {
    cancelMetaRead();
    cancelAnalysis();
}

// Photos without a capture date get no entry, so a caller has to supply its own fallback, as
// captureDate() does with the photo's file date.
QHash<QString, QDateTime> DetailsState::adjustedDates() const {
    QHash<QString, QDateTime> dates;
    for (auto it = meta_.cbegin(); it != meta_.cend(); ++it) {
        if (!it->captureDate)
            continue;
        dates.insert(it.key(), adjustedDate(*it->captureDate, it->body(), cameraOffsets_));
    }
    return dates;
}

QDateTime DetailsState::captureDate(const Photo& photo) const {
    const auto it = meta_.constFind(photo.key());
    if (it == meta_.constEnd() || !it->captureDate)
        return photo.date;
    return adjustedDate(*it->captureDate, it->body(), cameraOffsets_);
}

QList<CameraBody> DetailsState::cameraBodies(const QList<Photo>& photos) const {
    // QMap orders QString keys by UTF-16 code units, which keeps a name
    // ahead of the same name with a serial and upper case ahead of lower.
    QMap<QString, CameraBody> bodies;
    for (const Photo& photo : photos) {
        const auto it = meta_.constFind(photo.key());
        if (it == meta_.constEnd())
            continue;
        const QString id = it->body();
        // The first photo of a body creates its entry. A photo without a capture date still
        // counts, but leaves first and last alone. The times stay unadjusted, because the span is
        // meant on the camera's own clock.
        CameraBody& body = bodies[id];
        body.id = id;
        ++body.count;
        if (const auto& when = it->captureDate) {
            if (!body.first || *when < *body.first)
                body.first = *when;
            if (!body.last || *when > *body.last)
                body.last = *when;
        }
    }
    return bodies.values();
}

// The finite test rejects NaN and infinities; the limit itself, 316,224,000 seconds either way, is
// still accepted.
bool DetailsState::usableCameraOffset(double seconds) {
    return std::isfinite(seconds) && std::abs(seconds) <= maxCameraOffset;
}

QHash<QString, double> DetailsState::withCameraOffset(double seconds, const QString& body) const {
    QHash<QString, double> offsets = cameraOffsets_;
    if (!usableCameraOffset(seconds))
        return offsets;
    // An offset of 0.4 removes the body's entry, while 0.5 or -0.5 is stored.
    if (std::abs(seconds) < 0.5)
        offsets.remove(body);
    else
        offsets.insert(body, seconds);
    return offsets;
}

QHash<QString, double> DetailsState::cameraOffsetsFrom(const std::optional<QJsonValue>& stored) {
    QHash<QString, double> offsets;
    if (!stored || !stored->isObject())
        return offsets;
    const QJsonObject table = stored->toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        // One bad entry discards the whole table, including those already collected, so a folder
        // never gets half its offsets.
        if (!it.value().isDouble() || !usableCameraOffset(it.value().toDouble()))
            return {};
        offsets.insert(it.key(), it.value().toDouble());
    }
    return offsets;
}

QJsonObject DetailsState::cameraOffsetsJson() const {
    QJsonObject table;
    for (auto it = cameraOffsets_.cbegin(); it != cameraOffsets_.cend(); ++it)
        table.insert(it.key(), it.value());
    return table;
}

std::optional<BurstInfo> DetailsState::burst(const QString& key) const {
    const auto it = bursts_.constFind(key);
    return it == bursts_.constEnd() ? std::nullopt : std::optional(*it);
}

QDateTime DetailsState::adjustedDate(const QDateTime& captured, const QString& body,
                                     const QHash<QString, double>& offsets) {
    const double offset = offsets.isEmpty() ? 0.0 : offsets.value(body, 0.0);
    // The product is cut to whole milliseconds: an offset of -90.5 seconds moves the date back by
    // 90500 ms. A body without an entry keeps its date.
    return offset == 0 ? captured : captured.addMSecs(qint64(offset * 1000));
}

QList<BurstInfo> DetailsState::burstList() const {
    // Every member holds its burst's whole entry but for its index; the one
    // at index 0 stands for the burst.
    QList<BurstInfo> list;
    for (const BurstInfo& b : bursts_)
        if (b.index == 0)
            list.append(b);
    // The hash yields its entries in no dependable order, so sorting by id is what makes the
    // result repeatable.
    std::sort(list.begin(), list.end(), [](const BurstInfo& a, const BurstInfo& b) { return a.id < b.id; });
    return list;
}

DetailsState::Grouper DetailsState::grouper() const {
    // An empty function would throw when called, so the default stands in until setGrouper() is
    // given a real one.
    return grouper_ ? grouper_ : Grouper(&Grouping::bursts);
}

std::optional<AssistNote> DetailsState::note(const QString& key) const {
    const auto it = assistNotes_.constFind(key);
    return it == assistNotes_.constEnd() ? std::nullopt : std::optional(*it);
}

std::vector<ParallelRead::Item> DetailsState::unreadMeta(const QList<Photo>& photos, const QStringList& keys,
                                                         const QList<qint64>& visible) const {
    const QSet<qint64> shown(visible.cbegin(), visible.cend());
    std::vector<ParallelRead::Item> first, rest;
    // A photo's id is its position in the list, which is how visible ids are matched here. With
    // photos 0 to 3 unread and only 2 visible, the order is 2, 0, 1, 3. Photos beyond the shorter
    // list are skipped.
    for (qsizetype id = 0; id < photos.size() && id < keys.size(); ++id) {
        if (meta_.contains(keys[id]))
            continue;
        (shown.contains(id) ? first : rest).emplace_back(keys[id], photos[id].displayURL);
    }
    first.insert(first.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return first;
}

void DetailsState::beginMetaRead(std::shared_ptr<ScanProgress> token) {
    metaToken_ = std::move(token);
}

void DetailsState::endMetaRead() {
    metaToken_.reset();
}

void DetailsState::cancelMetaRead() {
    if (metaToken_)
        metaToken_->setCancelled(true);
    metaToken_.reset();
}

// The done and total counts are left as they were; beginAnalysis() sets them afresh.
void DetailsState::cancelAnalysis() {
    if (analyzeToken_)
        analyzeToken_->setCancelled(true);
    analyzeToken_.reset();
    analyzing_ = false;
}

bool DetailsState::mayAnalyse(const Photo& photo, const QString& key) const {
    return !photo.isVideo && !analysis_.contains(key) && !failedAnalysis_.contains(key);
}

int DetailsState::stillToAnalyse(const QList<Photo>& photos, const QStringList& keys) const {
    int count = 0;
    for (qsizetype id = 0; id < photos.size() && id < keys.size(); ++id)
        if (mayAnalyse(photos[id], keys[id]))
            ++count;
    return count;
}

// Replacing a token does not flag the old one, so a pass that should stop needs cancelAnalysis()
// first.
void DetailsState::beginAnalysis(std::shared_ptr<ScanProgress> token, int total) {
    analyzeToken_ = std::move(token);
    analyzing_ = true;
    analyzeDone_ = 0;
    analyzeTotal_ = total;
}

void DetailsState::endAnalysis() {
    analyzeToken_.reset();
    analyzing_ = false;
}

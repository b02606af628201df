#pragma once
// What was learnt about each photo: camera metadata, IPTC, clock offsets, analysis, bursts and Assist.

#include "assist/Analysis.h"
#include "assist/Grouping.h"
#include "model/Meta.h"
#include "model/Metadata.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ScanProgress;
struct Photo;

// One camera of the open folder as the clocks sheet lists it: how many of the
// folder's photos it took and the span of their times on its own clock.
struct CameraBody {
    QString id;  // the body text, PhotoMeta::body()
    int count = 0;
    std::optional<QDateTime> first;
    std::optional<QDateTime> last;

    bool operator==(const CameraBody&) const = default;
};

class DetailsState {
public:
    DetailsState();
    // Reads still running are cancelled: they stop at their next look.
    ~DetailsState();

    const QHash<QString, PhotoMeta>& meta() const { return meta_; }
    bool readingMeta() const { return readingMeta_; }
    const std::shared_ptr<ScanProgress>& metaToken() const { return metaToken_; }
    const QHash<QString, double>& cameraOffsets() const { return cameraOffsets_; }
    const QHash<QString, IPTCMeta>& iptc() const { return iptc_; }
    // The IPTC values as the sidecars and the store held them when read.
    const QHash<QString, IPTCMeta>& sidecarIPTC() const { return sidecarIPTC_; }
    const std::optional<int>& target() const { return target_; }
    const QHash<QString, PhotoAnalysis>& analysis() const { return analysis_; }
    bool analyzing() const { return analyzing_; }
    int analyzeDone() const { return analyzeDone_; }
    int analyzeTotal() const { return analyzeTotal_; }
    const std::shared_ptr<ScanProgress>& analyzeToken() const { return analyzeToken_; }
    bool analyzeAutomatically() const { return analyzeAutomatically_; }
    const QHash<QString, BurstInfo>& bursts() const { return bursts_; }
    bool groupBursts() const { return groupBursts_; }
    double burstGap() const { return burstGap_; }
    BurstSplit burstSplit() const { return burstSplit_; }
    bool collapseBursts() const { return collapseBursts_; }
    const QHash<QString, AssistNote>& assistNotes() const { return assistNotes_; }
    const AssistSettings& assistSettings() const { return assistSettings_; }

    // Capture dates by photo key, moved by their camera's clock offset.
    QHash<QString, QDateTime> adjustedDates() const;
    // The photo's capture date moved by its camera's offset; the file date,
    // never moved, when its metadata holds no capture date.
    QDateTime captureDate(const Photo& photo) const;
    // The cameras of these photos in code point order; photos whose metadata
    // is not read yet are not counted.
    QList<CameraBody> cameraBodies(const QList<Photo>& photos) const;
    // A clock further off than this is taken for a broken value: no camera
    // is set ten years wrong on purpose.
    static constexpr double maxCameraOffset = 10 * 366 * 86400.0;
    static bool usableCameraOffset(double seconds);
    // The offsets with the body's set to `seconds`; under half a second
    // either way the camera counts as right and its entry goes. A value that
    // is not usable leaves the table as it is.
    QHash<QString, double> withCameraOffset(double seconds, const QString& body) const;
    // The offsets as stored for a folder, and back. A stored table with any
    // entry that is not a usable number is not used at all.
    static QHash<QString, double> cameraOffsetsFrom(const std::optional<QJsonValue>& stored);
    QJsonObject cameraOffsetsJson() const;

    std::optional<BurstInfo> burst(const QString& key) const;
    std::optional<AssistNote> note(const QString& key) const;
    IPTCMeta iptcMeta(const QString& key) const { return iptc_.value(key); }

    // What a metadata read takes: every photo without metadata as (photo key,
    // display file), the visible ones first, each part in list order. Clips
    // are taken too. keys are the photos' keys, by photo id.
    std::vector<ParallelRead::Item> unreadMeta(const QList<Photo>& photos, const QStringList& keys,
                                               const QList<qint64>& visible) const;

    // The camera metadata read runs while it holds its token.
    void beginMetaRead(std::shared_ptr<ScanProgress> token);
    void endMetaRead();
    // Cancels a running metadata read or analysis; what they found stays.
    void cancelMetaRead();
    void cancelAnalysis();
    // A whole-folder analysis runs while it holds its token.
    void beginAnalysis(std::shared_ptr<ScanProgress> token, int total);
    void addAnalyzeDone(int count) { analyzeDone_ += count; }
    void endAnalysis();
    // Photos of the open folder whose analysis failed in a finished pass:
    // passes leave them out until the folder is opened again.
    const QSet<QString>& failedAnalysis() const { return failedAnalysis_; }
    void addFailedAnalysis(const QSet<QString>& keys) { failedAnalysis_.unite(keys); }
    void clearFailedAnalysis() { failedAnalysis_.clear(); }
    // Whether a pass would still analyse the photo: a still without a result
    // whose analysis has not failed; and how many of the list are such.
    bool mayAnalyse(const Photo& photo, const QString& key) const;
    int stillToAnalyse(const QList<Photo>& photos, const QStringList& keys) const;
    // The photo on screen is analysed only once it has stayed there a moment.
    DelayedWork& currentAnalysisWork() { return currentAnalysisWork_; }

    void setMeta(QHash<QString, PhotoMeta> meta) { meta_ = std::move(meta); }
    void setReadingMeta(bool on) { readingMeta_ = on; }
    void setCameraOffsets(QHash<QString, double> offsets) { cameraOffsets_ = std::move(offsets); }
    void setIPTC(QHash<QString, IPTCMeta> iptc) { iptc_ = std::move(iptc); }
    void addSidecarIPTC(const QString& key, const IPTCMeta& iptc) { sidecarIPTC_.insert(key, iptc); }
    // Returns whether the photo had sidecar values.
    bool dropSidecarIPTC(const QString& key) { return sidecarIPTC_.remove(key) > 0; }
    void clearSidecarIPTC() { sidecarIPTC_.clear(); }
    void setTarget(std::optional<int> target) { target_ = target; }
    void setAnalysis(QHash<QString, PhotoAnalysis> analysis) { analysis_ = std::move(analysis); }
    void setAnalyzeAutomatically(bool on) { analyzeAutomatically_ = on; }
    void setBursts(QHash<QString, BurstInfo> bursts) { bursts_ = std::move(bursts); }
    void setGroupBursts(bool on) { groupBursts_ = on; }
    void setBurstGap(double seconds) { burstGap_ = seconds; }
    void setBurstSplit(BurstSplit split) { burstSplit_ = split; }
    void setCollapseBursts(bool on) { collapseBursts_ = on; }
    void setAssistNotes(QHash<QString, AssistNote> notes) { assistNotes_ = std::move(notes); }
    void setAssistSettings(const AssistSettings& settings) { assistSettings_ = settings; }

    // Regrouping waits a little after changes that come in quick succession.
    DelayedWork& regroupWork() { return regroupWork_; }
    bool regroupPending() const { return regroupWork_.isPending(); }

    // A capture date of the body moved by its offset in `offsets`. Pure, for
    // snapshots on other threads.
    static QDateTime adjustedDate(const QDateTime& captured, const QString& body,
                                  const QHash<QString, double>& offsets);

    // The bursts once each, by ascending id, members in capture order: a
    // fixed order for whatever walks the bursts one after another.
    QList<BurstInfo> burstList() const;

    // Each regroup takes a new generation; a grouping result is applied only
    // while its generation is still the newest, so a slow older grouping can
    // never overwrite a newer table.
    quint64 beginRegroup() { return ++regroupGeneration_; }
    quint64 regroupGeneration() const { return regroupGeneration_; }
    // The generation whose result was last taken (applied or found equal).
    quint64 groupedGeneration() const { return groupedGeneration_; }
    void setGroupedGeneration(quint64 generation) { groupedGeneration_ = generation; }
    // Grouping results that came back to the main thread, taken or dropped.
    int groupingsReturned() const { return groupingsReturned_; }
    void countGroupingReturned() { ++groupingsReturned_; }

    // How the bursts are found; Grouping::bursts unless replaced (tests pace
    // a real grouping with it). Called off the main thread.
    using Grouper = std::function<QHash<QString, BurstInfo>(const QList<Grouping::Item>&, double, BurstSplit)>;
    Grouper grouper() const;
    void setGrouper(Grouper grouper) { grouper_ = std::move(grouper); }

private:
    QHash<QString, PhotoMeta> meta_;
    bool readingMeta_ = false;
    std::shared_ptr<ScanProgress> metaToken_;
    QHash<QString, PhotoAnalysis> analysis_;
    bool analyzing_ = false;
    int analyzeDone_ = 0;
    int analyzeTotal_ = 0;
    std::shared_ptr<ScanProgress> analyzeToken_;
    QSet<QString> failedAnalysis_;
    DelayedWork currentAnalysisWork_;
    bool analyzeAutomatically_ = true;
    QHash<QString, BurstInfo> bursts_;
    bool groupBursts_ = true;
    double burstGap_ = 2.0;
    BurstSplit burstSplit_ = BurstSplit::off;
    bool collapseBursts_ = false;
    DelayedWork regroupWork_;
    quint64 regroupGeneration_ = 0;
    quint64 groupedGeneration_ = 0;
    int groupingsReturned_ = 0;
    Grouper grouper_;
    QHash<QString, AssistNote> assistNotes_;
    AssistSettings assistSettings_;
    std::optional<int> target_;
    QHash<QString, double> cameraOffsets_;
    QHash<QString, IPTCMeta> iptc_;
    QHash<QString, IPTCMeta> sidecarIPTC_;
};

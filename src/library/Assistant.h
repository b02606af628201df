#pragma once
// What the on-device analysis tells the open folder and what acting on it
// does: the whole-folder analysis passes and the photo on screen analysed for
// the faces strip, the bursts grouped from the adjusted capture times, Assist's
// notes, and the suggestions, fill to target and Auto Cull that mark from them.

#include "library/Changes.h"
#include "model/Model.h"
#include "platform/CoalescedNotice.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class BrowseState;
class DetailsState;
class DisplayState;
class FolderState;
class MarkBook;
class Settings;
class ViewState;
struct AssistNote;
struct AssistSettings;
struct AutoCullApplied;
struct AutoCullOptions;
struct AutoCullPlan;
struct BurstInfo;
struct FaceInfo;
struct LibraryCalls;
struct PhotoAnalysis;
enum class BurstSplit;
namespace Grouping {
struct Item;
}

class Assistant : public QObject {
    Q_OBJECT
public:
    struct Parts {
        DetailsState& details;
        const FolderState& folder;
        BrowseState& browse;
        ViewState& view;
        const DisplayState& display;
        MarkBook& marks;
        Settings& settings;
        CoalescedNotice<DetailChanges>& notice;
        CoalescedNotice<SettingChanges>& settingNotice;
        CoalescedNotice<ViewChanges>& viewNotice;
        const LibraryCalls& calls;
    };
    explicit Assistant(Parts parts);
    ~Assistant() override;

    const DetailsState& state() const { return details_; }

    // ------------------------------------------------------------ settings
    void setAnalyzeAutomatically(bool on);
    void setGroupBursts(bool on);
    void setBurstGap(double seconds);
    void setBurstSplit(BurstSplit split);
    void setCollapseBursts(bool on);
    void setAssistSettings(const AssistSettings& settings);
    static AssistSettings loadAssistSettings(const Settings& settings);

    // ------------------------------------------------------------ analysis
    void analyzeAll();
    // The photo on screen, once it stayed there a moment, for the faces strip.
    void analyzeCurrent();
    // Cancels the folder's pass and waits for the analysis still running on
    // its behalf: the models' libraries must not be taken down at exit under
    // a worker that is in the middle of a photo.
    void stopAnalysis();
    // The current photo's analysis; none without a current photo or result.
    std::optional<PhotoAnalysis> currentAnalysis() const;
    // The current photo's faces worth showing: at least 0.2 % of the frame,
    // the first 8, largest first.
    QList<FaceInfo> currentFaces() const;
    // Zooms the loupe onto that face of currentFaces, centred on its eyes.
    void zoomToFace(int index);
    // The next face, and after the last one back to fit.
    void nextFace();
    // How long a photo stays on screen before the faces strip analyses it.
    static constexpr int currentAnalysisDelayMs = 150;
    // How often a running analysis hands its results to the views.
    static constexpr int analysisMergeMs = 700;

    // ------------------------------------------------------------ bursts and notes
    std::optional<AssistNote> note(qint64 id) const;
    std::optional<BurstInfo> burst(qint64 id) const;
    std::optional<BurstInfo> currentBurst() const;
    // To the first photo after the current burst (d > 0) or the first photo of
    // the run before it (d <= 0), as the visible list stands.
    void stepBurst(int d);
    // Every burst reduced to one member: its first pick, else its best, else its first.
    QList<qint64> collapse(const QList<qint64>& ids) const;
    void regroup();
    // Regroups a little later; changes in quick succession regroup once.
    void scheduleRegroup();
    void updateAssist();
    // What an analysis pass tells the bursts: a batch arrived, or the pass
    // ended. Only the scene split uses what the analysis found.
    void burstsAfterAnalysis(bool passEnded);
    void setGrouper(std::function<QHash<QString, BurstInfo>(const QList<Grouping::Item>&, double, BurstSplit)> grouper);

    // The tables, published; search documents that hold them go stale.
    void setAnalysis(QHash<QString, PhotoAnalysis> analysis);
    void setBursts(QHash<QString, BurstInfo> bursts);
    void setAssistNotes(QHash<QString, AssistNote> notes);

    // ------------------------------------------------------------ suggestions, fill to target, Auto Cull
    // Photos Assist suggests rejecting that carry no flag yet, in id order.
    QList<qint64> suggestedRejects() const;
    // Rejects every suggested reject as one undo step, counted as marked by
    // Assist; how many changed.
    int applySuggestions();
    // Rejects the photo on screen when Assist suggests it and it is not
    // rejected yet (a mark by hand, advancing as marking does), else steps on.
    void acceptSuggestion();
    // Picks the best open photos up to the target, one per burst before any
    // burst gives a second, as one undo step; how many it picked.
    int fillToTarget();
    // Whether "Fill Picks to Target" has something to work with.
    bool canFillToTarget() const;
    // The flags Auto Cull would set on these photos (list order); reads only.
    AutoCullPlan autoCullPlan(const AutoCullOptions& options, const QList<qint64>& ids) const;
    // Sets the plan's flags where they differ, saving each, as one undo step
    // counted as marked by Assist; how many changed.
    int applyFlags(const AutoCullPlan& plan);
    // applyFlags, remembering what the plan said and which undo step is its.
    AutoCullApplied applyAutoCull(const AutoCullPlan& plan);
    // True only while the step of that apply is the newest of the history.
    bool canUndoAutoCull(const AutoCullApplied& applied) const;
    // Takes that step back when it is still the newest; false otherwise.
    bool undoAutoCull(const AutoCullApplied& applied);
    // Auto Cull's stored choices, with the folder's target when it has one.
    AutoCullOptions autoCullOptions(bool useTarget) const;
    void setAutoCullOptions(const AutoCullOptions& options);

private:
    struct AnalysisPass;
    void mergeAnalysis(const std::shared_ptr<AnalysisPass>& pass);
    // A single photo's result: kept only while no result exists for it and
    // the photo is still in the list.
    void storeAnalysis(const QString& key, const PhotoAnalysis& analysis);
    // A grouping came back: applied only while no newer regroup has begun.
    void takeGrouping(quint64 generation, QHash<QString, BurstInfo> bursts);
    void applyBursts(QHash<QString, BurstInfo> bursts);
    void saveAssistSettings();
    // The photo's mark; the empty mark outside the list or without an entry.
    Mark mark(qint64 id) const;
    // The newest undo step's serial (MarkBook::newestUndoSerial), none
    // without one: equal serials mean the same newest step.
    std::optional<quint64> topUndoSerial() const;

    DetailsState& details_;
    const FolderState& folder_;
    BrowseState& browse_;
    ViewState& view_;
    const DisplayState& display_;
    MarkBook& marks_;
    Settings& settings_;
    CoalescedNotice<DetailChanges>& notice_;
    CoalescedNotice<SettingChanges>& settingNotice_;
    CoalescedNotice<ViewChanges>& viewNotice_;
    const LibraryCalls& calls_;
    // Background analyses started here and not yet returned.
    std::shared_ptr<std::atomic<int>> analysisWork_ = std::make_shared<std::atomic<int>>(0);
};

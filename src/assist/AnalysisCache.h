#pragma once
// Where analyses are kept for the whole run of the application: a memory
// cache keyed by photo and file size, the analysis of one photo through it,
// the batch analysis of a list of photos on a few worker threads with results
// reported in small batches, and each folder's saved analysis file, read back
// the next time the folder is opened instead of analysing its photos again.
//
// All of it may be called from any thread; the lock is held only for lookups,
// insertions and copies, never while a file is read, decoded or analysed.

#include "assist/Analysis.h"
#include "model/Model.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class AnalysisCache {
public:
    // Analyses one image file; none when it cannot be read or decoded. Called
    // from several threads at once.
    using Run = std::function<std::optional<PhotoAnalysis>(const QString& file)>;
    // The brightness of a file from a small picture, for saved entries that
    // lack it; none when it cannot be measured.
    using ExposureOf = std::function<std::optional<Exposure>(const QString& file)>;
    // Results by photo key (without the size).
    using Results = QHash<QString, PhotoAnalysis>;
    using Report = std::function<void(const Results&)>;
    // The analysis in two passes (PhotoAnalyzer::runFirstPass, runRest): the
    // first makes what the Assist notes need and gives back the working
    // image; the rest completes such a result, on that image when it is
    // given (else on one it decodes).
    struct FirstPass {
        PhotoAnalysis analysis;  // partial
        QImage working;
    };
    using First = std::function<std::optional<FirstPass>(const QString& file)>;
    using Rest =
        std::function<std::optional<PhotoAnalysis>(const QString& file, const QImage& working, const PhotoAnalysis&)>;

    // The instance the application and its check modes share: the full
    // per-photo analysis, the cache folder below the user's caches.
    static AnalysisCache& shared();
    // The brightness figures of a file from a picture of smallPixel.
    static std::optional<Exposure> smallExposure(const QString& file);
    static constexpr int smallPixel = 512;

    // cacheFolder gives the folder the saved files go to; empty: nothing is
    // loaded or saved. Tests make caches of their own over a scratch folder.
    AnalysisCache(Run run, ExposureOf exposure, std::function<QString()> cacheFolder);

    // Workers a batch runs at most; 2 unless changed.
    void setWorkers(int workers);
    int workers() const { return workers_; }
    // With this on, a batch's workers run in the idle class
    // (ThreadPriority::becomeIdle): they take only what the rest of the
    // computer leaves. Off unless changed.
    void setIdlePriority(bool on) { idle_ = on; }
    // With passes set, a batch first runs `first` over every photo to do and
    // reports those partial results, then `rest` over them, reporting the
    // complete ones; without them every photo gets `run` in one pass. A
    // partial result in the cache (a batch that was cancelled between its
    // passes) goes to the second pass only. Set before analyses start.
    void setPasses(First first, Rest rest);
    // Working images the first pass keeps for the second, at most this
    // many bytes together; the photos beyond it are decoded again.
    static constexpr qint64 keptWorkingBytes = 400'000'000;

    // Photo key, "|", total bytes: a photo whose files change size is analysed anew.
    static QString cacheKey(const Photo& photo);
    // A folder's path with "." and ".." resolved, letter case kept.
    static QString standardized(const QString& folder);

    std::optional<PhotoAnalysis> cached(const QString& cacheKey) const;
    // From the cache (completing a missing exposure from a small picture, or
    // a partial result with the second pass), else newly made; none when the
    // photo cannot be analysed. Blocking.
    std::optional<PhotoAnalysis> analyze(const Photo& photo);
    // Loads the folder's saved analysis (once per run), reports what the cache
    // holds at once, analyses the rest on the workers (reporting from them in
    // batches, testing isCancelled before each photo), saves the folder now
    // and then and once more at the end. Returns when done or cancelled.
    // report and isCancelled are called from the worker threads too.
    void analyzeAll(const QList<Photo>& photos, const std::optional<QString>& folder,
                    const std::function<bool()>& isCancelled, const Report& report);
    // Merges the folder's saved file into the cache, the first time only;
    // entries already in the cache win.
    void loadSaved(const QString& folder);
    // Writes the complete entries of the folder and every folder below it,
    // whole and atomically; nothing when it has none.
    void save(const QString& folder);
    // The folder's saved file; none without a cache folder.
    std::optional<QString> savedPath(const QString& folder) const;

    // Forgets every analysis and which folders were loaded.
    void clear();
    // How many times this cache ran the full analysis of a file, for checks
    // that a reopened folder is not analysed again.
    int runs() const { return runs_.load(); }

    // A worker reports once its batch holds more than this many results, or
    // when the batch is older than reportSeconds.
    static constexpr int reportAfter = 7;
    static constexpr double reportSeconds = 0.5;
    // Periodic saves during a batch are this far apart at least, and at
    // least saveSpacing times the last save's duration.
    static constexpr double saveSeconds = 30;
    static constexpr double saveSpacing = 20;

private:
    struct Batch;
    void store(const QString& key, const PhotoAnalysis& analysis);
    // Runs `each` on the photos on the batch's workers, reporting and saving
    // as a batch does.
    void onWorkers(Batch& batch, const std::vector<const Photo*>& photos,
                   const std::function<std::optional<PhotoAnalysis>(const Photo&, size_t)>& each);

    mutable std::mutex lock_;
    QHash<QString, PhotoAnalysis> cache_;
    QSet<QString> loadedFolders_;
    const Run run_;
    const ExposureOf exposure_;
    std::function<QString()> cacheFolder_;
    int workers_ = 2;
    bool idle_ = false;
    First first_;
    Rest rest_;
    std::atomic<int> runs_{0};
};

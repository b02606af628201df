#pragma once
// The Library's operations that only tests and benchmarks call: filling its
// tables directly, pacing or replacing its background steps, reading what it
// computes on the way. They are private to Library, so the application cannot
// come to depend on them; a test reaches them as LibraryAccess(lib).name(...).

#include "assist/Analysis.h"
#include "assist/AutoCull.h"
#include "assist/Grouping.h"
#include "export/ExportOptions.h"
#include "export/ExportRun.h"
#include "imaging/ImageDecoding.h"
#include "imaging/PhotoInfo.h"
#include "library/Library.h"

#include <utility>

class LibraryAccess {
public:
    explicit LibraryAccess(Library& lib) : lib_(lib) {}

    // ------------------------------------------------------------ marks, undo and storage
    void pushUndo(UndoStep step) { lib_.pushUndo(std::move(step)); }
    bool editsBlocked() const { return lib_.editsBlocked(); }
    static QString skippedNoteText(int skipped) { return Library::skippedNoteText(skipped); }
    int applyMarks(const QList<qint64>& ids, const std::function<void(Mark&)>& change) {
        return lib_.applyMarks(ids, change);
    }
    bool canWriteAllFinderTags() const { return lib_.canWriteAllFinderTags(); }

    // ------------------------------------------------------------ visible list and filters
    void refilter() { lib_.refilter(); }

    // ------------------------------------------------------------ folder list and sorting
    void resort() { lib_.resort(); }

    // ------------------------------------------------------------ current photo and view
    void didMove() { lib_.didMove(); }
    void updateReadyAhead() { lib_.updateReadyAhead(); }
    void applyInfo(const PhotoInfo& details, const QString& url, std::optional<int> fullLongEdge = std::nullopt) {
        lib_.applyInfo(details, url, std::move(fullLongEdge));
    }
    void applyHistogram(const QList<double>& bins, const QString& url) { lib_.applyHistogram(bins, url); }
    void applyFull(const QImage& image, DecodeSource source, const QString& url) { lib_.applyFull(image, source, url); }

    // ------------------------------------------------------------ compare and faces
    void startCompare() { lib_.startCompare(); }

    // ------------------------------------------------------------ slideshow and session
    QList<qint64> slideshowList(bool picksOnly) const { return lib_.slideshowList(picksOnly); }
    void sessionSaw(const QString& key) { lib_.sessionSaw(key); }
    void sessionMarked(bool byHand, int count) { lib_.sessionMarked(byHand, count); }
    void setSessionClock(std::function<QDateTime()> clock) { lib_.setSessionClock(std::move(clock)); }

    // ------------------------------------------------------------ recent folders and cards
    void cardMounted(const QString& volume) { lib_.cardMounted(volume); }
    void cardUnmounted(const QString& volume) { lib_.cardUnmounted(volume); }

    // ------------------------------------------------------------ search
    QString buildSearchDocument(const Photo& photo) const { return lib_.buildSearchDocument(photo); }
    QString buildSearchDocument(const Photo& photo, const QString& key) const {
        return lib_.buildSearchDocument(photo, key);
    }

    // ------------------------------------------------------------ export
    static QString csvField(const QString& text) { return Library::csvField(text); }
    QSet<QString> protectedPaths() const { return lib_.protectedPaths(); }
    QList<ExportJob> exportJobs(const QList<Photo>& photos, const ExportOptions& options) const {
        return lib_.exportJobs(photos, options);
    }
    bool runExport(QList<ExportJob> jobs, ExportRun::Plan plan, Library::ExportStep step,
                   std::function<void(int)> progress, std::function<void(const ExportSummary&)> done) {
        return lib_.runExport(std::move(jobs), std::move(plan), std::move(step), std::move(progress), std::move(done));
    }
    bool exportRunning() const { return lib_.exportRunning(); }
    QPair<int, int> exportProgress() const { return lib_.exportProgress(); }
    std::optional<ExportSummary> lastExport() const { return lib_.lastExport(); }

    // ------------------------------------------------------------ storage
    void setWalker(Library::Walker walker) { lib_.setWalker(std::move(walker)); }
    static int pollIntervalMs(qsizetype photos) { return Library::pollIntervalMs(photos); }

private:
    Library& lib_;
};

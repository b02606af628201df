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

    // ------------------------------------------------------------ locations
    std::optional<std::optional<GeoPoint>> storeLocation(const Photo& photo, const std::optional<GeoPoint>& point) {
        return lib_.storeLocation(photo, point);
    }
    QStringList dragKeys(qint64 id) const { return lib_.dragKeys(id); }

    // ------------------------------------------------------------ camera metadata, IPTC, target
    void setMeta(QHash<QString, PhotoMeta> meta) { lib_.setMeta(std::move(meta)); }
    void setIPTC(QHash<QString, IPTCMeta> iptc) { lib_.setIPTC(std::move(iptc)); }
    void readMeta() { lib_.readMeta(); }
    void resetDetails(bool keepAnalysis) { lib_.resetDetails(keepAnalysis); }
    QHash<QString, QString> variables(const Photo& photo, int seq) const { return lib_.variables(photo, seq); }

    // ------------------------------------------------------------ analysis, bursts, Assist
    void setAnalysis(QHash<QString, PhotoAnalysis> analysis) { lib_.setAnalysis(std::move(analysis)); }
    void setBursts(QHash<QString, BurstInfo> bursts) { lib_.setBursts(std::move(bursts)); }
    void setAssistNotes(QHash<QString, AssistNote> notes) { lib_.setAssistNotes(std::move(notes)); }
    static AssistSettings loadAssistSettings(const Settings& settings) { return Library::loadAssistSettings(settings); }
    void regroup() { lib_.regroup(); }
    void updateAssist() { lib_.updateAssist(); }
    QList<qint64> collapse(const QList<qint64>& ids) const { return lib_.collapse(ids); }
    std::optional<BurstInfo> currentBurst() const { return lib_.currentBurst(); }
    void burstsAfterAnalysis(bool passEnded) { lib_.burstsAfterAnalysis(passEnded); }
    void setGrouper(
        std::function<QHash<QString, BurstInfo>(const QList<Grouping::Item>&, double, BurstSplit)> grouper) {
        lib_.setGrouper(std::move(grouper));
    }

    // ------------------------------------------------------------ Assist suggestions, fill to target, Auto Cull
    int applyFlags(const AutoCullPlan& plan) { return lib_.applyFlags(plan); }

    // ------------------------------------------------------------ search
    QString buildSearchDocument(const Photo& photo) const { return lib_.buildSearchDocument(photo); }
    QString buildSearchDocument(const Photo& photo, const QString& key) const {
        return lib_.buildSearchDocument(photo, key);
    }

    // ------------------------------------------------------------ storage
    void setWalker(Library::Walker walker) { lib_.setWalker(std::move(walker)); }
    static int pollIntervalMs(qsizetype photos) { return Library::pollIntervalMs(photos); }

private:
    Library& lib_;
};

#pragma once
// Turns a folder into photos: a parallel walk that delivers file entries folder
// by folder, and a pure build that groups them (RAW + JPEG, clip + side files).

#include "model/Model.h"

#include <QHash>
#include <QMutex>

#include <optional>
#include <vector>

struct ScanEntry {
    QString url;     // absolute path
    QString ext;     // lower-case, never empty
    qint64 size = 0;
    std::optional<QDateTime> date;
    QString folder;  // relative folder, "" for the opened folder
    // The kind of file its extension names, as the walk classified it, so
    // grouping never reads the extension's text again; 0xff when unknown.
    quint8 kindCode = 0xff;

    bool operator==(const ScanEntry& o) const {
        return url == o.url && ext == o.ext && size == o.size && date == o.date && folder == o.folder;
    }
};

// Counters and pending results of a background read; also its cancellation
// token (results are recognised as current by the identity of this object).
class ScanProgress {
public:
    int files() const { QMutexLocker l(&lock); return _files; }
    int folders() const { QMutexLocker l(&lock); return _folders; }
    bool cancelled() const { QMutexLocker l(&lock); return _cancelled; }
    bool finished() const { QMutexLocker l(&lock); return _finished; }
    std::optional<QString> priority() const { QMutexLocker l(&lock); return _priority; }
    // Photos, sidecars and folders left out because their names are not UTF-8.
    int skippedNames() const { QMutexLocker l(&lock); return _skippedNames; }
    void addSkippedNames(int n) { QMutexLocker l(&lock); _skippedNames += n; }

    void setFiles(int v) { QMutexLocker l(&lock); _files = v; }
    void setFolders(int v) { QMutexLocker l(&lock); _folders = v; }
    void setCancelled(bool v) { QMutexLocker l(&lock); _cancelled = v; }
    void setFinished(bool v) { QMutexLocker l(&lock); _finished = v; }
    void setPriority(std::optional<QString> v) { QMutexLocker l(&lock); _priority = std::move(v); }

    // Appends one listed folder's entries; counts its media files and the folder.
    void deliver(std::vector<ScanEntry> entries, int photos);
    // Takes everything delivered so far, leaving nothing pending.
    std::vector<ScanEntry> takePending();
    // Takes the pending entries and reads `finished` in one locked step, so an
    // owner that sees finished has every entry.
    std::vector<ScanEntry> takePending(bool* finished);

    mutable QMutex lock;
    std::vector<ScanEntry> pending;  // guarded by lock

private:
    int _files = 0;
    int _folders = 0;
    bool _cancelled = false;
    bool _finished = false;
    std::optional<QString> _priority;
    int _skippedNames = 0;
};

namespace PhotoScanner {

struct Result {
    QList<Photo> photos;              // in key order, id = position
    QHash<QString, QString> sidecars; // photo key -> XMP file
    // Files and folders the walk left out because their names are not
    // UTF-8 (a sidecar's name could not be made from them); set by scan.
    int skippedNames = 0;

    bool operator==(const Result&) const = default;
};

const QSet<QString>& rawExtensions();
const QSet<QString>& imageExtensions();
bool isMediaExtension(const QString& lowerExt);

// Name of the marker file that export leaves in folders it writes; the walk
// skips subfolders holding it.
inline constexpr char exportMarker[] = ".kelvo-export";
inline constexpr int maxDepth = 5;
inline constexpr int workerCount = 8;

// Whether a queued folder is the priority folder or lies below it.
bool matchesPriority(const QString& path, const QString& priority);
// Index of the queued folder a free worker takes next.
qsizetype chooseNext(const QStringList& queuedPaths, const QString& priority);

// Blocks until the folder and its subfolders are listed, then sets finished.
void walk(const QString& folder, ScanProgress& progress);
// Pure: groups entries into photos and collects the sidecar table.
Result build(const std::vector<ScanEntry>& entries);
// walk + build; an empty result when cancelled.
Result scan(const QString& folder, ScanProgress& progress);
Result scan(const QString& folder);

}  // namespace PhotoScanner

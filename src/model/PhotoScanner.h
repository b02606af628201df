#pragma once
// Turns a folder into photos: a parallel walk that delivers file entries folder
// by folder, and a pure build that groups them (RAW + JPEG, clip + side files).

#include "model/Model.h"

#include <QCollatorSortKey>
#include <QHash>
#include <mutex>

#include <deque>
#include <optional>
#include <vector>

struct ScanEntry {
    QString url;  // absolute path
    QString ext;  // lower-case, never empty
    qint64 size = 0;
    std::optional<QDateTime> date;
    QString folder;  // relative folder, "" for the opened folder
    // The kind of file its extension names, as the walk classified it, so
    // grouping never reads the extension's text again; 0xff when unknown.
    quint8 kindCode = 0xff;
    // Its photo key (photoKeyForPath of url), made once by the walk; empty
    // for an entry made elsewhere, whose key the grouping then makes.
    QString key;

    bool operator==(const ScanEntry& o) const {
        return url == o.url && ext == o.ext && size == o.size && date == o.date && folder == o.folder;
    }
};

// Counters and pending results of a background read; also its cancellation
// token (results are recognised as current by the identity of this object).
class ScanProgress {
public:
    int files() const {
        std::lock_guard l(lock);
        return files_;
    }
    int folders() const {
        std::lock_guard l(lock);
        return folders_;
    }
    bool cancelled() const {
        std::lock_guard l(lock);
        return cancelled_;
    }
    bool finished() const {
        std::lock_guard l(lock);
        return finished_;
    }
    std::optional<QString> priority() const {
        std::lock_guard l(lock);
        return priority_;
    }
    // Photos, sidecars and folders left out because their names are not UTF-8.
    int skippedNames() const {
        std::lock_guard l(lock);
        return skippedNames_;
    }
    void addSkippedNames(int n) {
        std::lock_guard l(lock);
        skippedNames_ += n;
    }

    void setFiles(int v) {
        std::lock_guard l(lock);
        files_ = v;
    }
    void setFolders(int v) {
        std::lock_guard l(lock);
        folders_ = v;
    }
    void setCancelled(bool v) {
        std::lock_guard l(lock);
        cancelled_ = v;
    }
    void setFinished(bool v) {
        std::lock_guard l(lock);
        finished_ = v;
    }
    void setPriority(std::optional<QString> v) {
        std::lock_guard l(lock);
        priority_ = std::move(v);
    }

    // Appends one listed folder's entries; counts its media files and the folder.
    void deliver(std::vector<ScanEntry> entries, int photos);
    // Takes everything delivered so far, leaving nothing pending.
    std::vector<ScanEntry> takePending();
    // Takes the pending entries and reads `finished` in one locked step, so an
    // owner that sees finished has every entry.
    std::vector<ScanEntry> takePending(bool* finished);

    mutable std::mutex lock;
    std::vector<ScanEntry> pending;  // guarded by lock

private:
    int files_ = 0;
    int folders_ = 0;
    bool cancelled_ = false;
    bool finished_ = false;
    std::optional<QString> priority_;
    int skippedNames_ = 0;
};

namespace PhotoScanner {

struct ScanResult {
    QList<Photo> photos;               // in key order, id = position
    QHash<QString, QString> sidecars;  // photo key -> XMP file
    // Files and folders the walk left out because their names are not
    // UTF-8 (a sidecar's name could not be made from them); set by scan.
    int skippedNames = 0;

    bool operator==(const ScanResult&) const = default;
};

const QSet<QString>& rawExtensions();
const QSet<QString>& imageExtensions();
bool isMediaExtension(const QString& lowerExt);

// Name of the marker file that export leaves in folders it writes; the walk
// skips subfolders holding it.
inline constexpr char exportMarker[] = ".kelvo-export";
inline constexpr int maxDepth = 5;
inline constexpr int workerCount = 8;

// Whether the walk of `root` takes in `folder`: the root itself, or a folder
// below it that is not too deep and that no hidden, bundle, linked, clip
// thumbnail or export folder on the way keeps the walk out of.
bool walkReaches(const QString& root, const QString& folder);

// Whether a queued folder is the priority folder or lies below it.
bool matchesPriority(const QString& path, const QString& priority);
// Index of the queued folder a free worker takes next.
qsizetype chooseNext(const QStringList& queuedPaths, const QString& priority);

// Groups a folder's entries into photos as they stream in, batch after
// batch. A batch builds only the photos its files or sidecars belong to (a
// JPEG arriving after its RAW rebuilds that one photo); every entry's key,
// every photo's sidecar choice and its name's collation key are made once
// and kept. One batch at a time: not for use on two threads at once.
//
// Of two sidecars with one key (IMG_1.xmp and IMG_1.XMP) the photo gets the
// one spelled as the photo's own name, then the one whose extension is
// "xmp" as Kelvo writes it, then the first in code-point order; whatever the
// order or the batches they arrive in.
class StreamingBuild {
public:
    struct Change {
        // Photo key -> sidecar chosen in this batch, to be read.
        QHash<QString, QString> sidecarsToRead;
        // Keys whose sidecar chosen in an earlier batch lost (to one in
        // sidecarsToRead, or to none): what it gave no longer holds.
        QStringList replacedSidecars;
        // Keys of the batch's entries, and the "#N" keys of the photos it built.
        QStringList keys;
    };
    Change add(std::vector<ScanEntry> entries);

    struct Listing {
        QList<Photo> photos;  // ids = positions
        QStringList keys;     // their photo keys, by id
    };
    // Every photo so far in the sort order (names first in key order where
    // the order holds them equal, as build has them).
    Listing list(SortOrder order, const QHash<QString, QDateTime>& dates);
    // Every photo so far in key order, ids = positions, and the sidecar table.
    ScanResult result() const&;
    // The same, moving the photos out of a build that is done with.
    ScanResult result() &&;

private:
    struct Record {
        Photo photo;
        QString key;      // photo.key(), "#N" included
        QString baseKey;  // the group's key
        std::optional<QCollatorSortKey> nameKey;
    };
    struct Slot {
        std::vector<Record> photos;                                  // by variant
        std::vector<std::pair<QString, const ScanEntry*>> sidecars;  // photo key -> chosen sidecar
    };
    template <class Build>
    static ScanResult collect(Build& build);
    void rebuild(const QString& key, Change& change);

    std::deque<ScanEntry> entries_;                            // never moved, so groups point into it
    QHash<QString, std::vector<const ScanEntry*>> media_;      // key -> photo and clip files
    QHash<QString, std::vector<const ScanEntry*>> sideFiles_;  // clip's key -> its side files
    QHash<QString, std::vector<const ScanEntry*>> xmpFiles_;   // key -> sidecars
    QHash<QString, Slot> slots_;
};

// Blocks until the folder and its subfolders are listed, then sets finished.
void walk(const QString& folder, ScanProgress& progress);
// Pure: groups entries into photos and collects the sidecar table.
ScanResult build(const std::vector<ScanEntry>& entries);
// walk + build; an empty result when cancelled.
ScanResult scan(const QString& folder, ScanProgress& progress);
ScanResult scan(const QString& folder);

}  // namespace PhotoScanner

/*
 * Copies a source's photos into one or two destination folders under pattern-built names and
 * reports progress along the way. The run first scans the source, gathers stored marks and capture
 * data, and sorts the photos by time, because sequence numbers come from that order. It then takes
 * one photo at a time: for each destination it makes the folder, finds a suffix that suits the
 * photo's whole set of files, copies what is not there yet and writes the stored marks beside the
 * copies. Counters change through blocks posted to the main thread, while the stop request is read
 * directly between photos.
 */
#include "ingest/Ingester.h"

#include "model/Meta.h"
#include "model/PhotoScanner.h"
#include "platform/MainThread.h"
#include "platform/Temporaries.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <vector>

// ---------------------------------------------------------------- progress

void IngestProgress::setTotals(int photos, int files, qint64 bytes) {
    total_ = photos;
    filesTotal_ = files;
    bytesTotal_ = bytes;
    emit changed();
}

void IngestProgress::setCurrent(const QString& name) {
    current_ = name;
    emit changed();
}

// Adds to the counters, where the other setters replace their values, so it must be posted once
// for each file and destination.
void IngestProgress::addFiles(int files, qint64 bytes) {
    filesDone_ += files;
    bytesDone_ += bytes;
    emit changed();
}

void IngestProgress::setDone(int photos) {
    done_ = photos;
    emit changed();
}

// ---------------------------------------------------------------- stored marks

namespace Ingester {

// The result is keyed by the caller's own keys, although the lookup goes through storeKey(), the
// form the store uses. Keys without an entry are simply absent.
QHash<QString, StoredPhoto> storedMarks(const QString& source, const QStringList& keys, const Settings& settings) {
    QHash<QString, StoredPhoto> found;
    const QString choice = settings.stringValue(QStringLiteral("storage:") + source).value_or(QString());
    std::vector<MarkStorage> candidates;
    if (choice == QLatin1String("sidecars"))
        return found;  // the sidecars travel with the photos
    if (choice == QLatin1String("folderFile"))
        candidates = {MarkStorage::folderFile};
    else if (choice == QLatin1String("library"))
        candidates = {MarkStorage::library};
    else
        candidates = {MarkStorage::folderFile, MarkStorage::library};
    // With no recognised choice the folder file is tried before the library. A missing file or a
    // store that cannot be made moves on to the next candidate.
    for (const MarkStorage storage : candidates) {
        const auto file = MarkStore::fileURL(storage, source);
        if (!file || !QFileInfo::exists(*file))
            continue;
        const auto store = MarkStore::make(storage, source);
        if (!store)
            continue;
        // The first store found ends the search, even one that could not be
        // read: its marks are not guessed from another file.
        for (const QString& key : keys)
            if (const auto entry = store->photos.constFind(store->storeKey(key)); entry != store->photos.cend())
                found.insert(key, *entry);
        return found;
    }
    return found;
}

// ---------------------------------------------------------------- the run

namespace {

// Holds the one hook of the process. Call it only with hookMutex held, since the reference it
// returns is unguarded.
BeforeVerify& beforeVerifyHook() {
    static BeforeVerify hook;
    return hook;
}
std::mutex hookMutex;

// Returns a copy, so the lock is not held while the hook runs and a hook set during a run takes
// effect with the next one.
BeforeVerify currentHook() {
    std::lock_guard l(hookMutex);
    return beforeVerifyHook();
}

std::optional<qint64> sizeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_size);
}

// Uses lstat, not stat, so a symbolic link whose target is gone still counts as a taken name.
bool existsAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Creates the folder and its missing parents; 0, else the errno.
int makePath(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    struct stat st {};
    if (::stat(QFile::encodeName(clean).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // Recurses upwards until a folder exists, then creates the levels on the way back. For /a/b/c
    // with only /a present, b is made first, then c. The comparison with the parent ends the
    // recursion at a path that is its own parent.
    const QString parent = QFileInfo(clean).path();
    if (parent != clean)
        if (const int err = makePath(parent))
            return err;
    // EEXIST is accepted because someone else may create the folder between the stat above and
    // this call.
    if (::mkdir(QFile::encodeName(clean).constData(), 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Best effort: a folder that cannot be opened is passed over and nothing is reported to the
// caller.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A dot in first place does not start an extension: "IMG_1.CR3" gives "IMG_1", but ".thumb" stays
// whole.
QString baseOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

struct Item {
    Photo photo;
    QDateTime time;
    std::optional<QString> camera;
    QStringList files;
    // Other tools' sidecars named after one file of the photo
    // (IMG_0002.CR3.xmp): sidecar -> that file, whose new name they take.
    QHash<QString, QString> fileSidecars;

    // For IMG_0002.CR3.xmp with base "Trip" and suffix "-2", the owner IMG_0002.CR3 becomes
    // Trip-2.CR3 and the sidecar Trip-2.CR3.xmp, so the pair still matches after renaming. The
    // last four characters are taken from the file itself to keep their case.
    QString targetOf(const QString& file, const QString& base, const QString& suffix) const {
        if (const auto owner = fileSidecars.constFind(file); owner != fileSidecars.cend())
            return targetName(*owner, base, suffix) + file.right(4);  // ".xmp" as spelled
        return targetName(file, base, suffix);
    }
};

// Reads every source file's hash at most once.
class SourceHashes {
public:
    // A failed read is remembered as well, so an unreadable source is not tried again for each
    // suffix and destination. The cache assumes that the source files do not change during the
    // run.
    std::optional<QByteArray> of(const QString& path) {
        const auto it = hashes_.constFind(path);
        if (it != hashes_.cend())
            return *it;
        const auto hash = hashFile(path);
        hashes_.insert(path, hash);
        return hash;
    }

private:
    QHash<QString, std::optional<QByteArray>> hashes_;
};

// Whether a target may stand for the source: with skipping on, a sidecar
// already there (it is edited in place), or a file of the same bytes.
bool alreadyThere(const QString& source, const QString& target, SourceHashes& hashes) {
    if (QFileInfo(source).suffix().toLower() == QLatin1String("xmp"))
        return true;
    // Sizes are compared first because a difference settles the matter without reading either
    // file. If neither size can be had, the two empty values are equal and the hashes decide, both
    // of which must exist.
    const auto a = sizeOf(source), b = sizeOf(target);
    if (a != b)
        return false;
    const auto sourceHash = hashes.of(source);
    const auto targetHash = hashFile(target);
    return sourceHash && targetHash && *sourceHash == *targetHash;
}

}  // namespace

void setBeforeVerifyHook(BeforeVerify hook) {
    std::lock_guard l(hookMutex);
    beforeVerifyHook() = std::move(hook);
}

IngestResult run(const IngestOptions& options, IngestProgress& progress) {
    IngestResult result;
    const QPointer<IngestProgress> guard(&progress);
    // Blocks run later on the main thread, so what they need must be captured by value. The
    // guarded pointer turns a block into a no-op if the progress object has been destroyed by
    // then.
    const auto post = [&](std::function<void(IngestProgress&)> fn) {
        MainThread::post(&progress, [guard, fn = std::move(fn)] {
            if (guard)
                fn(*guard);
        });
    };
    const BeforeVerify hook = currentHook();
    const Settings& settings = options.settings ? *options.settings : Settings::shared();

    // Preparation: the photos, their stored marks and camera data, in capture order.
    ScanProgress scanProgress;
    const PhotoScanner::ScanResult scanned = PhotoScanner::scan(options.source, scanProgress);
    QStringList keys;
    for (const Photo& photo : scanned.photos)
        keys << photo.key();
    const QSet<QString> photoKeys(keys.cbegin(), keys.cend());
    const QHash<QString, StoredPhoto> stored = storedMarks(options.source, keys, settings);

    std::vector<ParallelRead::Item> reads;
    // Each read is labelled with the photo's index in the scan, and the loop that builds the items
    // looks the metadata up by the same index. The scan list must keep its order until then.
    for (qsizetype i = 0; i < scanned.photos.size(); ++i)
        reads.emplace_back(QString::number(i), scanned.photos[i].displayURL);
    QHash<QString, PhotoMeta::WithLocation> metas;
    std::mutex metaMutex;
    PhotoMeta::readFiles(
        reads, [] { return false; },
        [&](PhotoMeta::Batch batch) {
            // The lock keeps the shared table whole if batches arrive from different threads.
            std::lock_guard l(metaMutex);
            for (auto it = batch.cbegin(); it != batch.cend(); ++it)
                metas.insert(it.key(), it.value());
        });

    std::vector<Item> items;
    items.reserve(size_t(scanned.photos.size()));
    for (qsizetype i = 0; i < scanned.photos.size(); ++i) {
        const Photo& photo = scanned.photos[i];
        const PhotoMeta meta = metas.value(QString::number(i)).first;
        // A photo without a capture date in its metadata is placed by the date from the scan.
        Item item{.photo = photo, .time = meta.captureDate.value_or(photo.date), .camera = meta.camera};
        item.files = photo.files;
        if (photo.sidecar)
            item.files << *photo.sidecar;
        else if (const auto xmp = scanned.sidecars.constFind(photo.key()); xmp != scanned.sidecars.cend())
            item.files << *xmp;
        // A sidecar named after the whole file name goes too: left on the
        // card, formatting the card would take it.
        for (const QString& file : photo.files) {
            const QString key = photoKeyForPath(file + QStringLiteral(".xmp"));
            if (photoKeys.contains(key))
                continue;  // the sidecar of a photo of that name
            // The contains() check keeps a sidecar already listed above from being copied twice.
            if (const auto xmp = scanned.sidecars.constFind(key);
                xmp != scanned.sidecars.cend() && !item.files.contains(*xmp)) {
                item.files << *xmp;
                item.fileSidecars.insert(*xmp, file);
            }
        }
        items.push_back(std::move(item));
    }
    // Stable, so photos with the same time keep their scan order and get the same sequence numbers
    // when the same card is imported again.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.time < b.time; });

    QStringList destinations{options.primary};
    if (options.backup)
        destinations << *options.backup;
    int filesTotal = 0;
    qint64 bytesTotal = 0;
    for (const Item& item : items)
        for (const QString& file : item.files) {
            // Three files of 10 MB each with a backup count as 6 files and 60 MB. A file whose
            // size cannot be read adds no bytes but is still counted.
            filesTotal += int(destinations.size());
            bytesTotal += sizeOf(file).value_or(0) * destinations.size();
        }
    post(
        [n = int(items.size()), filesTotal, bytesTotal](IngestProgress& p) { p.setTotals(n, filesTotal, bytesTotal); });

    QSet<QString> foldersUsed;
    std::set<QString> folders;  // every folder written into, both destinations
    SourceHashes hashes;
    bool anyMismatchOrFailure = false;
    int handled = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (progress.isCancelled()) {
            result.stopped = true;
            break;
        }
        const Item& item = items[i];
        const Photo& photo = item.photo;
        // The number is the photo's place in capture order, so a skipped or failed photo uses one
        // up too.
        const int seq = int(i) + 1;

        QStringList pieces;
        // The pattern is split after expansion and before cleaning, because sanitize() would turn
        // the separators into "-". Unusable levels are dropped: "2024//.raw" leaves just "2024".
        for (const QString& raw :
             expand(options.folderPattern, QString(), item.time, seq, item.camera).split(QLatin1Char('/'))) {
            // A hidden folder would hide its photos from every later scan.
            const QString piece = sanitize(raw);
            if (!isUsableName(piece))
                continue;
            pieces << piece;
        }
        const QString ownBase = baseOf(photo.name);
        QString base = sanitize(expand(options.namePattern, ownBase, item.time, seq, item.camera));
        if (!isUsableName(base))
            base = ownBase;

        post([name = photo.name](IngestProgress& p) { p.setCurrent(name); });
        bool allThere = true;
        bool anyFailure = false;
        bool besideDifferent = false;
        for (const QString& destination : destinations) {
            QString folder = QDir::cleanPath(destination);
            for (const QString& piece : pieces)
                folder += QLatin1Char('/') + piece;
            // A folder that cannot be made ends the work for this destination only; the other one
            // still gets its copies.
            if (const int err = makePath(folder)) {
                result.failed << photo.name + QStringLiteral(": ") + Error::systemText(err);
                anyFailure = true;
                continue;
            }
            if (destination == options.primary)
                foldersUsed.insert(folder);

            // The first suffix under which every file is either free or,
            // with skipping on, already there with the same bytes.
            if (folders.insert(folder).second)
                Temporaries::removeStale(folder);  // what a killed import left here
            std::optional<QString> suffix;
            QList<bool> there;
            std::optional<QString> differing;  // a name taken by other bytes
            // One suffix must suit all files of the photo so that they stay a set. If IMG_1.CR3 is
            // free but IMG_1.JPG holds other bytes, both become IMG_1-2. The search is made anew
            // for each destination, so the two may end up with different suffixes.
            for (int n = 1; n <= 999 && !suffix; ++n) {
                const QString candidate = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
                QList<bool> found;
                bool usable = true;
                for (const QString& file : item.files) {
                    const QString target = folder + QLatin1Char('/') + item.targetOf(file, base, candidate);
                    if (!existsAt(target)) {
                        found << false;
                        continue;
                    }
                    if (options.skipExisting && alreadyThere(file, target, hashes)) {
                        found << true;
                        continue;
                    }
                    if (options.skipExisting && !differing)
                        differing = target;
                    usable = false;
                    break;
                }
                if (usable) {
                    suffix = candidate;
                    // Parallel to item.files: the copy loop reads it by the same index. A list cut
                    // short by the break is never kept, as its suffix was not usable.
                    there = found;
                }
            }
            if (!suffix) {
                // Nothing in the folder is touched for it, its marks included.
                result.failed << photo.name + QStringLiteral(": every name up to -999 is taken in ") + folder;
                anyFailure = true;
                continue;
            }

            if (differing) {
                // Never passed over in silence: the user expected this photo
                // to be there already, and finds a second name beside it.
                besideDifferent = true;
                result.differing << *differing;
            }

            bool destFailed = false;
            for (qsizetype f = 0; f < item.files.size(); ++f) {
                const QString& file = item.files[f];
                const QString target = folder + QLatin1Char('/') + item.targetOf(file, base, *suffix);
                const qint64 bytes = sizeOf(file).value_or(0);
                if (there[f]) {
                    post([bytes](IngestProgress& p) { p.addFiles(1, bytes); });
                    continue;
                }
                allThere = false;
                // A failed file does not stop the photo's remaining files, but it does keep the
                // stored marks from being written in this destination.
                if (const auto error = copy(file, target, options.verify, hook)) {
                    result.failed << QFileInfo(file).fileName() + QStringLiteral(": ") + error->text;
                    anyFailure = destFailed = true;
                    continue;
                }
                ++result.filesCopied;
                result.bytesCopied += bytes;
                post([bytes](IngestProgress& p) { p.addFiles(1, bytes); });
            }

            // Comes after the copies so that marks from the store go into the sidecar under the
            // suffix just chosen. This also happens when every file was already there.
            const auto entry = stored.constFind(photo.key());
            if (!destFailed && entry != stored.cend()) {
                const QString sidecar = folder + QLatin1Char('/') + targetName(photo.sidecarURL(), base, *suffix);
                if (const Result<void> written = XMP::writeStored(*entry, sidecar); !written.ok())
                    result.failed << QFileInfo(sidecar).fileName() + QStringLiteral(": ") + written.error().text;
            }
        }
        if (besideDifferent)
            ++result.besideDifferent;
        // Each photo is tallied once over all destinations: present in the primary but newly
        // copied to the backup, it counts as copied, not skipped.
        if (anyFailure)
            anyMismatchOrFailure = true;
        else if (allThere)
            ++result.skipped;
        else
            ++result.copied;
        handled = seq;
        post([handled](IngestProgress& p) { p.setDone(handled); });
    }
    if (handled == int(items.size()))
        result.stopped = false;  // a stop asked after the last photo stops nothing

    // The copies' new names on the disk too, not only their bytes.
    for (const QString& folder : folders)
        syncFolder(folder);

    // With photos spread over several primary sub-folders, say two capture days, no single one
    // fits and the primary folder itself is opened. Backup folders are not considered.
    result.openFolder = foldersUsed.size() == 1 ? *foldersUsed.cbegin() : QDir::cleanPath(options.primary);
    // One line in failed is enough to withhold this, including one from a sidecar that could not
    // be written.
    result.verified = options.verify && result.failed.isEmpty() && !anyMismatchOrFailure;
    return result;
}

}  // namespace Ingester

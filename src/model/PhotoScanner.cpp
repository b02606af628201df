#include "model/PhotoScanner.h"

#include "imaging/VideoFile.h"
#include "platform/FileSystem.h"
#include "platform/NaturalCompare.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// ---------------------------------------------------------------- ScanProgress

void ScanProgress::deliver(std::vector<ScanEntry> entries, int photos) {
    QMutexLocker l(&lock);
    pending.insert(pending.end(), std::make_move_iterator(entries.begin()),
                   std::make_move_iterator(entries.end()));
    _files += photos;
    _folders += 1;
}

std::vector<ScanEntry> ScanProgress::takePending() {
    QMutexLocker l(&lock);
    return std::exchange(pending, {});
}

std::vector<ScanEntry> ScanProgress::takePending(bool* finished) {
    QMutexLocker l(&lock);
    if (finished)
        *finished = _finished;
    return std::exchange(pending, {});
}

namespace PhotoScanner {

const QSet<QString>& rawExtensions() {
    static const QSet<QString> set = {
        "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2",
        "pef", "dng", "srw", "3fr", "iiq", "x3f", "erf", "rwl", "mrw", "kdc", "dcr"};
    return set;
}

const QSet<QString>& imageExtensions() {
    static const QSet<QString> set = {"jpg", "jpeg", "heic", "heif", "hif",
                                      "png", "tif", "tiff", "webp"};
    return set;
}

bool isMediaExtension(const QString& ext) {
    return rawExtensions().contains(ext) || imageExtensions().contains(ext) ||
           VideoFile::extensions().contains(ext);
}

namespace {

struct FolderItem {
    QString url;
    QString path;  // relative
    int depth = 0;
};

struct WalkState {
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<FolderItem> work;
    int active = 0;
};

QString joinPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool keptFile(const QString& ext, const QString& name) {
    if (isMediaExtension(ext))
        return true;
    if (ext == QLatin1String("xmp") || ext == QLatin1String("thm"))
        return true;
    return ext == QLatin1String("xml") && VideoFile::isSonyClipXML(name);
}

// Lists one folder: its entries are delivered, its subfolders returned.
std::vector<FolderItem> listFolder(const FolderItem& item, ScanProgress& progress) {
    std::vector<FolderItem> children;
    const auto listing = FileSystem::listDirectory(item.url);
    if (!listing)
        return children;
    const QString parentName = lastPathComponent(item.url).toUpper();
    std::vector<ScanEntry> entries;
    int media = 0;
    for (const FileSystem::DirItem& di : *listing) {
        if (!di.propertiesRead)
            continue;
        const QString url = joinPath(item.url, di.name);
        if (di.isDirectory) {
            if (di.isPackage)
                continue;
            const int depth = item.depth + 1;
            if (depth > maxDepth)
                continue;
            if (di.name.toUpper() == QLatin1String("THMBNL") && parentName == QLatin1String("M4ROOT"))
                continue;
            if (FileSystem::exists(joinPath(url, QLatin1String(exportMarker))))
                continue;
            const QString path = item.path.isEmpty() ? di.name : item.path + u'/' + di.name;
            children.push_back({url, path, depth});
            continue;
        }
        const QString ext = lowerExtension(di.name);
        if (ext.isEmpty() || !keptFile(ext, di.name) || !di.isRegularFile)
            continue;
        if (isMediaExtension(ext))
            ++media;
        entries.push_back({url, ext, di.size.value_or(0), di.modified, item.path});
    }
    progress.deliver(std::move(entries), media);
    std::sort(children.begin(), children.end(), [](const FolderItem& a, const FolderItem& b) {
        return naturalCompare(a.path, b.path) < 0;
    });
    return children;
}

void worker(WalkState& state, ScanProgress& progress) {
    std::unique_lock lock(state.mutex);
    while (true) {
        if (progress.cancelled())
            break;
        bool done = false;
        while (state.work.empty()) {
            if (state.active == 0) {
                done = true;
                break;
            }
            state.condition.wait(lock);
            if (progress.cancelled()) {
                done = true;
                break;
            }
        }
        if (done)
            break;
        auto chosen = state.work.begin();
        const QString priority = progress.priority().value_or(QString());
        if (!priority.isEmpty()) {
            auto match = std::find_if(state.work.begin(), state.work.end(),
                                      [&](const FolderItem& f) { return matchesPriority(f.path, priority); });
            if (match != state.work.end())
                chosen = match;
        }
        FolderItem item = std::move(*chosen);
        state.work.erase(chosen);
        ++state.active;
        lock.unlock();

        std::vector<FolderItem> children = listFolder(item, progress);

        lock.lock();
        for (FolderItem& child : children)
            state.work.push_back(std::move(child));
        --state.active;
        state.condition.notify_all();
    }
    lock.unlock();
    state.condition.notify_all();
}

// The entries of one group, sorted and turned into a photo; none when the group
// has nothing that can be shown.
std::optional<Photo> makePhoto(std::vector<const ScanEntry*> group, qint64 id) {
    std::stable_sort(group.begin(), group.end(), [](const ScanEntry* a, const ScanEntry* b) {
        return QStringView(a->ext).compare(QStringView(b->ext), Qt::CaseSensitive) < 0;
    });
    const ScanEntry *raw = nullptr, *preferred = nullptr, *image = nullptr, *clip = nullptr;
    for (const ScanEntry* e : group) {
        if (!raw && rawExtensions().contains(e->ext)) raw = e;
        if (!preferred && (e->ext == QLatin1String("jpg") || e->ext == QLatin1String("jpeg"))) preferred = e;
        if (!image && imageExtensions().contains(e->ext)) image = e;
        if (!clip && VideoFile::extensions().contains(e->ext)) clip = e;
    }
    const ScanEntry* display = preferred ? preferred : image ? image : raw ? raw : clip;
    if (!display)
        return std::nullopt;
    const ScanEntry* naming = raw ? raw : display;

    Photo p;
    p.id = id;
    QStringList kinds;
    for (const ScanEntry* e : group) {
        p.files.append(e->url);
        p.totalBytes += e->size;
        if (!VideoFile::sideExtensions().contains(e->ext))
            kinds.append(e->ext.toUpper());
    }
    p.displayURL = display->url;
    if (raw)
        p.rawURL = raw->url;
    p.name = lastPathComponent(naming->url);
    p.kinds = kinds.join(QStringLiteral(" + "));
    p.folder = naming->folder;
    p.date = naming->date.value_or(distantPast());
    p.isVideo = VideoFile::extensions().contains(display->ext);
    return p;
}

}  // namespace

bool matchesPriority(const QString& path, const QString& priority) {
    return path == priority ||
           (path.size() > priority.size() && path.startsWith(priority) && path[priority.size()] == u'/');
}

qsizetype chooseNext(const QStringList& queuedPaths, const QString& priority) {
    if (!priority.isEmpty())
        for (qsizetype i = 0; i < queuedPaths.size(); ++i)
            if (matchesPriority(queuedPaths[i], priority))
                return i;
    return 0;
}

void walk(const QString& folder, ScanProgress& progress) {
    WalkState state;
    state.work.push_back({folder, QString(), 0});
    std::vector<std::thread> threads;
    threads.reserve(workerCount);
    for (int i = 0; i < workerCount; ++i)
        threads.emplace_back([&] { worker(state, progress); });
    for (std::thread& t : threads)
        t.join();
    progress.setFinished(true);
}

Result build(const std::vector<ScanEntry>& entries) {
    Result result;
    QHash<QString, std::vector<const ScanEntry*>> groups;
    std::vector<std::pair<QString, const ScanEntry*>> sideFiles;
    for (const ScanEntry& e : entries) {
        const QString key = photoKeyForPath(e.url);
        if (e.ext == QLatin1String("xmp"))
            result.sidecars.insert(key, e.url);
        else if (VideoFile::sideExtensions().contains(e.ext))
            sideFiles.emplace_back(key, &e);
        else
            groups[key].push_back(&e);
    }
    for (auto& [key, e] : sideFiles) {
        QString groupKey = key;
        if (e->ext == QLatin1String("xml")) {
            if (!groupKey.endsWith(QLatin1String("m01")))
                continue;
            groupKey.chop(3);
        }
        auto it = groups.find(groupKey);
        if (it == groups.end())
            continue;
        const bool hasClip = std::any_of(it->begin(), it->end(), [](const ScanEntry* g) {
            return VideoFile::extensions().contains(g->ext);
        });
        if (hasClip)
            it->push_back(e);
    }
    QStringList keys = groups.keys();
    // Equal under the natural order (names differing only in leading zeros)
    // fall back to code points, so the order never depends on the hash.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const int c = naturalCompare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    result.photos.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (auto photo = makePhoto(groups.value(keys[i]), i))
            result.photos.append(std::move(*photo));
    return result;
}

Result scan(const QString& folder, ScanProgress& progress) {
    walk(folder, progress);
    if (progress.cancelled())
        return {};
    return build(progress.takePending());
}

Result scan(const QString& folder) {
    ScanProgress progress;
    return scan(folder, progress);
}

}  // namespace PhotoScanner

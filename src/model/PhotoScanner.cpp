#include "model/PhotoScanner.h"

#include "model/ClipNames.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"
#include "platform/NaturalCompare.h"
#include "platform/ParallelFor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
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


namespace {

enum class ExtKind : quint8 { other, raw, image, video, side, xmp };

// Extensions are tested for every file of every scan: classify them by their
// packed ASCII code instead of hashing into the sets.
constexpr quint32 pack(const char* e) {
    quint32 v = 0;
    for (int i = 0; e[i]; ++i)
        v = (v << 8) | quint8(e[i]);
    return v;
}

ExtKind extKind(QStringView ext) {
    if (ext.isEmpty() || ext.size() > 4)
        return ExtKind::other;
    quint32 v = 0;
    for (QChar c : ext) {
        if (c.unicode() >= 128)
            return ExtKind::other;
        v = (v << 8) | quint8(c.unicode());
    }
    struct Entry { quint32 code; ExtKind kind; };
    static const std::vector<Entry> table = [] {
        std::vector<Entry> t;
        for (const QString& e : rawExtensions()) t.push_back({pack(qPrintable(e)), ExtKind::raw});
        for (const QString& e : imageExtensions()) t.push_back({pack(qPrintable(e)), ExtKind::image});
        for (const QString& e : VideoFile::extensions()) t.push_back({pack(qPrintable(e)), ExtKind::video});
        for (const QString& e : VideoFile::sideExtensions()) t.push_back({pack(qPrintable(e)), ExtKind::side});
        t.push_back({pack("xmp"), ExtKind::xmp});
        std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
        return t;
    }();
    const auto it = std::lower_bound(table.begin(), table.end(), v,
                                     [](const Entry& e, quint32 code) { return e.code < code; });
    return it != table.end() && it->code == v ? it->kind : ExtKind::other;
}

ExtKind kindOfEntry(const ScanEntry& e) { return e.kindCode != 0xff ? ExtKind(e.kindCode) : extKind(e.ext); }

bool isMedia(ExtKind k) { return k == ExtKind::raw || k == ExtKind::image || k == ExtKind::video; }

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

bool keptFile(ExtKind kind, const QString& ext, const QString& name) {
    if (isMedia(kind) || kind == ExtKind::xmp)
        return true;
    if (kind != ExtKind::side)
        return false;
    return ext == QLatin1String("thm") || VideoFile::isSonyClipXML(name);
}

// Lists one folder: its entries are delivered, its subfolders returned.
std::vector<FolderItem> listFolder(const FolderItem& item, ScanProgress& progress) {
    std::vector<FolderItem> children;
    const auto listing = FileSystem::listDirectory(item.url);
    if (!listing)
        return children;
    const QString parentName = lastPathComponent(item.url).toUpper();
    std::vector<ScanEntry> entries;
    int media = 0, skipped = 0;
    for (const FileSystem::DirItem& di : *listing) {
        if (!di.propertiesRead) {
            qCDebug(lcScan).noquote() << "skipped" << di.name << "in" << item.url << "- it cannot be examined";
            continue;
        }
        if (!di.nameIsText) {
            // Its decoded name names no file: opening it would fail and its
            // sidecar would land under a name of replacement characters.
            // Counted, so the user learns why it is missing.
            const QString ext = lowerExtension(di.name);
            if ((di.isDirectory && !di.isPackage) ||
                (di.isRegularFile && !ext.isEmpty() && keptFile(extKind(ext), ext, di.name))) {
                ++skipped;
                qCDebug(lcScan).noquote() << "skipped" << di.name << "in" << item.url << "- its name is not UTF-8";
            }
            continue;
        }
        const QString url = joinPath(item.url, di.name);
        if (di.isDirectory) {
            auto skip = [&url](const char* why) { qCDebug(lcScan).noquote() << "skipped folder" << url << "-" << why; };
            if (di.isPackage) {
                skip("it is a bundle");
                continue;
            }
            const int depth = item.depth + 1;
            if (depth > maxDepth) {
                skip("it lies too deep");
                continue;
            }
            if (di.name.toUpper() == QLatin1String("THMBNL") && parentName == QLatin1String("M4ROOT")) {
                skip("it holds a camera's clip thumbnails");
                continue;
            }
            if (FileSystem::exists(joinPath(url, QLatin1String(exportMarker)))) {
                skip("an export wrote it (it holds the export marker)");
                continue;
            }
            const QString path = item.path.isEmpty() ? di.name : item.path + u'/' + di.name;
            children.push_back({url, path, depth});
            continue;
        }
        const QString ext = lowerExtension(di.name);
        const ExtKind kind = extKind(ext);
        if (ext.isEmpty() || !keptFile(kind, ext, di.name))
            continue;
        if (!di.isRegularFile) {
            qCDebug(lcScan).noquote() << "skipped" << url << "- it is not a regular file";
            continue;
        }
        if (isMedia(kind))
            ++media;
        entries.push_back({url, ext, di.size.value_or(0), di.modified, item.path, quint8(kind)});
    }
    if (skipped)
        progress.addSkippedNames(skipped);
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
    // Groups hold a handful of files: an insertion sort keeps equal extensions
    // in scan order without the buffer std::stable_sort allocates per call.
    for (size_t i = 1; i < group.size(); ++i)
        for (size_t j = i; j > 0 && QStringView(group[j]->ext).compare(QStringView(group[j - 1]->ext)) < 0; --j)
            std::swap(group[j], group[j - 1]);
    const ScanEntry *raw = nullptr, *preferred = nullptr, *image = nullptr, *clip = nullptr;
    for (const ScanEntry* e : group) {
        const ExtKind k = kindOfEntry(*e);
        if (!raw && k == ExtKind::raw) raw = e;
        if (!preferred && (e->ext == QLatin1String("jpg") || e->ext == QLatin1String("jpeg"))) preferred = e;
        if (!image && k == ExtKind::image) image = e;
        if (!clip && k == ExtKind::video) clip = e;
    }
    const ScanEntry* display = preferred ? preferred : image ? image : raw ? raw : clip;
    if (!display)
        return std::nullopt;
    const ScanEntry* naming = raw ? raw : display;

    Photo p;
    p.kinds.reserve(16);
    p.id = id;
    p.files.reserve(qsizetype(group.size()));
    for (const ScanEntry* e : group) {
        p.files.append(e->url);
        p.totalBytes += e->size;
        if (kindOfEntry(*e) != ExtKind::side) {
            if (!p.kinds.isEmpty())
                p.kinds += QLatin1String(" + ");
            for (QChar c : e->ext)
                p.kinds += c.toUpper();
        }
    }
    p.displayURL = display->url;
    if (raw)
        p.rawURL = raw->url;
    p.name = lastPathComponent(naming->url);
    p.folder = naming->folder;
    p.date = naming->date.value_or(distantPast());
    p.isVideo = kindOfEntry(*display) == ExtKind::video;
    return p;
}

}  // namespace

bool isMediaExtension(const QString& ext) { return isMedia(extKind(ext)); }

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

namespace {

using Group = std::vector<const ScanEntry*>;


// Extensions that name one kind of file, so IMG_1.JPG and img_1.jpeg collide too.
QStringView kindOf(const QString& ext) {
    if (ext == QLatin1String("jpeg")) return u"jpg";
    if (ext == QLatin1String("tiff")) return u"tif";
    if (ext == QLatin1String("heif") || ext == QLatin1String("hif")) return u"heic";
    return ext;
}

// The path without extension, in its real case; a clip XML drops its "M01".
QString exactStem(const ScanEntry& e) {
    QString stem = removingExtension(e.url);
    if (e.ext == QLatin1String("xml"))
        stem.chop(3);
    return stem;
}

// Groups hold a handful of files, so pairwise comparison beats a set.
bool holdsTwoOfAKind(const Group& group) {
    if (group.size() < 2)
        return false;
    for (size_t i = 0; i < group.size(); ++i) {
        const ExtKind k = kindOfEntry(*group[i]);
        if (k == ExtKind::side)
            continue;
        // Files of different kinds (a RAW and its JPEG) never name one format,
        // so the extensions' text is only read for files of the same kind.
        for (size_t j = i + 1; j < group.size(); ++j)
            if (kindOfEntry(*group[j]) == k && kindOf(group[j]->ext) == kindOf(group[i]->ext))
                return true;
    }
    return false;
}

// Splits a group whose key joins files that differ only by letter case and
// hold two files of one kind: each real spelling becomes its own photo. Side
// files follow their own spelling, else the first part with a clip.
std::vector<std::pair<QString, Group>> splitByCase(const Group& group) {
    std::vector<std::pair<QString, Group>> parts;  // exact stem -> entries
    auto partFor = [&](const QString& stem) -> Group* {
        for (auto& [s, g] : parts)
            if (s == stem)
                return &g;
        return nullptr;
    };
    for (const ScanEntry* e : group) {
        if (kindOfEntry(*e) == ExtKind::side)
            continue;
        const QString stem = exactStem(*e);
        if (Group* g = partFor(stem))
            g->push_back(e);
        else
            parts.emplace_back(stem, Group{e});
    }
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const ScanEntry* e : group) {
        if (kindOfEntry(*e) != ExtKind::side)
            continue;
        Group* target = partFor(exactStem(*e));
        if (!target)
            for (auto& [s, g] : parts)
                if (std::any_of(g.begin(), g.end(), [](const ScanEntry* x) { return kindOfEntry(*x) == ExtKind::video; })) {
                    target = &g;
                    break;
                }
        if (target)
            target->push_back(e);
    }
    return parts;
}

}  // namespace

Result build(const std::vector<ScanEntry>& entries) {
    Result result;
    QHash<QString, Group> groups;
    std::vector<std::pair<QString, const ScanEntry*>> sideFiles;
    std::vector<std::pair<QString, const ScanEntry*>> sidecarFiles;
    std::vector<QString> keys(entries.size());
    parallelFor(entries.size(), workerCount, [&](size_t i) { keys[i] = photoKeyForPath(entries[i].url); });
    groups.reserve(qsizetype(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const ScanEntry& e = entries[i];
        const QString& key = keys[i];
        const ExtKind kind = kindOfEntry(e);
        if (kind == ExtKind::xmp)
            sidecarFiles.emplace_back(key, &e);
        else if (kind == ExtKind::side)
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
            return kindOfEntry(*g) == ExtKind::video;
        });
        if (hasClip)
            it->push_back(e);
    }

    // (key, variant, entries); variants only where a group had to be split.
    struct Slot { QString key; int variant; Group entries; };
    std::vector<Slot> parts;
    parts.reserve(groups.size());
    QHash<QString, QHash<QString, int>> variantsByKey;  // key -> exact stem -> variant
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        if (!holdsTwoOfAKind(*it)) {
            parts.push_back({it.key(), 0, std::move(*it)});
            continue;
        }
        int variant = 0;
        for (auto& [stem, part] : splitByCase(*it)) {
            variantsByKey[it.key()].insert(stem, variant);
            parts.push_back({it.key(), variant++, std::move(part)});
        }
    }
    // Equal under the natural order (names differing only in leading zeros)
    // fall back to code points, so the order never depends on the hash.
    // Indices are sorted, not the groups, so a swap moves one integer.
    // Collation keys are the costly part of the sort; each worker makes its
    // own. The folders every key shares are left out: cut after a "/", they
    // cannot change the order, and shorter keys compare faster.
    qsizetype shared = parts.empty() ? 0 : parts[0].key.size();
    for (const Slot& slot : parts) {
        const QString& k = slot.key;
        shared = std::min(shared, k.size());
        shared = std::mismatch(k.constData(), k.constData() + shared, parts[0].key.constData()).first - k.constData();
    }
    if (!parts.empty())
        shared = parts[0].key.left(shared).lastIndexOf(u'/') + 1;
    std::vector<std::optional<QCollatorSortKey>> sortKeys(parts.size());
    parallelFor(parts.size(), workerCount,
                [&](size_t i) { sortKeys[i].emplace(naturalSortKey(QStringView(parts[i].key).mid(shared))); });
    std::vector<size_t> order(parts.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        if (const int c = sortKeys[x]->compare(*sortKeys[y]); c != 0) return c < 0;
        const Slot& a = parts[x];
        const Slot& b = parts[y];
        if (a.key != b.key) return a.key < b.key;
        return a.variant < b.variant;
    });
    // Photos are made on this thread: they share their folders' strings, and
    // workers counting those references cost more than they save.
    result.photos.reserve(qsizetype(order.size()));
    std::vector<const Slot*> slotOf;  // by photo, for the sidecars below
    slotOf.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        Slot& slot = parts[order[i]];
        if (auto photo = makePhoto(std::move(slot.entries), qint64(i))) {
            photo->keyVariant = slot.variant;
            result.photos.append(std::move(*photo));
            slotOf.push_back(&slot);
        }
    }

    // A later sidecar with the same key replaces an earlier one, unless the
    // earlier one is spelled exactly as its photo; a case variant's sidecar
    // (its own spelling) goes to that variant. The photo learns the real
    // name, so IMG_0001.XMP is the file written for IMG_0001.JPG and no
    // IMG_0001.xmp is ever made beside it.
    if (sidecarFiles.empty())
        return result;
    QHash<QString, qsizetype> photoByKey;
    photoByKey.reserve(result.photos.size());
    for (qsizetype i = 0; i < result.photos.size(); ++i) {
        // The group's key is the photo's: no second lower-casing of its path.
        const Slot& slot = *slotOf[size_t(i)];
        photoByKey.insert(slot.variant > 0 ? slot.key + u'#' + QString::number(slot.variant + 1) : slot.key, i);
    }
    auto exactSpelling = [&](qsizetype photo, const QString& url) {
        const Photo& p = result.photos[photo];
        return removingExtension(url) == removingExtension(p.rawURL.value_or(p.displayURL));
    };
    for (auto& [key, e] : sidecarFiles) {
        const auto variants = variantsByKey.constFind(key);
        if (variants != variantsByKey.constEnd()) {
            const int v = variants->value(removingExtension(e->url), 0);
            if (v > 0)
                key += u'#' + QString::number(v + 1);
        }
        const auto photo = photoByKey.constFind(key);
        if (photo != photoByKey.constEnd()) {
            const auto earlier = result.sidecars.constFind(key);
            if (earlier != result.sidecars.constEnd() && exactSpelling(*photo, *earlier) &&
                !exactSpelling(*photo, e->url))
                continue;
            result.photos[*photo].sidecar = e->url;
        }
        result.sidecars.insert(key, e->url);
    }
    return result;
}

Result scan(const QString& folder, ScanProgress& progress) {
    walk(folder, progress);
    if (progress.cancelled())
        return {};
    Result result = build(progress.takePending());
    result.skippedNames = progress.skippedNames();
    return result;
}

Result scan(const QString& folder) {
    ScanProgress progress;
    return scan(folder, progress);
}

}  // namespace PhotoScanner

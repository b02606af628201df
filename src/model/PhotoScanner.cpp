#include "model/PhotoScanner.h"

#include "model/ClipNames.h"
#include "model/FolderTree.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"
#include "platform/NaturalCompare.h"
#include "platform/ParallelFor.h"
#include "platform/Paths.h"
#include "platform/Temporaries.h"

#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <type_traits>

// ---------------------------------------------------------------- ScanProgress

void ScanProgress::deliver(std::vector<ScanEntry> entries, int photos) {
    std::lock_guard l(lock);
    pending.insert(pending.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    files_ += photos;
    folders_ += 1;
}

std::vector<ScanEntry> ScanProgress::takePending() {
    std::lock_guard l(lock);
    return std::exchange(pending, {});
}

std::vector<ScanEntry> ScanProgress::takePending(bool* finished) {
    std::lock_guard l(lock);
    if (finished)
        *finished = finished_;
    return std::exchange(pending, {});
}

namespace PhotoScanner {

const QSet<QString>& rawExtensions() {
    static const QSet<QString> set = {"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2",
                                      "pef", "dng", "srw", "3fr", "iiq", "x3f", "erf", "rwl", "mrw", "kdc", "dcr"};
    return set;
}

const QSet<QString>& imageExtensions() {
    static const QSet<QString> set = {"jpg", "jpeg", "heic", "heif", "hif", "png", "tif", "tiff", "webp"};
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
    struct Entry {
        quint32 code;
        ExtKind kind;
    };
    static const std::vector<Entry> table = [] {
        std::vector<Entry> t;
        for (const QString& e : rawExtensions())
            t.push_back({pack(qPrintable(e)), ExtKind::raw});
        for (const QString& e : imageExtensions())
            t.push_back({pack(qPrintable(e)), ExtKind::image});
        for (const QString& e : VideoFile::extensions())
            t.push_back({pack(qPrintable(e)), ExtKind::video});
        for (const QString& e : VideoFile::sideExtensions())
            t.push_back({pack(qPrintable(e)), ExtKind::side});
        t.push_back({pack("xmp"), ExtKind::xmp});
        std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
        return t;
    }();
    const auto it =
        std::lower_bound(table.begin(), table.end(), v, [](const Entry& e, quint32 code) { return e.code < code; });
    return it != table.end() && it->code == v ? it->kind : ExtKind::other;
}

ExtKind kindOfEntry(const ScanEntry& e) {
    return e.kindCode != 0xff ? ExtKind(e.kindCode) : extKind(e.ext);
}

bool isMedia(ExtKind k) {
    return k == ExtKind::raw || k == ExtKind::image || k == ExtKind::video;
}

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
    QList<QByteArray> temporaries;
    const auto listing = FileSystem::listDirectory(item.url, &temporaries);
    if (!listing)
        return children;
    // What a killed Kelvo left half-written here goes as the folder opens.
    Temporaries::removeStale(item.url, temporaries);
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
        entries.push_back({url, ext, di.size.value_or(0), di.modified, item.path, quint8(kind), photoKeyForPath(url)});
    }
    if (skipped)
        progress.addSkippedNames(skipped);
    progress.deliver(std::move(entries), media);
    std::sort(children.begin(), children.end(),
              [](const FolderItem& a, const FolderItem& b) { return naturalCompare(a.path, b.path) < 0; });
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
        if (!raw && k == ExtKind::raw)
            raw = e;
        if (!preferred && (e->ext == QLatin1String("jpg") || e->ext == QLatin1String("jpeg")))
            preferred = e;
        if (!image && k == ExtKind::image)
            image = e;
        if (!clip && k == ExtKind::video)
            clip = e;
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

bool isMediaExtension(const QString& ext) {
    return isMedia(extKind(ext));
}

bool walkReaches(const QString& root, const QString& folder) {
    const QString top = Paths::standardized(root);
    const QString inner = Paths::standardized(folder);
    if (!Paths::isSameOrInside(inner, top))
        return false;
    const QStringList names = inner.mid(top.size()).split(u'/', Qt::SkipEmptyParts);
    if (names.size() > maxDepth)
        return false;
    QString url = top;
    QString parentName = lastPathComponent(top).toUpper();
    for (const QString& name : names) {
        url = joinPath(url, name);
        if (name.startsWith(u'.') || FileSystem::isPackageName(name) || QFileInfo(url).isSymLink() ||
            (name.toUpper() == QLatin1String("THMBNL") && parentName == QLatin1String("M4ROOT")) ||
            FileSystem::exists(joinPath(url, QLatin1String(exportMarker))))
            return false;
        parentName = name.toUpper();
    }
    return true;
}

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
    parallelTasks(workerCount, [&](size_t) { worker(state, progress); });
    progress.setFinished(true);
}

namespace {

using Group = std::vector<const ScanEntry*>;

// Extensions that name one kind of file, so IMG_1.JPG and img_1.jpeg collide too.
QStringView kindOf(const QString& ext) {
    if (ext == QLatin1String("jpeg"))
        return u"jpg";
    if (ext == QLatin1String("tiff"))
        return u"tif";
    if (ext == QLatin1String("heif") || ext == QLatin1String("hif"))
        return u"heic";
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
                if (std::any_of(g.begin(), g.end(),
                                [](const ScanEntry* x) { return kindOfEntry(*x) == ExtKind::video; })) {
                    target = &g;
                    break;
                }
        if (target)
            target->push_back(e);
    }
    return parts;
}

}  // namespace

namespace {

// Which of two sidecars with one photo key the photo gets: the one spelled as
// the photo's own name (its stem, when there is a photo), then the one named
// as Kelvo names a new one (extension "xmp"), then the first in code-point
// order. Never the order they were found in.
bool betterSidecar(const QString& a, const QString& b, const std::optional<QString>& photoStem) {
    if (photoStem) {
        const bool exactA = removingExtension(a) == *photoStem, exactB = removingExtension(b) == *photoStem;
        if (exactA != exactB)
            return exactA;
    }
    const bool plainA = a.endsWith(QLatin1String(".xmp")), plainB = b.endsWith(QLatin1String(".xmp"));
    if (plainA != plainB)
        return plainA;
    return a < b;
}

QString variantKey(const QString& key, int variant) {
    return variant > 0 ? key + u'#' + QString::number(variant + 1) : key;
}

}  // namespace

StreamingBuild::Change StreamingBuild::add(std::vector<ScanEntry> entries) {
    Change change;
    parallelFor(entries.size(), workerCount, [&](size_t i) {
        if (entries[i].key.isEmpty())
            entries[i].key = photoKeyForPath(entries[i].url);
    });
    QSet<QString> touched;
    std::vector<QString> order;  // touched keys as first met, so batches build in a fixed order
    // A whole folder arrives as one batch: growing the tables step by step
    // rehashes every path key several times over.
    touched.reserve(qsizetype(entries.size()));
    order.reserve(entries.size());
    media_.reserve(media_.size() + qsizetype(entries.size()));
    slots_.reserve(slots_.size() + qsizetype(entries.size()));
    auto touch = [&](const QString& key) {
        if (!touched.contains(key)) {
            touched.insert(key);
            order.push_back(key);
        }
    };
    change.keys.reserve(qsizetype(entries.size()));
    for (ScanEntry& entry : entries) {
        entries_.push_back(std::move(entry));
        const ScanEntry* e = &entries_.back();
        change.keys.append(e->key);
        const ExtKind kind = kindOfEntry(*e);
        if (kind == ExtKind::xmp) {
            xmpFiles_[e->key].push_back(e);
            touch(e->key);
        } else if (kind == ExtKind::side) {
            QString groupKey = e->key;
            if (e->ext == QLatin1String("xml")) {
                if (!groupKey.endsWith(QLatin1String("m01")))
                    continue;
                groupKey.chop(3);
            }
            sideFiles_[groupKey].push_back(e);
            touch(groupKey);
        } else {
            media_[e->key].push_back(e);
            touch(e->key);
        }
    }
    for (const QString& key : order)
        rebuild(key, change);
    return change;
}

void StreamingBuild::rebuild(const QString& key, Change& change) {
    Group group;
    if (const auto media = media_.constFind(key); media != media_.constEnd()) {
        group = *media;
        const bool hasClip = std::any_of(group.begin(), group.end(),
                                         [](const ScanEntry* g) { return kindOfEntry(*g) == ExtKind::video; });
        if (const auto side = sideFiles_.constFind(key); hasClip && side != sideFiles_.constEnd())
            group.insert(group.end(), side->begin(), side->end());
    }

    Slot slot;
    QHash<QString, int> variants;  // exact stem -> variant, where the group had to be split
    auto addPhoto = [&](Group entries, int variant) {
        if (auto photo = makePhoto(std::move(entries), 0)) {
            photo->keyVariant = variant;
            slot.photos.push_back({std::move(*photo), variantKey(key, variant), key, std::nullopt});
            if (variant > 0)
                change.keys.append(slot.photos.back().key);
        }
    };
    if (!group.empty() && !holdsTwoOfAKind(group)) {
        addPhoto(std::move(group), 0);
    } else if (!group.empty()) {
        int variant = 0;
        for (auto& [stem, part] : splitByCase(group)) {
            variants.insert(stem, variant);
            addPhoto(std::move(part), variant++);
        }
    }

    // A case variant's sidecar (its own spelling) goes to that variant. The
    // photo learns the real name, so IMG_0001.XMP is the file written for
    // IMG_0001.JPG and no IMG_0001.xmp is ever made beside it.
    auto photoFor = [&](const QString& photoKey) -> Record* {
        for (Record& r : slot.photos)
            if (r.key == photoKey)
                return &r;
        return nullptr;
    };
    if (const auto xmps = xmpFiles_.constFind(key); xmps != xmpFiles_.constEnd()) {
        for (const ScanEntry* e : *xmps) {
            const QString photoKey = variantKey(key, variants.value(removingExtension(e->url), 0));
            const Record* photo = photoFor(photoKey);
            const std::optional<QString> stem =
                photo ? std::optional(removingExtension(photo->photo.rawURL.value_or(photo->photo.displayURL)))
                      : std::nullopt;
            auto chosen = std::find_if(slot.sidecars.begin(), slot.sidecars.end(),
                                       [&](const auto& s) { return s.first == photoKey; });
            if (chosen == slot.sidecars.end())
                slot.sidecars.emplace_back(photoKey, e);
            else if (betterSidecar(e->url, chosen->second->url, stem))
                chosen->second = e;
        }
        for (const auto& [photoKey, e] : slot.sidecars)
            if (Record* photo = photoFor(photoKey))
                photo->photo.sidecar = e->url;
    }

    const auto old = slots_.constFind(key);
    // A photo that only gained a sidecar keeps its name's collation key.
    if (old != slots_.constEnd())
        for (Record& r : slot.photos)
            for (const Record& was : old->photos)
                if (was.key == r.key && was.photo.name == r.photo.name)
                    r.nameKey = was.nameKey;
    // What changed against the sidecars chosen before: the new choices are
    // read, and what the old ones gave is dropped.
    auto chosenIn = [](const Slot& s, const QString& photoKey) -> const ScanEntry* {
        for (const auto& [k, e] : s.sidecars)
            if (k == photoKey)
                return e;
        return nullptr;
    };
    for (const auto& [photoKey, e] : slot.sidecars) {
        const ScanEntry* before = old != slots_.constEnd() ? chosenIn(*old, photoKey) : nullptr;
        if (before == e)
            continue;
        change.sidecarsToRead.insert(photoKey, e->url);
        if (before)
            change.replacedSidecars.append(photoKey);
    }
    if (old != slots_.constEnd())
        for (const auto& [photoKey, e] : old->sidecars)
            if (!chosenIn(slot, photoKey))
                change.replacedSidecars.append(photoKey);

    if (slot.photos.empty() && slot.sidecars.empty())
        slots_.remove(key);
    else
        slots_.emplace(key, std::move(slot));  // insert would copy every photo of the slot
}

StreamingBuild::Listing StreamingBuild::list(SortOrder sort, const QHash<QString, QDateTime>& dates) {
    std::vector<Record*> records;
    for (Slot& slot : slots_)
        for (Record& r : slot.photos)
            records.push_back(&r);
    if (sort == SortOrder::folder) {
        std::vector<Record*> missing;
        for (Record* r : records)
            if (!r->nameKey)
                missing.push_back(r);
        parallelFor(missing.size(), workerCount,
                    [&](size_t i) { missing[i]->nameKey.emplace(naturalSortKey(missing[i]->photo.name)); });
    }
    QList<Photo> photos;
    SortOrderOps::Known known;
    photos.reserve(qsizetype(records.size()));
    known.keys.reserve(qsizetype(records.size()));
    known.nameKeys.reserve(records.size());
    for (const Record* r : records) {
        photos.append(r->photo);
        known.keys.append(r->key);
        known.nameKeys.push_back(r->nameKey ? &*r->nameKey : nullptr);
    }
    // Where the order holds two photos equal, key order decides, as in build.
    // All keys share the opened folder, so comparing them whole orders them
    // as their collation keys without that prefix do; it is rare enough to
    // need no keys of its own.
    known.before = [&](int i, int j) {
        const Record& a = *records[size_t(i)];
        const Record& b = *records[size_t(j)];
        if (const int c = naturalCompare(a.baseKey, b.baseKey); c != 0)
            return c < 0;
        if (a.baseKey != b.baseKey)
            return a.baseKey < b.baseKey;
        return a.photo.keyVariant < b.photo.keyVariant;
    };
    Listing listing;
    listing.photos.reserve(photos.size());
    listing.keys.reserve(photos.size());
    for (int position : SortOrderOps::order(sort, photos, dates, known)) {
        listing.photos.append(std::move(photos[position]));
        listing.photos.last().id = listing.photos.size() - 1;
        listing.keys.append(known.keys[position]);
    }
    return listing;
}

ScanResult StreamingBuild::result() const& {
    return collect(*this);
}

ScanResult StreamingBuild::result() && {
    return collect(*this);
}

template <class Build>
ScanResult StreamingBuild::collect(Build& build) {
    constexpr bool take = !std::is_const_v<Build>;
    using RecordPointer = std::conditional_t<take, Record*, const Record*>;
    ScanResult result;
    std::vector<RecordPointer> records;
    for (auto& slot : build.slots_) {
        for (auto& r : slot.photos)
            records.push_back(&r);
        for (const auto& [photoKey, e] : slot.sidecars)
            result.sidecars.insert(photoKey, e->url);
    }
    // Equal under the natural order (names differing only in leading zeros)
    // fall back to code points, so the order never depends on the hash.
    // Collation keys are the costly part of the sort; each worker makes its
    // own. The folders every key shares are left out: cut after a "/", they
    // cannot change the order, and shorter keys compare faster.
    qsizetype shared = records.empty() ? 0 : records[0]->baseKey.size();
    for (const Record* r : records) {
        const QString& k = r->baseKey;
        shared = std::min(shared, k.size());
        shared =
            std::mismatch(k.constData(), k.constData() + shared, records[0]->baseKey.constData()).first - k.constData();
    }
    if (!records.empty())
        shared = records[0]->baseKey.left(shared).lastIndexOf(u'/') + 1;
    std::vector<std::optional<QCollatorSortKey>> sortKeys(records.size());
    parallelFor(records.size(), workerCount,
                [&](size_t i) { sortKeys[i].emplace(naturalSortKey(QStringView(records[i]->baseKey).mid(shared))); });
    std::vector<size_t> order(records.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        if (const int c = sortKeys[x]->compare(*sortKeys[y]); c != 0)
            return c < 0;
        const Record& a = *records[x];
        const Record& b = *records[y];
        if (a.baseKey != b.baseKey)
            return a.baseKey < b.baseKey;
        return a.photo.keyVariant < b.photo.keyVariant;
    });
    result.photos.reserve(qsizetype(order.size()));
    for (size_t i : order) {
        // A folder of 20,000 photos is copied and freed again otherwise.
        if constexpr (take)
            result.photos.append(std::move(records[i]->photo));
        else
            result.photos.append(records[i]->photo);
        result.photos.last().id = result.photos.size() - 1;
    }
    return result;
}

ScanResult build(const std::vector<ScanEntry>& entries) {
    StreamingBuild grouping;
    grouping.add(entries);
    return std::move(grouping).result();
}

ScanResult scan(const QString& folder, ScanProgress& progress) {
    walk(folder, progress);
    if (progress.cancelled())
        return {};
    StreamingBuild grouping;
    grouping.add(progress.takePending());
    ScanResult result = std::move(grouping).result();
    result.skippedNames = progress.skippedNames();
    return result;
}

ScanResult scan(const QString& folder) {
    ScanProgress progress;
    return scan(folder, progress);
}

}  // namespace PhotoScanner

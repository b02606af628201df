/*
 * Answers requests for a photo's analysis from a map in memory, from a folder's saved file, or by
 * running the functions given to the constructor and to setPasses. A batch goes through
 * analyzeAll: it merges the saved file, reports the hits on the calling thread, then sends the
 * remaining photos through onWorkers once or in two passes, and saves at the end. New results
 * enter the map under lock_ before they are reported. The setters write plain members without that
 * lock, so they have to run before analyses start. The map is keyed by photo and byte count, while
 * reports use the photo key alone.
 */
#include "assist/AnalysisCache.h"

#include "assist/ImageMeasures.h"
#include "assist/PhotoAnalyzer.h"
#include "assist/SavedAnalysis.h"
#include "platform/AppPaths.h"
#include "platform/FileReader.h"
#include "platform/FileSystem.h"
#include "platform/ParallelFor.h"
#include "platform/ThreadPriority.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

// The setters run inside the static's initialiser. C++ lets one thread through it and makes the
// others wait, so no caller gets the instance half configured.
AnalysisCache& AnalysisCache::shared() {
    // Never destroyed: a batch still running on a background thread when the
    // process exits must not meet a cache that is being taken down.
    static AnalysisCache* instance = [] {
        auto* made =
            new AnalysisCache([](const QString& file) { return PhotoAnalyzer::shared().run(file); }, &smallExposure,
                              [] { return AppPaths::cacheDir() + QStringLiteral("/analysis"); });
        // Every model runs on the processor here: the analysis takes the cores
        // the display does not need, in the idle class so that stepping never
        // waits for it, and gives the Assist notes their parts of every photo
        // before it reads text and labels.
        made->setWorkers(ThreadPriority::idleWorkers());
        made->setIdlePriority(true);
        made->setPasses(
            [](const QString& file) -> std::optional<FirstPass> {
                auto pass = PhotoAnalyzer::shared().runFirstPass(file);
                if (!pass)
                    return std::nullopt;
                return FirstPass{std::move(pass->analysis), std::move(pass->working)};
            },
            [](const QString& file, const QImage& working, const PhotoAnalysis& first) {
                return PhotoAnalyzer::shared().runRest(file, working, first);
            });
        return made;
    }();
    return *instance;
}

// Takes the brightness from a small grey rendering, which spares the full analysis. A failed
// decode or a failed rendering both give none.
std::optional<Exposure> AnalysisCache::smallExposure(const QString& file) {
    const auto working = PhotoAnalyzer::decode(file, smallPixel);
    if (!working)
        return std::nullopt;
    const auto gray = GrayImage::render(*working, smallPixel, std::nullopt);
    if (!gray)
        return std::nullopt;
    return ImageMeasures::exposure(*gray);
}

AnalysisCache::AnalysisCache(Run run, ExposureOf exposure, std::function<QString()> cacheFolder)
    : run_(std::move(run)), exposure_(std::move(exposure)), cacheFolder_(std::move(cacheFolder)) {}

void AnalysisCache::setWorkers(int workers) {
    // With zero workers onWorkers would start no thread and return without analysing anything, so
    // at least one is kept.
    workers_ = std::max(workers, 1);
}

QString AnalysisCache::cacheKey(const Photo& photo) {
    return photo.key() + QLatin1Char('|') + QString::number(photo.totalBytes);
}

QString AnalysisCache::standardized(const QString& folder) {
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

std::optional<PhotoAnalysis> AnalysisCache::cached(const QString& cacheKey) const {
    std::lock_guard l(lock_);
    const auto it = cache_.constFind(cacheKey);
    if (it == cache_.constEnd())
        return std::nullopt;
    // A copy is returned, so the caller can go on using it after the lock is released and other
    // threads change the map.
    return *it;
}

void AnalysisCache::store(const QString& key, const PhotoAnalysis& analysis) {
    std::lock_guard l(lock_);
    // Inserting replaces an entry under the same key; this is how a completed result takes the
    // place of its partial one.
    cache_.insert(key, analysis);
}

void AnalysisCache::setPasses(First first, Rest rest) {
    first_ = std::move(first);
    rest_ = std::move(rest);
}

// The lock is not held while a photo is analysed, so two threads asking for the same new photo can
// both run the analysis; the later store then stays in the map.
std::optional<PhotoAnalysis> AnalysisCache::analyze(const Photo& photo) {
    const QString key = cacheKey(photo);
    if (auto found = cached(key)) {
        if (found->partial && rest_) {
            // No working image was kept for this caller, so an empty one is passed and the second
            // pass decodes its own. When that pass fails, the partial result is returned and stays
            // in the map for another try.
            if (auto done = rest_(photo.displayURL, QImage(), *found)) {
                store(key, *done);
                return done;
            }
            return found;
        }
        if (found->exposure || !exposure_)
            return found;
        // A saved entry without brightness figures is completed from a small
        // picture instead of being analysed again.
        if (const auto e = exposure_(photo.displayURL)) {
            found->exposure = *e;
            store(key, *found);
        }
        return found;
    }
    if (!run_)
        return std::nullopt;
    // Counted before the run, so files that turn out unreadable are included.
    runs_.fetch_add(1);
    auto made = run_(photo.displayURL);
    if (made)
        store(key, *made);
    return made;
}

// What the workers of one batch share.
struct AnalysisCache::Batch {
    std::optional<QString> folder;
    const std::function<bool()>& isCancelled;
    const Report& report;
    // Guards lastSave and lastSaveSeconds. The file itself is written with this lock released, so
    // other workers go on meanwhile.
    std::mutex saveLock;
    // Starts with the batch and is shared by both passes, so the first periodic save comes at the
    // earliest saveSeconds after the batch began.
    Clock::time_point lastSave = Clock::now();
    double lastSaveSeconds = 0;
};

void AnalysisCache::onWorkers(Batch& b, const std::vector<const Photo*>& photos,
                              const std::function<std::optional<PhotoAnalysis>(const Photo&, size_t)>& each) {
    if (photos.empty())
        return;
    // No more threads than photos: 3 photos with 8 workers allowed start 3.
    const int w = int(std::min<size_t>(photos.size(), size_t(workers_)));
    const auto worker = [&](int k) {
        Results batch;
        Clock::time_point lastReport = Clock::now();
        // Each worker strides through the list from its own offset, so no index is handled twice
        // and no shared counter is needed. With 10 photos and 4 workers, worker 1 takes indices 1,
        // 5 and 9.
        for (size_t i = size_t(k); i < photos.size(); i += size_t(w)) {
            // Leaves only the loop: results not yet reported still go out below.
            if (b.isCancelled && b.isCancelled())
                break;
            const Photo& photo = *photos[i];
            if (auto a = each(photo, i))
                batch.insert(photo.key(), std::move(*a));
            // The eighth result triggers a report. The age is tested only after a photo is
            // finished, so one slow photo can hold a batch back longer than reportSeconds.
            if (batch.size() > reportAfter) {
                b.report(batch);
                batch.clear();
                lastReport = Clock::now();
            } else if (secondsSince(lastReport) > reportSeconds) {
                if (!batch.isEmpty())
                    b.report(batch);
                batch.clear();
                lastReport = Clock::now();
            }
            if (!b.folder)
                continue;
            std::unique_lock l(b.saveLock);
            // A slow save pushes the next one back: after one of 3 s the wait is 20 × 3 = 60 s,
            // after one of 1 s the floor of 30 s applies.
            if (secondsSince(b.lastSave) > std::max(saveSeconds, saveSpacing * b.lastSaveSeconds)) {
                // Set before the lock goes, so the other workers do not save meanwhile.
                b.lastSave = Clock::now();
                l.unlock();
                const Clock::time_point began = Clock::now();
                save(*b.folder);
                const double took = secondsSince(began);
                l.lock();
                b.lastSaveSeconds = took;
                // Set again at the end, so the spacing counts from when the save finished and not
                // from when it began.
                b.lastSave = Clock::now();
            }
        }
        if (!batch.isEmpty())
            b.report(batch);
    };
    const auto lowered = [&](int k) {
        if (idle_)
            ThreadPriority::becomeIdle();
        worker(k);
    };
    // A single worker can use the calling thread, but not with idle priority on: becomeIdle would
    // then run on the caller's own thread, so a separate one is started.
    if (w == 1 && !idle_) {
        worker(0);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(size_t(w));
    for (int k = 0; k < w; ++k)
        threads.emplace_back(lowered, k);
    // The workers refer to locals of this function and of analyzeAll, so neither may return before
    // all of them have ended.
    for (std::thread& t : threads)
        t.join();
}

void AnalysisCache::analyzeAll(const QList<Photo>& photos, const std::optional<QString>& folder,
                               const std::function<bool()>& isCancelled, const Report& report) {
    if (photos.isEmpty())
        return;
    if (folder)
        loadSaved(*folder);

    // Both functions are needed; with just one of them set, the batch runs in a single pass.
    const bool twoPasses = first_ && rest_;
    Results found;
    std::vector<const Photo*> todo, rest;
    for (const Photo& photo : photos) {
        const auto hit = cached(cacheKey(photo));
        if (hit && hit->partial && twoPasses) {
            found.insert(photo.key(), *hit);
            rest.push_back(&photo);
        } else if (hit && hit->exposure && !hit->partial) {
            found.insert(photo.key(), *hit);
        } else {
            // Takes photos without an entry, and also complete entries that lack an exposure. In a
            // single pass analyze fills those from a small picture.
            todo.push_back(&photo);
        }
    }
    if (!found.isEmpty())
        report(found);

    // Keeps references to isCancelled and report, which is sound because this function blocks
    // until the workers are done.
    Batch batch{folder, isCancelled, report};
    if (!twoPasses) {
        onWorkers(batch, todo, [this](const Photo& photo, size_t) { return analyze(photo); });
    } else {
        // The first pass keeps working images for the second, within a bound.
        std::mutex keptLock;
        std::vector<QImage> kept(todo.size());
        qint64 keptBytes = 0;
        // Marks where the first pass succeeded, so a file it could not read is not tried again in
        // the second.
        std::vector<char> made(todo.size(), 0);
        onWorkers(batch, todo, [&](const Photo& photo, size_t i) -> std::optional<PhotoAnalysis> {
            runs_.fetch_add(1);
            std::optional<FirstPass> pass = first_(photo.displayURL);
            if (!pass)
                return std::nullopt;
            // The second pass looks the partial result up in the map, and after a cancelled batch
            // a later one resumes from it.
            store(cacheKey(photo), pass->analysis);
            std::lock_guard l(keptLock);
            made[i] = 1;
            // An image that does not fit is dropped, though a smaller one may still be kept later.
            // At 48,000,000 bytes each, eight images fit (384,000,000) and the ninth would exceed
            // the bound.
            if (keptBytes + pass->working.sizeInBytes() <= keptWorkingBytes) {
                keptBytes += pass->working.sizeInBytes();
                kept[i] = std::move(pass->working);
            }
            return std::move(pass->analysis);
        });
        // Those the first pass made, after those it found, each with its kept image.
        std::vector<QImage*> images(rest.size(), nullptr);
        for (size_t i = 0; i < todo.size(); ++i)
            if (made[i]) {
                rest.push_back(todo[i]);
                images.push_back(&kept[i]);
            }
        onWorkers(batch, rest, [&](const Photo& photo, size_t i) -> std::optional<PhotoAnalysis> {
            const QString key = cacheKey(photo);
            // Looked up afresh, since another thread may have completed or cleared the entry
            // meanwhile. A complete one is reported as it is, a missing one is skipped.
            const auto partial = cached(key);
            if (!partial || !partial->partial)
                return partial;
            QImage working;
            if (images[i]) {
                std::lock_guard l(keptLock);
                // Takes the image out of kept, so its memory can go as soon as this photo is done
                // and not at the end of the batch.
                working = std::exchange(*images[i], QImage());
            }
            auto done = rest_(photo.displayURL, working, *partial);
            // On failure the partial result stays in the map, where a later call can try the
            // second pass again.
            if (done)
                store(key, *done);
            return done;
        });
    }
    // Also reached after a cancel, so the complete results made so far are written.
    if (folder)
        save(*folder);
}

std::optional<QString> AnalysisCache::savedPath(const QString& folder) const {
    const QString dir = cacheFolder_ ? cacheFolder_() : QString();
    if (dir.isEmpty())
        return std::nullopt;
    // The name keeps the path's letter case: /Shoot and /shoot get files of their own.
    const QByteArray digest =
        QCryptographicHash::hash(standardized(folder).toUtf8(), QCryptographicHash::Sha256).left(12);
    // The 12 bytes kept of the digest become 24 hex digits, a file name of fixed length however
    // long the folder's path is.
    return dir + QLatin1Char('/') + QString::fromLatin1(digest.toHex()) + QStringLiteral(".analysis");
}

void AnalysisCache::loadSaved(const QString& folder) {
    {
        std::lock_guard l(lock_);
        const QString path = standardized(folder);
        // Test and insertion happen under one lock, so two threads cannot both load the folder;
        // the lock is released before the file is read.
        if (loadedFolders_.contains(path))
            return;
        // Loaded from now on, whether or not a file is found.
        loadedFolders_.insert(path);
    }
    const auto file = savedPath(folder);
    if (!file)
        return;
    // A FIFO or a device under this name is passed over; the analyses are
    // made again and saved to a plain file.
    const Result<QByteArray> data = readWhole(*file, SavedAnalysis::maxFileBytes);
    if (!data.ok()) {
        if (data.error().errnum != ENOENT)
            qInfo().noquote() << "skipped saved analysis" << *file << "-"
                              << readRefusal(data.error(), SavedAnalysis::maxFileBytes);
        return;
    }
    auto entries = SavedAnalysis::decode(data.value());
    if (!entries)
        return;
    std::lock_guard l(lock_);
    // With nothing to merge into, the decoded table is taken over whole instead of being inserted
    // entry by entry.
    if (cache_.isEmpty()) {
        cache_ = std::move(*entries);
        return;
    }
    cache_.reserve(cache_.size() + entries->size());
    for (auto it = entries->cbegin(); it != entries->cend(); ++it)
        if (!cache_.contains(it.key()))
            cache_.insert(it.key(), it.value());
}

void AnalysisCache::save(const QString& folder) {
    const auto file = savedPath(folder);
    if (!file)
        return;
    // Keys are lower-cased paths; the folder's own photos and those of every
    // folder below it, earlier file sizes included.
    const QString prefix = standardized(folder).toLower() + QLatin1Char('/');
    SavedAnalysis::Entries entries;
    {
        std::lock_guard l(lock_);
        // Entries are gathered under the lock, then encoded and written without it. Partial ones
        // are left out, since a reopened folder would otherwise start from unfinished results.
        for (auto it = cache_.cbegin(); it != cache_.cend(); ++it)
            if (it.key().startsWith(prefix) && !it.value().partial)
                entries.insert(it.key(), it.value());
    }
    // Returning here leaves an existing file untouched instead of replacing it with an empty one.
    if (entries.isEmpty())
        return;
    const QByteArray data = SavedAnalysis::encode(entries);
    QDir().mkpath(QFileInfo(*file).absolutePath());
    // A failed write leaves the cache as it is; the next save tries again.
    (void)FileSystem::writeAtomically(*file, data);
}

void AnalysisCache::clear() {
    std::lock_guard l(lock_);
    cache_.clear();
    // Cleared together with the entries; otherwise loadSaved would take the folders as loaded and
    // never read their files back.
    loadedFolders_.clear();
}

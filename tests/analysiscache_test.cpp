// The analysis cache over real files and the real analysis: batches, the saved file of a folder,
// reuse, failures and cancellation.

#include "assist/AnalysisCache.h"
#include "assist/PhotoAnalyzer.h"
#include "assist/SavedAnalysis.h"
#include "model/PhotoScanner.h"
#include "platform/ThreadPriority.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Gathers what analyzeAll reports. Batches may arrive from several worker threads, so they are
// merged under the lock. Results are stored by photo key, so a later report for the same photo
// replaces the earlier one: a partial result gives way to the complete one. The tests read the
// fields without the lock after analyzeAll has returned, so they rely on no report arriving later.
struct Collected {
    std::mutex lock;
    AnalysisCache::Results results;
    int reports = 0;

    // The callback holds a pointer to this object, which must therefore outlive the batch. The
    // mutex member rules out copying and moving, so the address stays valid meanwhile.
    AnalysisCache::Report report() {
        return [this](const AnalysisCache::Results& batch) {
            std::lock_guard l(lock);
            ++reports;
            for (auto it = batch.cbegin(); it != batch.cend(); ++it)
                results.insert(it.key(), it.value());
        };
    }
};

// The cancel question for batches that are meant to run to their end.
const auto never = [] { return false; };

// The application's own analysis of a file.
AnalysisCache::Run run() {
    return [](const QString& file) { return PhotoAnalyzer::shared().run(file); };
}

class AnalysisCacheTest : public ::testing::Test {
protected:
    // Declared first because the two paths below are built from it, and members are initialised in
    // order of declaration. The folder and everything in it go away with the fixture, so no saved
    // file reaches another test.
    QTemporaryDir scratch;
    QString shoot = scratch.filePath(QStringLiteral("Shoot"));
    QString cacheFolder = scratch.filePath(QStringLiteral("cache/analysis"));

    // Each cache starts with an empty memory but uses the same folder on disk, so a second one
    // from here knows only what the first has saved. The folder path is copied into the lambda,
    // which keeps the cache independent of the fixture.
    AnalysisCache make() const {
        return AnalysisCache(run(), &AnalysisCache::smallExposure, [f = cacheFolder] { return f; });
    }
    QList<Photo> scan(const QString& folder) const { return PhotoScanner::scan(folder).photos; }
    // Decodes the bytes now on disk, not what the cache holds in memory, so a test sees what was
    // really written. A folder without a saved path gives nullopt.
    std::optional<SavedAnalysis::Entries> savedFile(const AnalysisCache& cache, const QString& folder) const {
        const auto path = cache.savedPath(folder);
        if (!path)
            return std::nullopt;
        return SavedAnalysis::decode(TestSupport::readAll(*path));
    }
};

}  // namespace

TEST_F(AnalysisCacheTest, EmptyBatchDoesNothingAtAll) {
    AnalysisCache cache = make();
    Collected got;
    // A folder is given, so the batch would have somewhere to save. Only the empty list keeps the
    // file from being written.
    cache.analyzeAll({}, shoot, never, got.report());
    EXPECT_EQ(got.reports, 0);
    EXPECT_FALSE(QFile::exists(*cache.savedPath(shoot)));
}

TEST_F(AnalysisCacheTest, SavedAnalysisIsReadBackInsteadOfAnalysingAgain) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(shoot, 3).size(), 3);
    const QList<Photo> photos = scan(shoot);
    ASSERT_EQ(photos.size(), 3);

    AnalysisCache first = make();
    Collected analysed;
    first.analyzeAll(photos, shoot, never, analysed.report());
    // Counts whole analyses, one for each of the three photos. The second cache below must stay at
    // 0.
    EXPECT_EQ(first.runs(), 3);
    ASSERT_EQ(analysed.results.size(), 3);
    for (const Photo& p : photos)
        EXPECT_TRUE(analysed.results.contains(p.key())) << p.key().toStdString();
    const auto saved = savedFile(first, shoot);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 3);
    // Two kinds of key are in play: reports go by Photo::key(), while the memory and the saved
    // file go by cacheKey().
    EXPECT_TRUE(saved->contains(AnalysisCache::cacheKey(photos[0])));

    // A later run of the application: nothing in memory, the file on disk.
    AnalysisCache later = make();
    Collected reloaded;
    later.analyzeAll(photos, shoot, never, reloaded.report());
    EXPECT_EQ(later.runs(), 0);
    EXPECT_EQ(reloaded.reports, 1);  // all at once, on the calling thread
    ASSERT_EQ(reloaded.results.size(), 3);
    // The numbers are compared exactly, so saving must not round them. A key missing from the
    // second batch would give a default analysis here and show up as a difference.
    for (auto it = analysed.results.cbegin(); it != analysed.results.cend(); ++it) {
        const PhotoAnalysis back = reloaded.results.value(it.key());
        EXPECT_EQ(back.sharpness, it->sharpness);
        EXPECT_EQ(back.exposure, it->exposure);
        EXPECT_EQ(back.featurePrint, it->featurePrint);
    }
}

TEST_F(AnalysisCacheTest, SavedEntryWithoutBrightnessIsCompletedFromASmallPicture) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(shoot, 1).size(), 1);
    const QList<Photo> photos = scan(shoot);
    AnalysisCache cache = make();
    // Only the sharpness is set and the exposure stays empty, which is the gap the cache has to
    // fill. The 42 is a marker: finding it again below shows that the entry came from the file.
    PhotoAnalysis old;
    old.sharpness = 42;
    const QString key = AnalysisCache::cacheKey(photos[0]);
    // Opening a file for writing does not create missing folders, and no batch has run yet that
    // could have made this one.
    QDir().mkpath(cacheFolder);
    QFile f(*cache.savedPath(shoot));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SavedAnalysis::encode({{key, old}}));
    // Closed before the batch starts, so that the buffered bytes are on disk when the cache reads
    // the file.
    f.close();

    Collected got;
    cache.analyzeAll(photos, shoot, never, got.report());
    EXPECT_EQ(cache.runs(), 0);  // not analysed again, only measured
    ASSERT_TRUE(got.results.contains(photos[0].key()));
    EXPECT_EQ(got.results.value(photos[0].key()).sharpness, 42);
    EXPECT_TRUE(got.results.value(photos[0].key()).exposure);
    // The measured exposure must also reach the file, under the same key, or the next run would
    // have to measure it again.
    const auto saved = savedFile(cache, shoot);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->value(key).exposure);
}

TEST_F(AnalysisCacheTest, FileOfAnotherVersionIsIgnoredAndNotReadAgainThisRun) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(shoot, 1).size(), 1);
    const QList<Photo> photos = scan(shoot);
    AnalysisCache cache = make();
    PhotoAnalysis stale;
    stale.sharpness = 1;
    // With an exposure the entry is complete, so nothing but the version stands in the way of its
    // use.
    stale.exposure = Exposure{};
    QByteArray v3 = SavedAnalysis::encode({{AnalysisCache::cacheKey(photos[0]), stale}});
    // The other bytes stay as encode wrote them, so this one alone decides that the file is passed
    // over.
    v3[8] = 3;
    QDir().mkpath(cacheFolder);
    QFile f(*cache.savedPath(shoot));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(v3);
    f.close();

    // Loading first shows that the stale entry does not enter the memory. The batch that follows
    // names the same folder and must still analyse the photo.
    cache.loadSaved(shoot);
    EXPECT_FALSE(cache.cached(AnalysisCache::cacheKey(photos[0])));
    Collected got;
    cache.analyzeAll(photos, shoot, never, got.report());
    EXPECT_EQ(cache.runs(), 1);
    EXPECT_NE(got.results.value(photos[0].key()).sharpness, 1);
}

TEST_F(AnalysisCacheTest, FolderSavesItsSubfoldersButNotItsNamesakes) {
    TestSupport::copyCameraJpegs(shoot, 1);
    TestSupport::copyCameraJpegs(shoot + QStringLiteral("/Day2"), 1);
    // "Shoot2" begins with "Shoot" as plain text. A comparison of paths without the closing slash
    // would take its photo for one of the folder's own and save 3 entries instead of 2.
    TestSupport::copyCameraJpegs(scratch.filePath(QStringLiteral("Shoot2")), 1);
    AnalysisCache cache = make();
    Collected got;
    QList<Photo> photos = scan(shoot);
    photos.append(scan(scratch.filePath(QStringLiteral("Shoot2"))));
    ASSERT_EQ(photos.size(), 3);
    // All three photos are analysed and reported. The folder only decides which of them go into
    // its file.
    cache.analyzeAll(photos, shoot, never, got.report());
    EXPECT_EQ(got.results.size(), 3);
    const auto saved = savedFile(cache, shoot);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 2);
    for (auto it = saved->cbegin(); it != saved->cend(); ++it)
        EXPECT_TRUE(it.key().startsWith(AnalysisCache::standardized(shoot).toLower() + '/')) << it.key().toStdString();
    // The digest keeps the letter case: another spelling is another file.
    EXPECT_NE(cache.savedPath(shoot), cache.savedPath(scratch.filePath(QStringLiteral("SHOOT"))));
    // The path is resolved before the digest is made, so going into Day2 and back out leads to the
    // same file.
    EXPECT_EQ(cache.savedPath(shoot), cache.savedPath(shoot + QStringLiteral("/Day2/..")));
}

TEST_F(AnalysisCacheTest, UnreadablePhotoIsNeitherReportedNorCached) {
    TestSupport::copyCameraJpegs(shoot, 1);
    // The scan still lists this file, as the count of 2 shows, so it fails only once it is
    // analysed.
    TestSupport::writeFile(shoot, QStringLiteral("broken.jpg"), QByteArray("\xFF\xD8\xFF\xE0 not a picture"));
    const QList<Photo> photos = scan(shoot);
    ASSERT_EQ(photos.size(), 2);
    AnalysisCache cache = make();
    Collected got;
    cache.analyzeAll(photos, shoot, never, got.report());
    EXPECT_EQ(got.results.size(), 1);
    for (const Photo& p : photos)
        if (p.name == QLatin1String("broken.jpg")) {
            EXPECT_FALSE(got.results.contains(p.key()));
            EXPECT_FALSE(cache.cached(AnalysisCache::cacheKey(p)));
        }
    // The failure leaves no entry behind, and it does not keep the good photo's analysis from
    // being saved.
    EXPECT_EQ(savedFile(cache, shoot)->size(), 1);
}

TEST_F(AnalysisCacheTest, ChangedFileSizeIsAnalysedAnewAndTheOldEntryStays) {
    TestSupport::copyCameraJpegs(shoot, 1);
    AnalysisCache cache = make();
    Collected got;
    const QList<Photo> before = scan(shoot);
    cache.analyzeAll(before, shoot, never, got.report());
    QFile f(before[0].displayURL);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(100, '\0'));  // after the end of the JPEG data: still the same picture
    // Closed before the second scan, so that the scan sees the full new size.
    f.close();
    // A Photo carries the size found by its scan, and cacheKey() depends on it. The photos scanned
    // before would still lead to the old entry.
    const QList<Photo> after = scan(shoot);
    ASSERT_NE(after[0].totalBytes, before[0].totalBytes);
    cache.analyzeAll(after, shoot, never, got.report());
    // The count runs on over both batches: one analysis for the old size and one for the new.
    EXPECT_EQ(cache.runs(), 2);
    const auto saved = savedFile(cache, shoot);
    ASSERT_TRUE(saved);
    // The second batch holds only the new key, so saving has to keep entries that are not part of
    // the batch.
    EXPECT_TRUE(saved->contains(AnalysisCache::cacheKey(before[0])));
    EXPECT_TRUE(saved->contains(AnalysisCache::cacheKey(after[0])));
}

TEST_F(AnalysisCacheTest, CancelledBatchStopsBeforeTheNextPhotoAndStillSaves) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(shoot, 6).size(), 6);
    const QList<Photo> photos = scan(shoot);
    AnalysisCache cache = make();
    // With a single worker the questions come one after another: 0 and 1 let a photo through, 2
    // stops the batch. That makes exactly two analyses certain.
    cache.setWorkers(1);
    std::atomic<int> asked{0};
    // Each photo is asked about once: the third question says stop.
    const auto cancelAfterTwo = [&] { return asked.fetch_add(1) >= 2; };
    Collected got;
    cache.analyzeAll(photos, shoot, cancelAfterTwo, got.report());
    EXPECT_EQ(cache.runs(), 2);
    EXPECT_EQ(got.results.size(), 2);
    const auto saved = savedFile(cache, shoot);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 2);
}

TEST_F(AnalysisCacheTest, TwoWorkersShareTheListAndReportEveryPhoto) {
    ASSERT_GE(TestSupport::copyCameraJpegs(shoot, 9).size(), 8);
    const QList<Photo> photos = scan(shoot);
    AnalysisCache cache = make();
    Collected got;
    // No folder is passed, which turns saving off but leaves analysing and reporting as they are.
    cache.analyzeAll(photos, std::nullopt, never, got.report());
    // A failed analysis counts as a run too, so this is compared with all photos, while the
    // results are compared with the readable ones.
    EXPECT_EQ(cache.runs(), photos.size());
    // Every photo the analysis can read is reported, each once.
    qsizetype readable = 0;
    for (const Photo& p : photos)
        readable += PhotoAnalyzer::shared().run(p.displayURL).has_value();
    // Guards the next check, which would also hold if nothing could be read and nothing was
    // reported.
    EXPECT_GE(readable, 8);
    EXPECT_EQ(got.results.size(), readable);
    // No folder: nothing saved anywhere.
    EXPECT_FALSE(QFile::exists(*cache.savedPath(shoot)));
}

namespace {

// The application's two passes, each call written down in order.
struct PassLog {
    std::mutex lock;
    QStringList calls;  // "first NAME" or "rest NAME kept|decoded"
    QList<ThreadPriority::Level> levels;

    // Called on the thread that runs the pass, so the level noted is that worker's own. Both lists
    // grow under one lock, which keeps the entries at the same index together.
    void note(const QString& what) {
        std::lock_guard l(lock);
        calls << what;
        levels << ThreadPriority::current();
    }
    // Gives -1 if no call matches. In a test for "before", a missing second pass therefore fails
    // the comparison instead of slipping through.
    int indexOf(const QString& prefix) {
        std::lock_guard l(lock);
        for (qsizetype i = 0; i < calls.size(); ++i)
            if (calls[i].startsWith(prefix))
                return int(i);
        return -1;
    }
    int lastIndexOf(const QString& prefix) {
        std::lock_guard l(lock);
        for (qsizetype i = calls.size() - 1; i >= 0; --i)
            if (calls[i].startsWith(prefix))
                return int(i);
        return -1;
    }
};

// Replaces the single analysis with two passes that write to the log first. Both lambdas refer to
// the log, so it must be alive whenever the cache runs a pass.
void setLoggedPasses(AnalysisCache& cache, PassLog& log) {
    cache.setPasses(
        [&log](const QString& file) -> std::optional<AnalysisCache::FirstPass> {
            // Noted before the work begins, so the log gives the order in which passes start and
            // includes those that fail.
            log.note(QStringLiteral("first ") + QFileInfo(file).fileName());
            auto pass = PhotoAnalyzer::shared().runFirstPass(file);
            if (!pass)
                return std::nullopt;
            return AnalysisCache::FirstPass{std::move(pass->analysis), std::move(pass->working)};
        },
        [&log](const QString& file, const QImage& working, const PhotoAnalysis& first) {
            // A null image means that none was handed over from the first pass, and the rest has
            // to start from the file again.
            log.note(QStringLiteral("rest ") + QFileInfo(file).fileName() +
                     (working.isNull() ? QStringLiteral(" decoded") : QStringLiteral(" kept")));
            return PhotoAnalyzer::shared().runRest(file, working, first);
        });
}

}  // namespace

TEST_F(AnalysisCacheTest, AssistPartsOfEveryPhotoComeBeforeAnyTextIsRead) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(shoot, 6).size(), 6);
    const QList<Photo> photos = scan(shoot);
    AnalysisCache cache = make();
    PassLog log;
    setLoggedPasses(cache, log);
    std::mutex lock;
    QList<bool> reportedPartial;  // per reported result, in order
    // Collected would not do here: it keeps one result per key, so the complete results would hide
    // the partial ones that came before.
    cache.analyzeAll(photos, shoot, never, [&](const AnalysisCache::Results& batch) {
        std::lock_guard l(lock);
        for (const PhotoAnalysis& a : batch)
            reportedPartial << a.partial;
    });
    // One first pass and one rest for each photo, 12 calls for 6 photos.
    ASSERT_EQ(log.calls.size(), 2 * photos.size()) << log.calls.join(", ").toStdString();
    EXPECT_LT(log.lastIndexOf(QStringLiteral("first ")), log.indexOf(QStringLiteral("rest ")))
        << log.calls.join(", ").toStdString();
    // Every photo's working image was small enough to be kept for its second pass.
    EXPECT_EQ(log.calls.filter(QStringLiteral(" kept")).size(), photos.size());
    // Partial results first, for every photo, then the complete ones.
    ASSERT_EQ(reportedPartial.size(), 2 * photos.size());
    // Checks the order across the whole batch, not just per photo: the first 6 results are all
    // partial and the next 6 are all complete.
    EXPECT_EQ(reportedPartial.mid(0, photos.size()), QList<bool>(photos.size(), true));
    EXPECT_EQ(reportedPartial.mid(photos.size()), QList<bool>(photos.size(), false));
    // What the cache and the saved file hold is what one pass makes.
    const auto saved = savedFile(cache, shoot);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), photos.size());
    for (const Photo& p : photos) {
        const auto whole = PhotoAnalyzer::shared().run(p.displayURL);
        const auto kept = cache.cached(AnalysisCache::cacheKey(p));
        // Both are dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(whole && kept);
        EXPECT_FALSE(kept->partial);
        EXPECT_EQ(kept->text, whole->text) << p.displayURL.toStdString();
        EXPECT_EQ(kept->labels, whole->labels) << p.displayURL.toStdString();
        EXPECT_EQ(kept->faces, whole->faces) << p.displayURL.toStdString();
        EXPECT_EQ(kept->featurePrint.has_value(), whole->featurePrint.has_value());
        EXPECT_EQ(kept->exposure, whole->exposure);
    }
}

TEST_F(AnalysisCacheTest, BatchCancelledBetweenItsPassesSavesNoPartialResultAndLaterReadsOnlyTheRest) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(shoot, 3).size(), 3);
    const QList<Photo> photos = scan(shoot);
    AnalysisCache cache = make();
    cache.setWorkers(1);
    PassLog log;
    setLoggedPasses(cache, log);
    // Asked once before each photo: stop at the first photo of the second pass.
    std::atomic<int> asked{0};
    Collected got;
    // Questions 0, 1 and 2 let the three first passes through. Question 3 comes before the first
    // rest and stops the batch.
    cache.analyzeAll(
        photos, shoot, [&] { return asked.fetch_add(1) >= 3; }, got.report());
    ASSERT_EQ(log.calls.size(), 3) << log.calls.join(", ").toStdString();
    ASSERT_EQ(got.results.size(), 3);
    for (const PhotoAnalysis& a : got.results)
        EXPECT_TRUE(a.partial);
    // The saved file holds complete analyses only: none yet.
    EXPECT_FALSE(QFile::exists(*cache.savedPath(shoot)));

    // The next batch reports what it has at once and only reads the rest,
    // each photo's working image decoded anew.
    log.calls.clear();
    Collected again;
    // The same cache goes on, since the partial results exist only in its memory. A new one would
    // find no saved file and start with the first pass.
    cache.analyzeAll(photos, shoot, never, again.report());
    EXPECT_EQ(log.calls.filter(QStringLiteral("first ")).size(), 0) << log.calls.join(", ").toStdString();
    EXPECT_EQ(log.calls.filter(QStringLiteral(" decoded")).size(), 3) << log.calls.join(", ").toStdString();
    // Each photo may be reported twice here, partial and then complete, but it has one key and so
    // counts once. The last report decides what the loop below sees.
    ASSERT_EQ(again.results.size(), 3);
    for (const PhotoAnalysis& a : again.results)
        EXPECT_FALSE(a.partial);
    const auto saved = savedFile(cache, shoot);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 3);
}

TEST_F(AnalysisCacheTest, PartialResultAskedForAloneIsCompleted) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(shoot, 1).size(), 1);
    const QList<Photo> photos = scan(shoot);
    AnalysisCache cache = make();
    PassLog log;
    setLoggedPasses(cache, log);
    std::atomic<int> asked{0};
    Collected got;
    // Question 0 lets the first pass through and question 1 stops before the rest, which leaves a
    // partial result in memory.
    cache.analyzeAll(
        photos, std::nullopt, [&] { return asked.fetch_add(1) >= 1; }, got.report());
    ASSERT_TRUE(cache.cached(AnalysisCache::cacheKey(photos[0])));
    ASSERT_TRUE(cache.cached(AnalysisCache::cacheKey(photos[0]))->partial);
    // Asking for a single photo must not settle for the partial result in memory. Only the rest is
    // run, and the complete result takes the partial one's place.
    const auto done = cache.analyze(photos[0]);
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->partial);
    EXPECT_FALSE(cache.cached(AnalysisCache::cacheKey(photos[0]))->partial);
    EXPECT_EQ(log.calls, QStringList({QStringLiteral("first ") + QFileInfo(photos[0].displayURL).fileName(),
                                      QStringLiteral("rest ") + QFileInfo(photos[0].displayURL).fileName() +
                                          QStringLiteral(" decoded")}));
}

TEST_F(AnalysisCacheTest, WorkersInTheIdleClassLeaveTheCallerAsItWas) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(shoot, 4).size(), 4);
    const QList<Photo> photos = scan(shoot);
    const ThreadPriority::Level caller = ThreadPriority::current();
    // If the caller were idle already, idle workers could not be told from workers that merely
    // kept its class.
    ASSERT_NE(caller, ThreadPriority::Level::idle);
    // One worker and several: the caller's thread never becomes a worker.
    for (int workers : {1, 3}) {
        // A new cache each time, or the second round would find every result in memory and log no
        // passes. Without a folder nothing is carried over on disk either.
        AnalysisCache cache = make();
        cache.setWorkers(workers);
        cache.setIdlePriority(true);
        PassLog log;
        setLoggedPasses(cache, log);
        Collected got;
        cache.analyzeAll(photos, std::nullopt, never, got.report());
        ASSERT_EQ(log.levels.size(), 2 * photos.size());
        for (ThreadPriority::Level level : log.levels)
            EXPECT_EQ(level, ThreadPriority::Level::idle) << workers << " workers";
        EXPECT_EQ(ThreadPriority::current(), caller);
    }
    // Without it the workers keep the caller's class.
    AnalysisCache plain = make();
    PassLog log;
    setLoggedPasses(plain, log);
    Collected got;
    plain.analyzeAll(photos, std::nullopt, never, got.report());
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(log.levels.isEmpty());
    for (ThreadPriority::Level level : log.levels)
        EXPECT_EQ(level, caller);
}

TEST(AnalysisWorkers, TheSharedAnalysisTakesTheCoresTheDisplayLeavesInTheIdleClass) {
    EXPECT_EQ(AnalysisCache::shared().workers(), ThreadPriority::idleWorkers());
    const ThreadPriority::Level caller = ThreadPriority::current();
    // Two cores stay with the display: the main thread and the photo on screen.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 13}, {64, 62}};
    // Two cores are taken off, but at least one worker remains: 4 cores give 2, 15 give 13, and 1,
    // 2 or 3 give 1.
    for (const auto& [cores, workers] : cases)
        EXPECT_EQ(ThreadPriority::idleWorkersFor(cores), workers) << cores << " cores";
    // becomeIdle changes the thread that calls it, so it runs on a thread of its own that ends
    // afterwards. The check after the join shows that the test's thread kept its class.
    std::thread([] {
        EXPECT_EQ(ThreadPriority::becomeIdle(), ThreadPriority::Level::idle);
        EXPECT_EQ(ThreadPriority::current(), ThreadPriority::Level::idle);
        // A thread it starts inherits the class.
        std::thread([] { EXPECT_EQ(ThreadPriority::current(), ThreadPriority::Level::idle); }).join();
    }).join();
    EXPECT_EQ(ThreadPriority::current(), caller);
}

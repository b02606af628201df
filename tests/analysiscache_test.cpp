// The analysis cache over real files and the real analysis: batches, the saved file of a folder,
// reuse, failures and cancellation.

#include "assist/AnalysisCache.h"
#include "assist/PhotoAnalyzer.h"
#include "assist/SavedAnalysis.h"
#include "model/PhotoScanner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

namespace {

struct Collected {
    std::mutex lock;
    AnalysisCache::Results results;
    int reports = 0;

    AnalysisCache::Report report() {
        return [this](const AnalysisCache::Results& batch) {
            std::lock_guard l(lock);
            ++reports;
            for (auto it = batch.cbegin(); it != batch.cend(); ++it)
                results.insert(it.key(), it.value());
        };
    }
};

const auto never = [] { return false; };

// The application's own analysis of a file.
AnalysisCache::Run run() {
    return [](const QString& file) { return PhotoAnalyzer::shared().run(file); };
}

class AnalysisCacheTest : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    QString shoot = scratch.filePath(QStringLiteral("Shoot"));
    QString cacheFolder = scratch.filePath(QStringLiteral("cache/analysis"));

    AnalysisCache make() const {
        return AnalysisCache(run(), &AnalysisCache::smallExposure, [f = cacheFolder] { return f; });
    }
    QList<Photo> scan(const QString& folder) const { return PhotoScanner::scan(folder).photos; }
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
    EXPECT_EQ(first.runs(), 3);
    ASSERT_EQ(analysed.results.size(), 3);
    for (const Photo& p : photos)
        EXPECT_TRUE(analysed.results.contains(p.key())) << p.key().toStdString();
    const auto saved = savedFile(first, shoot);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 3);
    EXPECT_TRUE(saved->contains(AnalysisCache::cacheKey(photos[0])));

    // A later run of the application: nothing in memory, the file on disk.
    AnalysisCache later = make();
    Collected reloaded;
    later.analyzeAll(photos, shoot, never, reloaded.report());
    EXPECT_EQ(later.runs(), 0);
    EXPECT_EQ(reloaded.reports, 1);  // all at once, on the calling thread
    ASSERT_EQ(reloaded.results.size(), 3);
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
    PhotoAnalysis old;
    old.sharpness = 42;
    const QString key = AnalysisCache::cacheKey(photos[0]);
    QDir().mkpath(cacheFolder);
    QFile f(*cache.savedPath(shoot));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SavedAnalysis::encode({{key, old}}));
    f.close();

    Collected got;
    cache.analyzeAll(photos, shoot, never, got.report());
    EXPECT_EQ(cache.runs(), 0);  // not analysed again, only measured
    ASSERT_TRUE(got.results.contains(photos[0].key()));
    EXPECT_EQ(got.results.value(photos[0].key()).sharpness, 42);
    EXPECT_TRUE(got.results.value(photos[0].key()).exposure);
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
    stale.exposure = Exposure{};
    QByteArray v3 = SavedAnalysis::encode({{AnalysisCache::cacheKey(photos[0]), stale}});
    v3[8] = 3;
    QDir().mkpath(cacheFolder);
    QFile f(*cache.savedPath(shoot));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(v3);
    f.close();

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
    TestSupport::copyCameraJpegs(scratch.filePath(QStringLiteral("Shoot2")), 1);
    AnalysisCache cache = make();
    Collected got;
    QList<Photo> photos = scan(shoot);
    photos.append(scan(scratch.filePath(QStringLiteral("Shoot2"))));
    ASSERT_EQ(photos.size(), 3);
    cache.analyzeAll(photos, shoot, never, got.report());
    EXPECT_EQ(got.results.size(), 3);
    const auto saved = savedFile(cache, shoot);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 2);
    for (auto it = saved->cbegin(); it != saved->cend(); ++it)
        EXPECT_TRUE(it.key().startsWith(AnalysisCache::standardized(shoot).toLower() + '/')) << it.key().toStdString();
    // The digest keeps the letter case: another spelling is another file.
    EXPECT_NE(cache.savedPath(shoot), cache.savedPath(scratch.filePath(QStringLiteral("SHOOT"))));
    EXPECT_EQ(cache.savedPath(shoot), cache.savedPath(shoot + QStringLiteral("/Day2/..")));
}

TEST_F(AnalysisCacheTest, UnreadablePhotoIsNeitherReportedNorCached) {
    TestSupport::copyCameraJpegs(shoot, 1);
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
    f.close();
    const QList<Photo> after = scan(shoot);
    ASSERT_NE(after[0].totalBytes, before[0].totalBytes);
    cache.analyzeAll(after, shoot, never, got.report());
    EXPECT_EQ(cache.runs(), 2);
    const auto saved = savedFile(cache, shoot);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->contains(AnalysisCache::cacheKey(before[0])));
    EXPECT_TRUE(saved->contains(AnalysisCache::cacheKey(after[0])));
}

TEST_F(AnalysisCacheTest, CancelledBatchStopsBeforeTheNextPhotoAndStillSaves) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(shoot, 6).size(), 6);
    const QList<Photo> photos = scan(shoot);
    AnalysisCache cache = make();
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
    cache.analyzeAll(photos, std::nullopt, never, got.report());
    EXPECT_EQ(cache.runs(), photos.size());
    // Every photo the analysis can read is reported, each once.
    qsizetype readable = 0;
    for (const Photo& p : photos)
        readable += PhotoAnalyzer::shared().run(p.displayURL).has_value();
    EXPECT_GE(readable, 8);
    EXPECT_EQ(got.results.size(), readable);
    // No folder: nothing saved anywhere.
    EXPECT_FALSE(QFile::exists(*cache.savedPath(shoot)));
}

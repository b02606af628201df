/*
 * Runs the content network on fixture photos and checks what it returns: labels with confidences,
 * and a feature print whose distances tell one scene from another. Photos are decoded by one
 * helper, then go to the shared network directly, through the burst grouping, or beside the photo
 * analyzer's own result. Tests that need the installed model skip themselves when it is absent,
 * while the failure test builds its own networks from a missing and an unreadable path. A separate
 * test runs the Python converter twice and compares the bytes it writes.
 */
#include "assist/ContentNet.h"
#include "assist/CocoNames.h"
#include "assist/Grouping.h"
#include "assist/PhotoAnalyzer.h"
#include "platform/ModelFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

// The model is installed by scripts/fetch-models.sh; without it these tests
// have nothing to run (how Kelvo does without it is tested below).
#define REQUIRE_MODEL()                                                   \
    do {                                                                  \
        if (!ContentNet::shared().isAvailable())                          \
            GTEST_SKIP() << ContentNet::shared().problem().toStdString(); \
    } while (false)

// A photo as the analysis sees it: upright, at most 1024 pixels long.
QImage working(const QString& relative) {
    QImageReader reader(TestSupport::fixture(relative));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is that of the stored pixels, before any rotation is applied. Taking the longer
    // edge makes the limit hold for portrait photos too, since a quarter turn only swaps the two
    // edges.
    const int longEdge = std::max(size.width(), size.height());
    // The scaled size must be set before read() to have an effect. A photo of 6000 by 4000 comes
    // out at 1024 by 682; a smaller one is left as it is, never enlarged.
    if (longEdge > 1024)
        reader.setScaledSize(size.scaled(1024, 1024, Qt::KeepAspectRatio));
    QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << relative.toStdString() << ": " << reader.errorString().toStdString();
    return image;
}

// Prints that cannot be compared fail the test here and give -1. No real distance is negative, so
// the checks for exactly 0 or for more than 0 fail as well instead of passing by accident.
float distance(const FeaturePrint& a, const FeaturePrint& b) {
    const std::optional<float> d = a.distance(b);
    EXPECT_TRUE(d.has_value());
    return d.value_or(-1);
}

// A missing print is recorded as a failure, but the caller still gets an empty one. ASSERT_TRUE
// cannot be used in its place, because it returns without a value and this function has to return
// one.
FeaturePrint printOf(const QImage& image) {
    std::optional<FeaturePrint> print = ContentNet::shared().featurePrint(image);
    EXPECT_TRUE(print.has_value());
    return print.value_or(FeaturePrint());
}

const char* const shoot = "shoot/DCIM/101NIKON/";

}  // namespace

TEST(CocoNames, EightyNamesWrittenAsLabels) {
    std::set<std::string_view> seen;
    for (int c = 0; c < CocoNames::count; ++c) {
        const std::string_view name = CocoNames::name(c);
        EXPECT_FALSE(name.empty()) << c;
        EXPECT_EQ(name.find('_'), std::string_view::npos) << name;
        EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) << name;
        seen.insert(name);
    }
    // The set drops duplicates, so its size matches the count only if no name occurs twice.
    EXPECT_EQ(seen.size(), size_t(CocoNames::count));
    EXPECT_EQ(CocoNames::name(0), "person");
    EXPECT_EQ(CocoNames::name(79), "toothbrush");
    EXPECT_TRUE(CocoNames::name(-1).empty());
    EXPECT_TRUE(CocoNames::name(80).empty());
}

TEST(ContentNet, LabelsNameWhatThePhotoShows) {
    REQUIRE_MODEL();
    struct Case {
        QString photo;
        bool person;
    };
    // The flag is compared for equality below, so the last photo checks that no person is reported
    // where there is none, not just that people are found.
    const Case cases[] = {
        {QStringLiteral("jpeg/camera/Canon EOS 7D.jpg"), true},
        {QStringLiteral("jpeg/camera/Canon EOS REBEL T3i.jpg"), true},
        {QStringLiteral("jpeg/camera/Canon EOS D60.jpg"), true},
        {QLatin1String(shoot) + QStringLiteral("DSC_0201.JPG"), true},
        // Tomatoes on a plate.
        {QStringLiteral("jpeg/camera/Canon EOS 5D.jpg"), false},
    };
    // The names are string views, which need not end in a null character, so the length is passed
    // along when each becomes a QString.
    std::set<QString> vocabulary;
    for (int c = 0; c < CocoNames::count; ++c)
        vocabulary.insert(QString::fromUtf8(CocoNames::name(c).data(), qsizetype(CocoNames::name(c).size())));
    for (const Case& c : cases) {
        const QHash<QString, double> labels = ContentNet::shared().labels(working(c.photo));
        EXPECT_EQ(labels.contains(QStringLiteral("person")), c.person)
            << c.photo.toStdString() << ": " << QStringList(labels.keys()).join(QLatin1Char(',')).toStdString();
        // Every label must be a known name, and its confidence must lie between the threshold,
        // which is itself allowed, and 1.
        for (auto it = labels.begin(); it != labels.end(); ++it) {
            EXPECT_TRUE(vocabulary.count(it.key())) << it.key().toStdString();
            EXPECT_GE(it.value(), double(ContentNet::minConfidence)) << it.key().toStdString();
            EXPECT_LE(it.value(), 1.0) << it.key().toStdString();
        }
    }
    // The tomatoes are seen as fruit.
    const QHash<QString, double> tomatoes = ContentNet::shared().labels(working("jpeg/camera/Canon EOS 5D.jpg"));
    // Either fruit will do, so the test does not depend on which of the two names the network
    // prefers.
    EXPECT_TRUE(tomatoes.contains(QStringLiteral("apple")) || tomatoes.contains(QStringLiteral("orange")))
        << QStringList(tomatoes.keys()).join(QLatin1Char(',')).toStdString();
}

TEST(ContentNet, PrintsLieCloseForOneSceneAndFarForAnother) {
    REQUIRE_MODEL();
    const QImage photo = working(QLatin1String(shoot) + QStringLiteral("DSC_0201.JPG"));
    // This print is the reference for every distance below. Its distance to a print of as many
    // zeros is its own length, which is how the first check shows that prints are normalised.
    const FeaturePrint print = printOf(photo);
    // Unit length.
    EXPECT_NEAR(distance(print, FeaturePrint(std::vector<float>(print.values().size(), 0.0f))), 1.0f, 1e-5f);
    // The same pixels again, and a copy of the photo in another file.
    EXPECT_EQ(distance(print, printOf(photo.copy())), 0.0f);
    EXPECT_EQ(distance(print, printOf(working(QLatin1String(shoot) + QStringLiteral("DSC_0205.JPG")))), 0.0f);

    // One scene: the photo cropped by 3 % or moved by 4 %, and the next
    // frames of the same sitting.
    const int w = photo.width(), h = photo.height();
    // Multiplying before dividing keeps the integer arithmetic useful: 3 / 100 alone would be 0.
    // At 1024 by 682 the crop starts at 30, 20 and measures 962 by 641. Both rectangles stay
    // inside the photo, because QImage::copy fills whatever lies outside with blank pixels, and
    // those would change the print.
    std::vector<std::pair<const char*, QImage>> near{
        {"cropped", photo.copy(w * 3 / 100, h * 3 / 100, w * 94 / 100, h * 94 / 100)},
        {"moved", photo.copy(w * 4 / 100, 0, w * 96 / 100, h)},
    };
    for (const char* frame : {"DSC_0202.JPG", "DSC_0203.JPG", "DSC_0204.JPG"})
        near.emplace_back(frame, working(QLatin1String(shoot) + QLatin1String(frame)));
    // Other photos, some of them of people too.
    std::vector<std::pair<const char*, QImage>> far;
    for (const char* other : {"Canon EOS 7D.jpg", "Canon EOS REBEL T3i.jpg", "Canon EOS 1000D.jpg", "Canon EOS 5D.jpg",
                              "Nikon D70.jpg", "Olympus PEN E-P3.jpg"})
        far.emplace_back(other, working(QStringLiteral("jpeg/camera/") + QLatin1String(other)));

    // Both start at the end that any measured value replaces: two vectors of unit length are at
    // most 2 apart in Euclidean distance, and no distance is below 0.
    float nearest = 2, farthest = 0;
    for (const auto& [what, image] : near) {
        const float d = distance(print, printOf(image));
        // These images differ from the reference in their pixels, so a distance of 0 would mean
        // that the print does not react to the change.
        EXPECT_GT(d, 0.0f) << what;
        farthest = std::max(farthest, d);
    }
    for (const auto& [what, image] : far)
        nearest = std::min(nearest, distance(print, printOf(image)));
    EXPECT_LT(farthest, nearest) << "one scene up to " << farthest << ", other photos from " << nearest;
    // This is the stricter of the two checks: with a farthest near frame at 0.4, the nearest other
    // photo has to be beyond 0.5, not just beyond 0.4.
    EXPECT_LT(farthest * 1.25f, nearest) << "a scene change must stand out from the frames of one scene";
}

TEST(ContentNet, TheSceneSplitCutsRealBurstsWhereTheSceneChanges) {
    REQUIRE_MODEL();
    // One camera, a shot a second: four frames of a child, then three of
    // tomatoes (the photo and two near-copies), then a portrait.
    const QImage tomatoes = working("jpeg/camera/Canon EOS 5D.jpg");
    const int w = tomatoes.width(), h = tomatoes.height();
    const std::vector<std::pair<QString, QImage>> frames{
        {"a1", working(QLatin1String(shoot) + QStringLiteral("DSC_0201.JPG"))},
        {"a2", working(QLatin1String(shoot) + QStringLiteral("DSC_0202.JPG"))},
        {"a3", working(QLatin1String(shoot) + QStringLiteral("DSC_0203.JPG"))},
        {"a4", working(QLatin1String(shoot) + QStringLiteral("DSC_0204.JPG"))},
        {"b1", tomatoes},
        {"b2", tomatoes.copy(w * 2 / 100, h * 2 / 100, w * 96 / 100, h * 96 / 100)},
        {"b3", tomatoes.copy(0, h * 3 / 100, w, h * 97 / 100)},
        {"c1", working("jpeg/camera/Canon EOS 7D.jpg")},
    };
    QList<Grouping::Item> items;
    // The frames are one second apart and the grouping is given a limit of 2.0 seconds, so time
    // alone never separates them. Any cut must come from the prints.
    const QDateTime start(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    for (size_t k = 0; k < frames.size(); ++k)
        items.append({frames[k].first, start.addSecs(qint64(k)), QStringLiteral("X"), printOf(frames[k].second)});

    // The result holds one entry per photo, each naming its whole group, so a group of four is
    // written four times with the same members. The hash has no fixed order, so the list grows
    // whenever a higher id turns up, and the groups end up sorted by id.
    auto groups = [&](BurstSplit split) {
        std::vector<QStringList> out;
        const QHash<QString, BurstInfo> bursts = Grouping::bursts(items, 2.0, split);
        for (const BurstInfo& info : bursts) {
            if (info.id >= int(out.size()))
                out.resize(size_t(info.id) + 1);
            out[size_t(info.id)] = info.members.keys();
        }
        return out;
    };
    using Groups = std::vector<QStringList>;
    // The portrait c1 is left alone after the cut, and a single photo forms no burst, which is why
    // it is missing here. With the split off it stays in the one group of eight.
    const Groups scenes{{"a1", "a2", "a3", "a4"}, {"b1", "b2", "b3"}};
    EXPECT_EQ(groups(BurstSplit::off), (Groups{{"a1", "a2", "a3", "a4", "b1", "b2", "b3", "c1"}}));
    EXPECT_EQ(groups(BurstSplit::low), scenes);
    EXPECT_EQ(groups(BurstSplit::medium), scenes);
    // High cuts at 1.6 times the median distance: the child's last frame, where
    // she has turned, may stand alone, but the scene change is cut as always.
    const Groups high = groups(BurstSplit::high);
    // In the second accepted form a4 has been cut off and, like c1, belongs to no burst. The
    // boundary between the a and b frames is the same in both.
    EXPECT_TRUE(high == scenes || high == (Groups{{"a1", "a2", "a3"}, {"b1", "b2", "b3"}})) << high.size();
}

TEST(ContentNet, CallsFromSeveralThreadsAgreeWithOneAtATime) {
    REQUIRE_MODEL();
    const QImage photos[] = {working("jpeg/camera/Canon EOS 7D.jpg"), working("jpeg/camera/Canon EOS 5D.jpg"),
                             working(QLatin1String(shoot) + QStringLiteral("DSC_0203.JPG"))};
    // The reference results are computed before any thread starts, so they cannot be disturbed by
    // a concurrent call. Here value() throws if a run gives nothing, which ends the test.
    std::vector<ContentNet::Result> alone;
    for (const QImage& photo : photos)
        alone.push_back(ContentNet::shared().run(photo).value());
    // The list gets its full size up front, so each thread writes to its own slot and nothing is
    // reallocated under it. Three photos make six slots, and each photo is run twice.
    std::vector<std::optional<ContentNet::Result>> together(std::size(photos) * 2);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the threads run;
    // slot 4, for instance, gets photo 1.
    for (size_t k = 0; k < together.size(); ++k)
        threads.emplace_back([&, k] { together[k] = ContentNet::shared().run(photos[k % std::size(photos)]); });
    // The results may be read only after every join, which also orders the threads' writes before
    // the reads below.
    for (std::thread& t : threads)
        t.join();
    for (size_t k = 0; k < together.size(); ++k) {
        ASSERT_TRUE(together[k].has_value()) << k;
        const ContentNet::Result& expected = alone[k % std::size(photos)];
        EXPECT_EQ(together[k]->labels, expected.labels) << k;
        EXPECT_EQ(together[k]->print.distance(expected.print), 0.0f) << k;
    }
}

TEST(ContentNet, WithoutTheModelItSaysSoAndGivesNothing) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QByteArray before = qgetenv("KELVO_MODELS_DIR");
    qputenv("KELVO_MODELS_DIR", scratch.path().toLocal8Bit());
    // The lookup comes before the file is written, so it finds nothing. The second lookup, after
    // the write, finds the broken file. Both have to happen while the variable points to the
    // scratch folder.
    const QString missing = ModelFiles::find(ContentNet::modelPath());
    QDir(scratch.path()).mkpath(QStringLiteral("centernet"));
    const QString brokenPath = TestSupport::writeFile(scratch.path(), ContentNet::modelPath(), "not a network");
    const QString broken = ModelFiles::find(ContentNet::modelPath());
    // The variable belongs to the whole process, so it is put back before any check on the paths,
    // and later tests find the installed model again. An empty earlier value is treated as unset.
    if (before.isEmpty())
        qunsetenv("KELVO_MODELS_DIR");
    else
        qputenv("KELVO_MODELS_DIR", before);
    EXPECT_TRUE(missing.isEmpty()) << missing.toStdString();
    // The canonical path is compared because a temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(broken, QFileInfo(brokenPath).canonicalFilePath());

    const QImage photo = working("jpeg/camera/Canon EOS 7D.jpg");
    struct Case {
        const char* what;
        QString path;
        const char* says;
    };
    const Case cases[] = {
        {"missing", missing, "is not installed"},
        {"unreadable", broken, "cannot be read"},
    };
    // Each case has a network of its own, so the shared one keeps its state. A network that failed
    // to load can still be called: its three calls return empty results, and problem() gives the
    // reason.
    for (const Case& c : cases) {
        const ContentNet net(c.path);
        EXPECT_FALSE(net.isAvailable()) << c.what;
        EXPECT_TRUE(net.problem().contains(QLatin1String(c.says))) << c.what << ": " << net.problem().toStdString();
        EXPECT_FALSE(net.run(photo).has_value()) << c.what;
        EXPECT_TRUE(net.labels(photo).isEmpty()) << c.what;
        EXPECT_FALSE(net.featurePrint(photo).has_value()) << c.what;
    }
}

TEST(ContentNet, NoImageGivesNothing) {
    REQUIRE_MODEL();
    EXPECT_FALSE(ContentNet::shared().run(QImage()).has_value());
    // A single pixel is enough to run the network, so a small size is no reason to refuse an
    // image; only the null image above gives nothing.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::gray);
    EXPECT_TRUE(ContentNet::shared().run(tiny).has_value());
}

TEST(TfjsToOnnx, TheConverterWritesTheSameBytesEveryTime) {
    const QString json = ModelFiles::find(QStringLiteral("centernet/centernet.json"));
    if (json.isEmpty())
        GTEST_SKIP() << "the content network's graph is not fetched (scripts/fetch-models.sh)";
    const QString script =
        QDir(TestSupport::fixtures()).absoluteFilePath(QStringLiteral("../../scripts/tfjs-to-onnx.py"));
    ASSERT_TRUE(QFileInfo::exists(script)) << script.toStdString();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QByteArray digests[2];
    for (int run = 0; run < 2; ++run) {
        // Each run writes to a name of its own, so equal digests also show that the output name
        // does not find its way into the bytes.
        const QString out = scratch.filePath(QStringLiteral("run%1.onnx").arg(run));
        QProcess converter;
        converter.start(QStringLiteral("/usr/bin/python3"), {script, json, out});
        ASSERT_TRUE(converter.waitForFinished(120000));
        ASSERT_EQ(converter.exitCode(), 0) << converter.readAllStandardError().toStdString();
        // No partial file may be left beside the output once the converter has finished.
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".part")));
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Hashing from a device reports a read error by returning false; unchecked, two failed
        // reads could compare as equal.
        ASSERT_TRUE(hash.addData(&file));
        digests[run] = hash.result().toHex();
        // What it writes is a network OpenCV runs.
        EXPECT_TRUE(ContentNet(out).isAvailable()) << run;
    }
    EXPECT_EQ(digests[0], digests[1]);
}

TEST(ContentNet, TheAnalyzerGetsLabelsAndPrintThroughIt) {
    REQUIRE_MODEL();
    PhotoAnalyzer analyzer;
    analyzer.setContentModel(ContentNet::asContentModel());
    const QString photo = TestSupport::fixture("jpeg/camera/Canon EOS REBEL T3i.jpg");
    const std::optional<PhotoAnalysis> analysis = analyzer.run(photo);
    ASSERT_TRUE(analysis.has_value());
    EXPECT_TRUE(analysis->labels.contains(QStringLiteral("person")))
        << QStringList(analysis->labels.keys()).join(QLatin1Char(',')).toStdString();
    for (double confidence : analysis->labels)
        EXPECT_GE(confidence, double(ContentNet::minConfidence));
    ASSERT_TRUE(analysis->featurePrint.has_value());
    // The photo is decoded with the analyzer's own function and size limit. Only the same pixels
    // can be expected to give a distance of exactly 0 and equal labels.
    const std::optional<QImage> working = PhotoAnalyzer::decode(photo, PhotoAnalyzer::workingMaxPixel);
    ASSERT_TRUE(working.has_value());
    EXPECT_EQ(analysis->featurePrint->distance(printOf(*working)), 0.0f);
    // The labels are the network's own, through the analysis rules.
    EXPECT_EQ(analysis->labels, ContentNet::shared().labels(*working));

    // Asked for the pixel measures only, the network is not run.
    const std::optional<PhotoAnalysis> measures = analyzer.run(photo, AnalysisRequests::measuresOnly());
    // The analysis itself must still succeed; only its network results are left out.
    ASSERT_TRUE(measures.has_value());
    EXPECT_TRUE(measures->labels.isEmpty());
    EXPECT_FALSE(measures->featurePrint.has_value());
}

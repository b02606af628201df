/*
 * Checks the way from an image file to its analysis, mostly on pictures written into a temporary
 * folder. The analyzer decodes a working image limited to a given long edge, measures it, and adds
 * labels and a print from a content model if one is set and asked for. The reported long edge is
 * the file's own, not the working image's. The rules for labels and the order of faces are tested
 * directly, without any image.
 */
#include "assist/PhotoAnalyzer.h"
#include "imaging/ImageDecoding.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <thread>

namespace {

// The check is an EXPECT because ASSERT cannot be used in a function that returns a value. The
// file lives as long as the caller's temporary folder.
QString writeJpeg(const QTemporaryDir& dir, const QString& name, const QImage& image) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "JPEG", 92));
    return path;
}

}  // namespace

TEST(PhotoAnalyzer, aSmallJpegKeepsItsStatedLongEdge) {
    QTemporaryDir dir;
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 200));
    // The temporary painter ends with this statement, so the drawing is complete before the image
    // is saved. The block covers 30000 of 480000 pixels, 6.25 %, just above the 5 % of clipped
    // highlights expected below.
    QPainter(&image).fillRect(100, 100, 200, 150, Qt::white);
    const QString path = writeJpeg(dir, "small.jpg", image);

    const std::optional<QImage> working = PhotoAnalyzer::decode(path, 1024);
    ASSERT_TRUE(working);
    EXPECT_EQ(working->size(), QSize(800, 600));  // never enlarged for the models
    EXPECT_EQ(PhotoAnalyzer::pixelLongEdge(path), 800);

    // Measures alone: exposure and sharpness are filled, while faces, labels, text and print stay
    // empty.
    const std::optional<PhotoAnalysis> a = PhotoAnalyzer().run(path, AnalysisRequests::measuresOnly());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->longEdge, 800);
    EXPECT_TRUE(a->faces.isEmpty());
    EXPECT_TRUE(a->labels.isEmpty());
    EXPECT_TRUE(a->text.isEmpty());
    EXPECT_FALSE(a->featurePrint);
    ASSERT_TRUE(a->exposure);
    EXPECT_GT(a->sharpness, 0);  // the white block's edges
    EXPECT_GT(a->highlightsClipped, 0.05);
}

TEST(PhotoAnalyzer, workingImagesOfLargeFiles) {
    QTemporaryDir dir;
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(QColor(200, 180, 40));
    const QString jpeg = writeJpeg(dir, "big.jpg", big);
    struct Case {
        QString path;
        int statedLongEdge;  // 0: whatever the camera made, larger than 1024
    };
    for (const Case& c : {Case{jpeg, 3000}, Case{TestSupport::fixture("raw/dng/colorchart.dng"), 0}}) {
        SCOPED_TRACE(c.path.toStdString());
        const std::optional<QImage> working = PhotoAnalyzer::decode(c.path, 1024);
        ASSERT_TRUE(working);
        EXPECT_EQ(ImageDecoding::longEdge(*working), 1024);
        const std::optional<QImage> small = PhotoAnalyzer::decode(c.path, 512);
        ASSERT_TRUE(small);
        EXPECT_EQ(ImageDecoding::longEdge(*small), 512);
        // The JPEG's size is known because it was written here. For the DNG it is enough that the
        // file is larger than the working image.
        if (c.statedLongEdge)
            EXPECT_EQ(PhotoAnalyzer::pixelLongEdge(c.path), c.statedLongEdge);
        else
            EXPECT_GT(PhotoAnalyzer::pixelLongEdge(c.path).value_or(0), 1024);
        const std::optional<PhotoAnalysis> a = PhotoAnalyzer().run(c.path, AnalysisRequests::measuresOnly());
        ASSERT_TRUE(a);
        // Still the file's long edge, although the measuring was done on a smaller image.
        EXPECT_EQ(a->longEdge, PhotoAnalyzer::pixelLongEdge(c.path));
    }
}

TEST(PhotoAnalyzer, unreadableFilesGiveNoAnalysis) {
    QTemporaryDir dir;
    const QString junk = TestSupport::writeFile(dir.path(), "junk.jpg", QByteArray("\xff\xd8\xff\xe0 not really", 16));
    const QString empty = TestSupport::writeFile(dir.path(), "empty.jpg", QByteArray());
    // A valid JPEG, unlike the others, but two pixels high: too thin to give an analysis.
    QImage thin(1024, 2, QImage::Format_RGB32);
    thin.fill(Qt::red);
    const QString line = writeJpeg(dir, "line.jpg", thin);
    for (const QString& path : {junk, empty, line, dir.filePath("missing.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(PhotoAnalyzer().run(path));
    }
    EXPECT_FALSE(PhotoAnalyzer().analyze(QImage(), AnalysisRequests::all()));
}

TEST(PhotoAnalyzer, labelRules) {
    // Names become lower case with spaces for underscores, so "dog" and "Dog" meet in one entry.
    // The cat at 0.19 is too weak to be kept.
    const QHash<QString, double> labels = AnalysisRules::labels({
        {"Hot_Air", 0.8F}, {"cat", 0.19F}, {"dog", 0.2F}, {"Dog", 0.5F},  // a later duplicate replaces the earlier one
    });
    EXPECT_EQ(labels.size(), 2);
    // The scores are floats, and 0.8F widened to double is not 0.8, so the expected value is
    // widened the same way.
    EXPECT_DOUBLE_EQ(labels.value("hot air"), double(0.8F));
    EXPECT_DOUBLE_EQ(labels.value("dog"), double(0.5F));
    EXPECT_FALSE(labels.contains("cat"));
}

TEST(PhotoAnalyzer, facesSortLargestFirstKeepingTies) {
    // All faces have the same height, so the width alone decides their size. The sharpness serves
    // as a tag: faces 1 and 3 tie at 0.1 and must keep their order.
    auto face = [](double w, double sharpness) {
        FaceInfo f;
        f.rect = QRectF(0, 0, w, 0.1);
        f.sharpness = sharpness;
        return f;
    };
    QList<FaceInfo> faces{face(0.1, 1), face(0.3, 2), face(0.1, 3), face(0.2, 4)};
    AnalysisRules::sortFaces(faces);
    QList<double> order;
    for (const FaceInfo& f : faces)
        order << f.sharpness;
    EXPECT_EQ(order, (QList<double>{2, 4, 1, 3}));
}

TEST(PhotoAnalyzer, contentModelFillsLabelsAndPrint) {
    QTemporaryDir dir;
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = writeJpeg(dir, "green.jpg", image);
    PhotoAnalyzer analyzer;
    QSize seen;
    analyzer.setContentModel([&seen](const QImage& working) -> std::optional<ContentResult> {
        seen = working.size();
        return ContentResult{{{"Green_Field", 0.9F}, {"sky", 0.05F}}, FeaturePrint({1, 2, 3})};
    });
    const std::optional<PhotoAnalysis> a = analyzer.run(path, {false, false, true});
    ASSERT_TRUE(a);
    EXPECT_EQ(seen, QSize(640, 480));  // the working image, not the grey one
    EXPECT_EQ(a->labels.keys(), QStringList{"green field"});
    ASSERT_TRUE(a->featurePrint);
    EXPECT_EQ(a->featurePrint->values(), (std::vector<float>{1, 2, 3}));

    // The model is still set, but it was not asked for, so nothing of its answer appears.
    const std::optional<PhotoAnalysis> without = analyzer.run(path, AnalysisRequests::measuresOnly());
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->labels.isEmpty());
    EXPECT_FALSE(without->featurePrint);
}

// Faces, eye points and eye openness on the sample photos.

#include "assist/FaceDetector.h"
#include "assist/EyeOpenness.h"
#include "assist/ImageMeasures.h"
#include "assist/PhotoAnalyzer.h"
#include "platform/ModelFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

// Both the face model and the shape model are needed; other models are not considered. An empty
// path stands for a model that is not installed.
bool modelsInstalled() {
    const PhotoAnalyzer::ModelPaths paths = PhotoAnalyzer::ModelPaths::installed();
    return !paths.faces.isEmpty() && !paths.shapes.isEmpty();
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: called
// from a helper, it would leave the test running.
#define REQUIRE_MODELS()    \
    if (!modelsInstalled()) \
    GTEST_SKIP() << "the face models are not installed (scripts/fetch-models.sh, libdlib-data)"

// Switches on the face part of the analysis and leaves the other two off, so the tests that
// compare faces don't pay for the rest.
std::optional<PhotoAnalysis> facesOf(const PhotoAnalyzer& analyzer, const QImage& image) {
    return analyzer.analyze(image, {true, false, false});
}

// Paints the eyes shut: each eye covered with the skin of the cheek below it,
// feathered at the edges, and a dark lash line drawn along the middle, as a
// closed lid looks at this size.
QImage closeEyes(const QImage& photo, const FaceInfo& face) {
    QImage out = photo.convertToFormat(QImage::Format_RGB32);
    // Eye points are fractions of the picture and are scaled to pixels here. Both are dereferenced
    // unchecked, so the caller must pass a face whose two eyes were found.
    const QPointF a(face.leftEye->x() * out.width(), face.leftEye->y() * out.height());
    const QPointF b(face.rightEye->x() * out.width(), face.rightEye->y() * out.height());
    // Every size below is a share of the distance between the eyes, so the painting fits a face of
    // any size. With a gap of 100 pixels the lid is 80 x 50.
    const double gap = std::hypot(b.x() - a.x(), b.y() - a.y());
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QPointF& eye : {a, b}) {
        const QSizeF size(gap * 0.8, gap * 0.5);
        const QRectF lid(eye - QPointF(size.width() / 2, size.height() / 2), size);
        // The patch comes from the untouched photo, 0.55 of the gap lower. As the lid is 0.5 of
        // the gap high, the source starts just below it and contains none of the covered area. The
        // alpha channel is needed for the feathering.
        QImage patch = photo.copy(lid.translated(0, gap * 0.55).toRect()).convertToFormat(QImage::Format_ARGB32);
        {
            // The inner block ends this painter before the patch is drawn, since an image should
            // not be used while it is still being painted on.
            QPainter mask(&patch);
            // DestinationIn keeps the colours of the patch and multiplies its opacity by that of
            // the gradient: full up to 0.6 of the radius, then fading to nothing at the edge.
            mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QRadialGradient fade(QPointF(patch.width() / 2.0, patch.height() / 2.0), patch.width() / 2.0);
            fade.setColorAt(0, Qt::black);
            fade.setColorAt(0.6, Qt::black);
            fade.setColorAt(1, Qt::transparent);
            // Squeezes the round gradient into an ellipse that fits the patch. At 80 x 50 the
            // scale is 0.625 and the shift 15, so the centre at y = 25 goes to (25 + 15) * 0.625 =
            // 25, the middle again, and the radius of 40 becomes 25 in height.
            mask.scale(1, double(patch.height()) / patch.width());
            mask.translate(0, (patch.width() - patch.height()) / 2.0);
            // The rectangle is far taller than the patch so that it still covers all of it after
            // the squeeze. Pixels left out would keep their full opacity and show a hard edge.
            mask.fillRect(QRectF(0, -patch.width(), patch.width(), 3.0 * patch.width()), fade);
        }
        painter.drawImage(lid.topLeft(), patch);
        // Read after the patch is drawn, so this is the colour of the new lid and not of the
        // pupil.
        const QColor skin = out.pixelColor(eye.toPoint());
        painter.setPen(QPen(skin.darker(250), std::max(1.0, gap * 0.025), Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, counterclockwise from the right. Starting at
        // 180 and going on for 180 draws the lower half of the ellipse, a line that sags like
        // closed lashes.
        painter.drawArc(QRectF(eye.x() - gap * 0.22, eye.y() - gap * 0.05, gap * 0.44, gap * 0.1), 180 * 16, 180 * 16);
    }
    painter.end();
    return out;
}

// Cuts the face out by its fractional rectangle and saves it for a person to look at. No check
// depends on the picture.
void saveFace(const QImage& image, const QRectF& face, const QString& name) {
    const QRect crop(int(face.x() * image.width()), int(face.y() * image.height()), int(face.width() * image.width()),
                     int(face.height() * image.height()));
    image.copy(crop)
        .scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(TestSupport::outputFolder() + QLatin1Char('/') + name);
}

}  // namespace

TEST(FaceDetector, findsTheFacesOfTheSamplePhotos) {
    REQUIRE_MODELS();
    PhotoAnalyzer analyzer;
    struct Case {
        const char* file;
        int faces;
    };
    const Case cases[] = {
        {"jpeg/camera/Canon EOS 7D.jpg", 1},     {"jpeg/camera/Canon EOS REBEL T3i.jpg", 1},
        {"jpeg/camera/Canon EOS D60.jpg", 3},     // three kayakers
        {"shoot/DCIM/101NIKON/DSC_0201.JPG", 1},  // a child with glasses
        {"jpeg/camera/Canon EOS 5D.jpg", 0},      // tomatoes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<PhotoAnalysis> a = analyzer.run(TestSupport::fixture(c.file), {true, false, false});
        ASSERT_TRUE(a);
        ASSERT_EQ(a->faces.size(), c.faces);
        // Areas are fractions of the picture, so 1 is the whole of it and the first face always
        // passes.
        double lastArea = 1;
        for (const FaceInfo& f : a->faces) {
            const double area = f.rect.width() * f.rect.height();
            EXPECT_LE(area, lastArea);  // largest first
            lastArea = area;
            EXPECT_TRUE(QRectF(0, 0, 1, 1).contains(f.rect));
            // Stops the test before the eye points are dereferenced in the checks below.
            ASSERT_TRUE(f.leftEye && f.rightEye);
            EXPECT_TRUE(f.rect.contains(*f.leftEye));
            EXPECT_TRUE(f.rect.contains(*f.rightEye));
            // Left means left in the picture, the smaller x, not the person's own left eye.
            // closeEyes and the openness of each side rely on the points, so a swap should show
            // here.
            EXPECT_LT(f.leftEye->x(), f.rightEye->x());
            // Eyes sit in the upper half of the face box.
            EXPECT_LT(f.leftEye->y(), f.rect.center().y());
            EXPECT_GT(f.sharpness, 0);
            ASSERT_TRUE(f.quality);
            EXPECT_GE(*f.quality, 0);
            EXPECT_LE(*f.quality, 1);
            ASSERT_TRUE(f.eyeOpenness);
            // The same 0.13 divides open from closed in closedEyesAreToldFromOpenOnes.
            EXPECT_GT(*f.eyeOpenness, 0.13) << "open eyes read as closed";
        }
    }
}

TEST(FaceDetector, largerSharperFacesScoreHigherQuality) {
    REQUIRE_MODELS();
    PhotoAnalyzer analyzer;
    const std::optional<QImage> photo =
        PhotoAnalyzer::decode(TestSupport::fixture("jpeg/camera/Canon EOS 7D.jpg"), 1024);
    ASSERT_TRUE(photo);
    // Shrinking to a sixth and enlarging again removes the fine detail but keeps the picture size,
    // so sharpness is what differs between the two analyses.
    QImage soft = photo->scaled(photo->size() / 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(photo->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto sharp = facesOf(analyzer, *photo);
    const auto blurred = facesOf(analyzer, soft);
    ASSERT_TRUE(sharp && blurred);
    // Both versions must show exactly one face, or index 0 might compare two different faces.
    ASSERT_EQ(sharp->faces.size(), 1);
    ASSERT_EQ(blurred->faces.size(), 1);
    std::printf("quality sharp %.3f blurred %.3f; face sharpness %.1f / %.1f\n", *sharp->faces[0].quality,
                *blurred->faces[0].quality, sharp->faces[0].sharpness, blurred->faces[0].sharpness);
    EXPECT_GT(sharp->faces[0].sharpness, 3 * blurred->faces[0].sharpness);
    EXPECT_GT(*sharp->faces[0].quality, *blurred->faces[0].quality + 0.15);

    // Quality grows with each of its parts.
    EXPECT_LT(AnalysisRules::faceQuality(0.7, 100, 200, 0.9), AnalysisRules::faceQuality(0.95, 100, 200, 0.9));
    // Each comparison changes a single argument and holds the other three, so a part that stopped
    // counting would be noticed.
    EXPECT_LT(AnalysisRules::faceQuality(0.95, 10, 200, 0.9), AnalysisRules::faceQuality(0.95, 100, 200, 0.9));
    EXPECT_LT(AnalysisRules::faceQuality(0.95, 100, 40, 0.9), AnalysisRules::faceQuality(0.95, 100, 200, 0.9));
    EXPECT_LT(AnalysisRules::faceQuality(0.95, 100, 200, 0.2), AnalysisRules::faceQuality(0.95, 100, 200, 0.9));
    // The ends of the scale: even an enormous sharpness only brings the score close to 1, and a
    // weak detection with nothing else gives exactly 0.
    EXPECT_GT(AnalysisRules::faceQuality(1, 1e12, 1000, 1), 0.999);
    EXPECT_EQ(AnalysisRules::faceQuality(0.4, 0, 0, 0), 0.0);
}

TEST(EyeOpenness, outlineRatioAlongTheEyeCorners) {
    // An eye 30 wide and 9 high, in outline order from its outer corner.
    const QList<QPointF> level{{0, 0}, {10, -4.5}, {20, -4.5}, {30, 0}, {20, 4.5}, {10, 4.5}};
    // The height of 9 over the width of 30 gives 0.3.
    EXPECT_NEAR(*EyeOpenness::openness(level), 0.3, 1e-9);
    // The same eye on a head tilted by 30 degrees: the same openness.
    QList<QPointF> tilted;
    const double t = std::numbers::pi / 6;
    // Turns each point about the origin and then moves it 100 to the right. A ratio taken from the
    // upright bounding box would change with the tilt; one measured along the line between the
    // corners does not.
    for (const QPointF& p : level)
        tilted << QPointF(p.x() * std::cos(t) - p.y() * std::sin(t) + 100, p.x() * std::sin(t) + p.y() * std::cos(t));
    EXPECT_NEAR(*EyeOpenness::openness(tilted), 0.3, 1e-9);
    EXPECT_FALSE(EyeOpenness::openness(level.mid(0, 3)));  // three points are not an outline
    // With all points in one place the eye has no width to divide by, so there is no result.
    EXPECT_FALSE(EyeOpenness::openness({{5, 5}, {5, 5}, {5, 5}, {5, 5}}));

    FaceLandmarks marks;
    EXPECT_FALSE(marks.openness());
    marks.leftOpenness = 0.10;
    marks.rightOpenness = 0.30;
    // With both eyes known the less open one decides, so a single closed eye is enough to mark the
    // face. With one eye known, that one counts alone.
    EXPECT_EQ(marks.openness(), 0.10);
    marks.leftOpenness.reset();
    EXPECT_EQ(marks.openness(), 0.30);
}

TEST(EyeOpenness, closedEyesAreToldFromOpenOnes) {
    REQUIRE_MODELS();
    PhotoAnalyzer analyzer;
    const std::optional<QImage> photo =
        PhotoAnalyzer::decode(TestSupport::fixture("jpeg/camera/Canon EOS 7D.jpg"), 1024);
    ASSERT_TRUE(photo);
    const auto open = facesOf(analyzer, *photo);
    ASSERT_TRUE(open);
    ASSERT_EQ(open->faces.size(), 1);
    const QImage shut = closeEyes(*photo, open->faces[0]);
    saveFace(*photo, open->faces[0].rect, QStringLiteral("eyes-open.png"));
    saveFace(shut, open->faces[0].rect, QStringLiteral("eyes-closed.png"));

    const auto closed = facesOf(analyzer, shut);
    ASSERT_TRUE(closed);
    // The painted face must still be found, otherwise there would be no openness to compare.
    ASSERT_EQ(closed->faces.size(), 1);
    ASSERT_TRUE(open->faces[0].eyeOpenness && closed->faces[0].eyeOpenness);
    std::printf("openness open %.3f closed %.3f\n", *open->faces[0].eyeOpenness, *closed->faces[0].eyeOpenness);
    EXPECT_GT(*open->faces[0].eyeOpenness, 0.13);
    EXPECT_LT(*closed->faces[0].eyeOpenness, 0.13);
}

TEST(FaceDetector, missingModelsLeaveTheRestOfTheAnalysis) {
    QTemporaryDir dir;
    // Paths to files that don't exist, unlike the junk file below, which exists but can't be
    // loaded. Both must leave a part unavailable instead of ending the program.
    PhotoAnalyzer::ModelPaths none{dir.filePath("no-faces.onnx"), dir.filePath("no-shapes.dat"), {}};
    const QString junk = TestSupport::writeFile(dir.path(), "junk.onnx", "not a network");
    EXPECT_FALSE(FaceDetector(junk).available());
    EXPECT_FALSE(FaceDetector(QString()).available());
    EXPECT_FALSE(EyeOpenness(junk).available());
    PhotoAnalyzer analyzer(none);
    const QStringList missing = analyzer.unavailable();
    // At least two messages, one for each missing model; more are allowed. The one about faces
    // comes first.
    ASSERT_GE(missing.size(), 2);
    EXPECT_TRUE(missing[0].startsWith("Analysis finds no faces")) << missing[0].toStdString();
    const std::optional<PhotoAnalysis> a = analyzer.run(TestSupport::fixture("jpeg/camera/Canon EOS 7D.jpg"));
    ASSERT_TRUE(a);
    // A missing model gives an empty list of faces, not a failed analysis: sharpness and exposure
    // are still measured.
    EXPECT_TRUE(a->faces.isEmpty());
    EXPECT_GT(a->sharpness, 0);
    EXPECT_TRUE(a->exposure);

    // With the detector but no shape model: faces with eye points, no openness.
    if (!modelsInstalled())
        return;
    PhotoAnalyzer noShapes({PhotoAnalyzer::ModelPaths::installed().faces, dir.filePath("no-shapes.dat"), {}});
    const std::optional<PhotoAnalysis> b = noShapes.run(TestSupport::fixture("jpeg/camera/Canon EOS 7D.jpg"));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->faces.size(), 1);
    // The eye points come from the detector itself, so they survive without the shape model, and
    // quality gets a value even when openness is unknown.
    EXPECT_TRUE(b->faces[0].leftEye);
    EXPECT_FALSE(b->faces[0].eyeOpenness);
    EXPECT_TRUE(b->faces[0].quality);
}

TEST(PhotoAnalyzer, twoThreadsAnalyseAtOnce) {
    const QStringList files{
        TestSupport::fixture("jpeg/camera/Canon EOS D60.jpg"), TestSupport::fixture("jpeg/camera/Canon EOS 7D.jpg"),
        TestSupport::fixture("shoot/DCIM/101NIKON/DSC_0201.JPG"), TestSupport::fixture("jpeg/camera/Canon EOS 5D.jpg")};
    PhotoAnalyzer analyzer;
    // Results from one thread at a time serve as the reference for both parallel runs.
    QList<std::optional<PhotoAnalysis>> alone;
    for (const QString& f : files)
        alone << analyzer.run(f);
    // Both lists get their full size before the threads start. Each thread then writes only to its
    // own list, so they share nothing but the analyzer and the constant list of files.
    QList<std::optional<PhotoAnalysis>> first(files.size()), second(files.size());
    std::thread a([&] {
        for (qsizetype i = 0; i < files.size(); ++i)
            first[i] = analyzer.run(files[i]);
    });
    // Goes through the files backwards, so the two threads start on different photos and cross
    // over in the middle.
    std::thread b([&] {
        for (qsizetype i = files.size() - 1; i >= 0; --i)
            second[i] = analyzer.run(files[i]);
    });
    // Both threads must have ended before their results are read.
    a.join();
    b.join();
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        ASSERT_TRUE(alone[i] && first[i] && second[i]);
        for (const auto* other : {&first[i], &second[i]}) {
            // Exact equality is meant, also for the numbers: sharing the analyzer may not change a
            // result at all.
            EXPECT_EQ((*other)->faces, alone[i]->faces);
            EXPECT_EQ((*other)->text, alone[i]->text);
            EXPECT_EQ((*other)->sharpness, alone[i]->sharpness);
            EXPECT_EQ((*other)->exposure, alone[i]->exposure);
        }
    }
}

// The Library's analysis driving over copied real photos: a folder opened
// again reuses its saved analysis, failures are not retried for ever, and the
// faces of the current photo drive the loupe's zoom.

#include "assist/AnalysisCache.h"
#include "library/Assistant.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/ViewState.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace LibraryHarness;

namespace {

class LibraryAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::isolateDesktopFolders(home);
        AnalysisCache::shared().clear();
        base = AnalysisCache::shared().runs();
    }
    // Full analyses made since the test began.
    int runs() const { return AnalysisCache::shared().runs() - base; }
    int base = 0;

    // A whole analysis with every model takes its time on a loaded machine.
    static constexpr int analysisTimeoutMs = 180000;
    bool analysed(Library& lib, qsizetype count) {
        return runUntil([&] { return !lib.details().analyzing() && lib.details().analysis().size() == count; },
                        analysisTimeoutMs);
    }

    QTemporaryDir home;
    Fixture fx;
};

FaceInfo face(double x, double y, double w, double h) {
    FaceInfo f;
    f.rect = QRectF(x, y, w, h);
    f.sharpness = 10;
    return f;
}

}  // namespace

TEST_F(LibraryAnalysisTest, FolderOpenedAgainIsNotAnalysedAgain) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(fx.root(), 3).size(), 3);
    // The faces strip would analyse the photo on screen beside the pass.
    fx.library().setShowFaces(false);
    ASSERT_TRUE(fx.openAndWait(fx.root()));
    ASSERT_TRUE(analysed(fx.library(), 3));
    EXPECT_EQ(runs(), 3);
    EXPECT_EQ(fx.library().details().analyzeDone(), 3);
    EXPECT_EQ(fx.library().details().analyzeTotal(), 3);

    // The application starts anew: nothing in memory, the saved file on disk.
    fx.resetLibrary();
    AnalysisCache::shared().clear();
    fx.library().setShowFaces(false);
    ASSERT_TRUE(fx.openAndWait(fx.root()));
    ASSERT_TRUE(analysed(fx.library(), 3));
    EXPECT_EQ(runs(), 3);
}

TEST_F(LibraryAnalysisTest, PhotoThatCannotBeAnalysedIsNotTriedAgainUntilTheFolderOpensAgain) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(fx.root(), 1).size(), 1);
    TestSupport::writeFile(fx.root(), QStringLiteral("broken.jpg"), QByteArray("\xFF\xD8\xFF\xE0 not a picture"));
    Library& lib = fx.library();
    lib.setShowFaces(false);
    ASSERT_TRUE(fx.openAndWait(fx.root()));
    ASSERT_EQ(lib.folder().photos().size(), 2);
    ASSERT_TRUE(analysed(lib, 1));
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(lib.details().failedAnalysis().size(), 1);
    // Passes that would start after the first find nothing to do.
    runFor(2000);
    EXPECT_EQ(runs(), 2);
    EXPECT_FALSE(lib.details().analyzing());
    lib.assistant().analyzeAll();
    EXPECT_FALSE(lib.details().analyzing());

    ASSERT_TRUE(fx.openAndWait(fx.root()));
    ASSERT_TRUE(runUntil([&] { return runs() == 3 && !lib.details().analyzing(); }, analysisTimeoutMs));
}

TEST_F(LibraryAnalysisTest, OnlyClipsOrAllAnalysedStartsNoPass) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(fx.root(), 2).size(), 2);
    Library& lib = fx.library();
    ASSERT_TRUE(fx.openAndWait(fx.root()));
    ASSERT_TRUE(analysed(lib, 2));
    lib.assistant().analyzeAll();
    EXPECT_FALSE(lib.details().analyzing());
    EXPECT_EQ(lib.details().analyzeDone(), 2);
    EXPECT_EQ(lib.details().analyzeTotal(), 2);
}

TEST_F(LibraryAnalysisTest, FacesOfTheCurrentPhotoDriveTheLoupeZoom) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(fx.root(), 1).size(), 1);
    Library& lib = fx.library();
    lib.assistant().setAnalyzeAutomatically(false);
    lib.setShowFaces(false);
    ASSERT_TRUE(fx.openAndWait(fx.root()));
    ASSERT_TRUE(runUntil([&] { return !lib.display().displayImage().isNull(); }));
    EXPECT_TRUE(lib.assistant().currentFaces().isEmpty());

    // Largest first, as the analysis stores them: the first with both eyes,
    // the second with one, then small ones down to the edge of what is shown.
    PhotoAnalysis a;
    FaceInfo both = face(0.2, 0.1, 0.3, 0.4);
    both.leftEye = QPointF(0.3, 0.2);
    both.rightEye = QPointF(0.4, 0.24);
    FaceInfo one = face(0.6, 0.5, 0.2, 0.25);
    one.leftEye = QPointF(0.65, 0.6);
    a.faces = {both, one};
    for (int i = 0; i < 7; ++i)
        a.faces.append(face(0.01 * i, 0.9, 0.04, 0.05));  // area 0.002: shown
    a.faces.insert(2, face(0.9, 0.9, 0.04, 0.049));       // under 0.002: not shown
    lib.assistant().setAnalysis({{*lib.currentKey(), a}});

    const QList<FaceInfo> faces = lib.assistant().currentFaces();
    ASSERT_EQ(faces.size(), 8);  // 9 qualify, the first 8 are shown
    EXPECT_EQ(faces[0], both);
    EXPECT_EQ(faces[1], one);
    EXPECT_EQ(faces[2].rect.width(), 0.04);
    EXPECT_EQ(faces[2].rect.height(), 0.05);

    const int before = lib.view().zoomCommand().id;
    lib.assistant().nextFace();
    EXPECT_EQ(lib.view().faceIndex(), 0);
    EXPECT_EQ(lib.view().zoomCommand().kind, ZoomCommand::Kind::focus);
    EXPECT_EQ(lib.view().zoomCommand().id, before + 1);
    EXPECT_EQ(lib.view().zoomCommand().rect, both.rect);
    EXPECT_DOUBLE_EQ(lib.view().zoomCommand().eye.x(), 0.35);
    EXPECT_DOUBLE_EQ(lib.view().zoomCommand().eye.y(), 0.22);

    lib.assistant().nextFace();  // one eye: the box's middle, 40 % down
    EXPECT_EQ(lib.view().faceIndex(), 1);
    EXPECT_DOUBLE_EQ(lib.view().zoomCommand().eye.x(), 0.7);
    EXPECT_DOUBLE_EQ(lib.view().zoomCommand().eye.y(), 0.6);

    lib.assistant().zoomToFace(7);
    EXPECT_EQ(lib.view().faceIndex(), 7);
    lib.assistant().zoomToFace(8);  // out of range: nothing
    EXPECT_EQ(lib.view().faceIndex(), 7);
    const int last = lib.view().zoomCommand().id;
    lib.assistant().nextFace();  // after the last: back to fit
    EXPECT_EQ(lib.view().faceIndex(), -1);
    EXPECT_EQ(lib.view().zoomCommand().kind, ZoomCommand::Kind::fit);
    EXPECT_EQ(lib.view().zoomCommand().id, last + 1);
    lib.assistant().nextFace();
    EXPECT_EQ(lib.view().faceIndex(), 0);

    // Outside the loupe nothing happens.
    lib.setMode(ViewMode::grid);
    const ZoomCommand inGrid = lib.view().zoomCommand();
    lib.assistant().nextFace();
    lib.assistant().zoomToFace(1);
    EXPECT_EQ(lib.view().zoomCommand(), inGrid);
}

TEST_F(LibraryAnalysisTest, PhotoOnScreenIsAnalysedForTheFacesStrip) {
    ASSERT_EQ(TestSupport::copyCameraJpegs(fx.root(), 2).size(), 2);
    Library& lib = fx.library();
    lib.assistant().setAnalyzeAutomatically(false);
    ASSERT_TRUE(fx.openAndWait(fx.root()));
    ASSERT_TRUE(runUntil([&] { return lib.details().analysis().size() == 1; }, analysisTimeoutMs));
    EXPECT_TRUE(lib.assistant().currentAnalysis());
    EXPECT_FALSE(lib.details().analyzing());
    EXPECT_EQ(runs(), 1);
}

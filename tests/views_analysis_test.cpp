// The analysis in the real window: a folder of camera photos is analysed
// after it opens, the header shows how far the pass has come and hides the
// count once it ends, and the next-face key zooms the loupe onto the faces of
// the photo on screen.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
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
#include "support/ViewsApp.h"
#include "views/HeaderBar.h"
#include "views/RootView.h"
#include "views/SessionView.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

QApplication& app() {
    return ViewsApp::instance("views_analysis_test");
}

void save(QWidget& window, const QString& name) {
    runFor(100);
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(window.grab().save(file)) << qPrintable(file);
}

void key(int code) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, Qt::Key(code));
    runFor(1);
}

}  // namespace

TEST(AnalysisInTheWindow, HeaderCountsThePassAndTheFaceKeyZoomsToFaces) {
    app();
    AnalysisCache::shared().clear();
    QTemporaryDir root;
    // The same camera photos twice over, so that the pass lasts past the
    // first hand-over to the views.
    const QString folder = root.filePath("Shoot");
    ASSERT_EQ(TestSupport::copyCameraJpegs(folder + "/a", 9).size(), 9);
    ASSERT_EQ(TestSupport::copyCameraJpegs(folder + "/b", 9).size(), 9);
    KelvoApp kelvo({"kelvo", folder});
    kelvo.start();
    MainWindow& main = kelvo.mainWindow();
    Library& lib = kelvo.library();
    main.resize(1280, 800);
    main.activateWindow();
    HeaderBar* header = main.rootView()->sessionView()->header();
    ASSERT_NE(header, nullptr);

    // While the pass runs the header says how far it is.
    ASSERT_TRUE(runUntil([&] { return lib.details().analyzing() && !lib.folder().streaming(); }));
    const int total = lib.details().analyzeTotal();
    EXPECT_EQ(total, 18);
    EXPECT_TRUE(header->analysisText().startsWith("Analysing ")) << qPrintable(header->analysisText());
    EXPECT_TRUE(header->analysisText().endsWith(QStringLiteral("/%1").arg(total)));
    save(main, "analysis-header-running.png");

    // Then it has every photo it could read, and the count goes away.
    ASSERT_TRUE(runUntil([&] { return !lib.details().analyzing(); }, 180000));
    EXPECT_GE(lib.details().analyzeDone(), 16);
    EXPECT_EQ(lib.details().analysis().size(), lib.details().analyzeDone());
    EXPECT_EQ(header->analysisText(), "");

    // Two faces on the photo on screen: the face key goes to each in turn,
    // then back to fit.
    ASSERT_TRUE(runUntil([&] { return !lib.display().displayImage().isNull(); }));
    QHash<QString, PhotoAnalysis> analysis = lib.details().analysis();
    PhotoAnalysis& current = analysis[*lib.currentKey()];
    FaceInfo first;
    first.rect = QRectF(0.3, 0.2, 0.2, 0.3);
    first.leftEye = QPointF(0.36, 0.3);
    first.rightEye = QPointF(0.44, 0.3);
    FaceInfo second;
    second.rect = QRectF(0.7, 0.6, 0.1, 0.15);
    current.faces = {first, second};
    lib.assistant().setAnalysis(analysis);
    ASSERT_EQ(lib.assistant().currentFaces().size(), 2);

    runFor(200);
    key(Qt::Key_E);
    EXPECT_EQ(lib.view().faceIndex(), 0);
    EXPECT_EQ(lib.view().zoomCommand().kind, ZoomCommand::Kind::focus);
    EXPECT_EQ(lib.view().zoomCommand().eye, QPointF(0.4, 0.3));
    ASSERT_TRUE(runUntil([&] { return lib.view().zoomed(); }));
    save(main, "analysis-zoomed-to-face.png");
    key(Qt::Key_E);
    EXPECT_EQ(lib.view().faceIndex(), 1);
    EXPECT_EQ(lib.view().zoomCommand().rect, second.rect);
    key(Qt::Key_E);
    EXPECT_EQ(lib.view().faceIndex(), -1);
    EXPECT_EQ(lib.view().zoomCommand().kind, ZoomCommand::Kind::fit);
}

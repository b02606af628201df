// RAW display and the overlays in the real main window, offscreen, driven by
// their keys: R shows LibRaw's render of a RAW file (or says LibRaw cannot
// develop it and keeps the preview), J the clipping warning (from the RAW data
// once measured), K focus peaking. Screenshots land in build/test-output.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "assist/Overlays.h"
#include "imaging/ImagePipeline.h"
#include "imaging/RawData.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "views/LoupePane.h"

#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ViewsApp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

QApplication& app() {
    return ViewsApp::instance("views_rawdisplay_test");
}

QString artefact(const QString& name) {
    return QDir(TestSupport::outputFolder()).filePath(name);
}

void copy(const QString& fixture, const QString& to) {
    ASSERT_TRUE(QFile::copy(TestSupport::fixture(fixture), to)) << to.toStdString();
}

// The main window on a folder of its own, analysis off, in the loupe.
struct Window {
    QApplication& application = app();
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Shoot"));
    std::unique_ptr<KelvoApp> kelvo;

    explicit Window(const std::function<void(const QDir&)>& fill, int photos) {
        QDir().mkpath(folder);
        fill(QDir(folder));
        kelvo = std::make_unique<KelvoApp>(QStringList{QStringLiteral("kelvo")});
        kelvo->start();
        lib().assistant().setAnalyzeAutomatically(false);
        // Hidden, so that only the clipping switch asks for RAW figures.
        lib().screen().setShowInspector(false);
        lib().open(folder);
        EXPECT_TRUE(runUntil([&] {
            return lib().folder().photos().size() == photos && !lib().folder().isLoading() &&
                   !lib().display().displayImage().isNull();
        }));
        lib().setMode(ViewMode::loupe);
        kelvo->mainWindow().resize(1280, 860);
        kelvo->mainWindow().show();
        QApplication::setActiveWindow(&kelvo->mainWindow());
        kelvo->mainWindow().activateWindow();
        runFor(150);
    }
    Library& lib() { return kelvo->library(); }
    LoupePane& loupe() {
        auto* pane = kelvo->mainWindow().findChild<LoupePane*>();
        EXPECT_NE(pane, nullptr);
        return *pane;
    }
    QString pills() { return loupe().pillTexts().join(QStringLiteral(" | ")); }
    bool hasPill(const QString& text) { return loupe().pillTexts().contains(text); }
    QString currentName() {
        const auto photo = lib().currentPhoto();
        return photo ? photo->name : QString();
    }
    void select(const QString& name) {
        for (const Photo& p : lib().folder().photos())
            if (p.name == name)
                lib().select(p.id);
        ASSERT_EQ(currentName(), name);
    }
    // A key typed into the window, as the user types it.
    void type(int key, const QString& text) {
        QWidget* to = QApplication::focusWidget();
        if (!to)
            to = &kelvo->mainWindow();
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier, text);
        QApplication::sendEvent(to, &override);
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(to, &up);
        runFor(30);
    }
    bool shown() { return !lib().display().displayImage().isNull() && !lib().display().displayIsPlaceholder(); }
    void screenshot(const QString& name) { EXPECT_TRUE(loupe().grab().toImage().save(artefact(name))); }
};

// The share of the overlay's pixels that are `colour`, within `area` (fractions).
double share(const QImage& overlay, QRgb colour, const QRectF& area = {0, 0, 1, 1}) {
    const QImage o = overlay.convertToFormat(QImage::Format_ARGB32);
    const QRect r(int(area.x() * o.width()), int(area.y() * o.height()), int(area.width() * o.width()),
                  int(area.height() * o.height()));
    qint64 hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            hits += o.pixel(x, y) == colour ? 1 : 0;
    return double(hits) / double(qint64(r.width()) * r.height());
}

}  // namespace

TEST(RawDisplay, RawKeyShowsLibRawsRenderOrSaysItCannotAndKeepsThePreview) {
    RawData::clearCache();
    Window w(
        [](const QDir& d) {
            // A complete DNG LibRaw develops, with no preview of its own.
            copy(QStringLiteral("raw/dng/colorchart.dng"), d.filePath(QStringLiteral("A.dng")));
            // A pair whose CR2 LibRaw does not take.
            copy(QStringLiteral("shoot/DCIM/100CANON/IMG_0001.CR2"), d.filePath(QStringLiteral("B.CR2")));
            copy(QStringLiteral("shoot/DCIM/100CANON/IMG_0001.JPG"), d.filePath(QStringLiteral("B.JPG")));
            // A pair whose DNG was cut short on the way from the card.
            QFile whole(TestSupport::fixture(QStringLiteral("raw/dng/colorchart.dng")));
            ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
            QFile cut(d.filePath(QStringLiteral("C.DNG")));
            ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
            cut.write(whole.read(whole.size() / 5));
            cut.close();
            copy(QStringLiteral("jpeg/camera/Canon EOS REBEL T3i.jpg"), d.filePath(QStringLiteral("C.JPG")));
            copy(QStringLiteral("jpeg/camera/Nikon D1X.jpg"), d.filePath(QStringLiteral("D.jpg")));
        },
        4);
    Library& lib = w.lib();
    w.select(QStringLiteral("A.dng"));
    ASSERT_TRUE(runUntil([&] { return w.shown(); }));
    EXPECT_FALSE(lib.screen().rawMode());

    w.type(Qt::Key_R, QStringLiteral("r"));
    ASSERT_TRUE(lib.view().showRaw());
    EXPECT_TRUE(lib.screen().rawMode());  // a RAW file alone counts too
    ASSERT_TRUE(runUntil([&] { return w.shown() && w.hasPill(QStringLiteral("RAW render (LibRaw)")); }))
        << w.pills().toStdString();
    const QString dng = w.folder + QStringLiteral("/A.dng");
    ASSERT_TRUE(lib.pipeline().raw.object(dng).has_value());
    const DecodedImagePtr render = *lib.pipeline().raw.object(dng);
    EXPECT_EQ(lib.display().displayImage(), render->image);
    EXPECT_EQ(lib.display().lastSource(), DecodeSource::full);
    // Developed at the display size at most.
    EXPECT_LE(std::max(render->image.width(), render->image.height()), lib.pipeline().displayMaxPixel());
    w.screenshot(QStringLiteral("loupe-raw-render.png"));

    // The pair LibRaw cannot develop: its JPEG stays, and the pill says why.
    w.type(Qt::Key_Right, QString());
    ASSERT_TRUE(w.currentName().startsWith(QStringLiteral("B."))) << w.currentName().toStdString();
    const QString cannot = QStringLiteral("LibRaw can't develop this RAW · Camera JPEG");
    ASSERT_TRUE(runUntil([&] { return w.shown() && w.hasPill(cannot); })) << w.pills().toStdString();
    EXPECT_TRUE(lib.screen().rawMode());
    EXPECT_FALSE(lib.screen().developsRaw());
    QImageReader jpeg(w.folder + QStringLiteral("/B.JPG"));
    EXPECT_EQ(std::max(lib.display().displayImage().width(), lib.display().displayImage().height()),
              std::min(std::max(jpeg.size().width(), jpeg.size().height()), lib.pipeline().displayMaxPixel()));
    w.screenshot(QStringLiteral("loupe-raw-cannot-develop.png"));

    // The truncated RAW of a pair: the same, with its own JPEG on screen.
    w.type(Qt::Key_Right, QString());
    ASSERT_TRUE(w.currentName().startsWith(QStringLiteral("C."))) << w.currentName().toStdString();
    ASSERT_TRUE(runUntil([&] { return w.shown() && w.hasPill(cannot); }, 20000)) << w.pills().toStdString();

    // A JPEG alone is never in RAW mode.
    w.type(Qt::Key_Right, QString());
    ASSERT_EQ(w.currentName(), QStringLiteral("D.jpg"));
    EXPECT_FALSE(lib.screen().rawMode());
    ASSERT_TRUE(runUntil([&] { return w.shown() && w.hasPill(QStringLiteral("Image")); })) << w.pills().toStdString();

    // Back on the failed pair, once more: nothing is developed again, the JPEG shows at once.
    w.type(Qt::Key_Left, QString());
    ASSERT_TRUE(runUntil([&] { return w.shown() && w.hasPill(cannot); })) << w.pills().toStdString();

    // RAW off: the pair is the camera's JPEG again.
    w.type(Qt::Key_R, QStringLiteral("r"));
    EXPECT_FALSE(lib.view().showRaw());
    ASSERT_TRUE(runUntil([&] { return w.shown() && w.hasPill(QStringLiteral("Camera JPEG")); }))
        << w.pills().toStdString();

    // The RAW alone, RAW mode on, clipping on: the clipping comes from the RAW data.
    w.type(Qt::Key_R, QStringLiteral("r"));
    w.select(QStringLiteral("A.dng"));
    ASSERT_TRUE(runUntil([&] { return w.shown() && w.hasPill(QStringLiteral("RAW render (LibRaw)")); }));
    // With the inspector hidden and clipping off nothing has measured it yet.
    EXPECT_FALSE(lib.display().rawStats());
    w.type(Qt::Key_J, QStringLiteral("j"));
    ASSERT_TRUE(lib.view().showClipping());
    ASSERT_TRUE(runUntil([&] { return w.hasPill(QStringLiteral("Clipping · RAW data")); }, 20000))
        << w.pills().toStdString();
    ASSERT_TRUE(lib.display().rawStats() && lib.display().rawStats()->clipping);
    ASSERT_TRUE(runUntil([&] { return !lib.display().overlayImage().isNull(); }));
    // The RAW mask alone (no clipping measured on the picture): its size.
    EXPECT_EQ(lib.display().overlayImage().size(), lib.display().rawStats()->clipping->size());
    w.screenshot(QStringLiteral("loupe-raw-clipping.png"));
    w.type(Qt::Key_J, QStringLiteral("j"));
    EXPECT_TRUE(runUntil([&] { return lib.display().overlayImage().isNull(); }));
    EXPECT_FALSE(w.hasPill(QStringLiteral("Clipping · RAW data")));
}

TEST(Overlays, ClippingAndPeakingKeysDrawTheirOverlaysOverTheLoupe) {
    Window w(
        [](const QDir& d) {
            copy(QStringLiteral("jpeg/camera/Canon EOS 7D.jpg"), d.filePath(QStringLiteral("A portrait.jpg")));
            // A grey photo whose left part is blown and lower right corner blocked.
            QImage blown(1800, 1200, QImage::Format_RGB32);
            blown.fill(QColor(120, 125, 130));
            QPainter p(&blown);
            p.fillRect(QRect(0, 0, 600, 1200), Qt::white);
            p.fillRect(QRect(1500, 900, 300, 300), Qt::black);
            p.end();
            ASSERT_TRUE(blown.save(d.filePath(QStringLiteral("B blown.jpg")), "JPEG", 95));
        },
        2);
    Library& lib = w.lib();
    w.select(QStringLiteral("A portrait.jpg"));
    ASSERT_TRUE(runUntil([&] { return w.shown(); }));
    EXPECT_TRUE(lib.display().overlayImage().isNull());

    // K: focus peaking over the portrait's sharp edges, not its backdrop.
    w.type(Qt::Key_K, QStringLiteral("k"));
    ASSERT_TRUE(lib.view().showPeaking());
    EXPECT_TRUE(w.hasPill(QStringLiteral("Peaking"))) << w.pills().toStdString();
    ASSERT_TRUE(runUntil([&] { return !lib.display().overlayImage().isNull(); }));
    const QImage peaks = lib.display().overlayImage();
    EXPECT_EQ(peaks.size(), Overlays::overlaySize(lib.display().displayImage().size(), 2400));
    EXPECT_GT(share(peaks, Overlays::peakColor, {0.40, 0.12, 0.22, 0.24}), 0.02);   // the face
    EXPECT_GT(share(peaks, Overlays::peakColor, {0.43, 0.235, 0.2, 0.035}), 0.15);  // its eyes
    EXPECT_LT(share(peaks, Overlays::peakColor, {0.0, 0.0, 0.08, 0.6}), 0.005);     // the backdrop
    w.screenshot(QStringLiteral("loupe-focus-peaking.png"));

    // K again: gone.
    w.type(Qt::Key_K, QStringLiteral("k"));
    ASSERT_TRUE(runUntil([&] { return lib.display().overlayImage().isNull(); }));
    EXPECT_FALSE(w.hasPill(QStringLiteral("Peaking")));

    // The menu item turns clipping on; on the blown photo the white is red, the black blue.
    w.type(Qt::Key_Right, QString());
    ASSERT_EQ(w.currentName(), QStringLiteral("B blown.jpg"));
    ASSERT_TRUE(runUntil([&] { return w.shown(); }));
    QAction* clipping = w.kelvo->menus().action(QStringLiteral("Show Clipping"));
    ASSERT_NE(clipping, nullptr);
    clipping->trigger();
    ASSERT_TRUE(lib.view().showClipping());
    EXPECT_TRUE(runUntil([&] { return w.hasPill(QStringLiteral("Clipping")); })) << w.pills().toStdString();
    ASSERT_TRUE(runUntil([&] { return !lib.display().overlayImage().isNull(); }));
    const QImage clipped = lib.display().overlayImage();
    EXPECT_GT(share(clipped, Overlays::highlightColor, {0.02, 0.02, 0.28, 0.96}), 0.99);
    EXPECT_GT(share(clipped, Overlays::shadowColor, {0.86, 0.78, 0.12, 0.2}), 0.99);
    EXPECT_EQ(share(clipped, 0, {0.4, 0.1, 0.4, 0.6}), 1.0);
    w.screenshot(QStringLiteral("loupe-clipping.png"));

    // Stepping clears the overlay at once and makes the next photo's own.
    w.type(Qt::Key_Left, QString());
    EXPECT_TRUE(lib.display().overlayImage().isNull() || lib.display().overlayImage() != clipped);
    ASSERT_TRUE(runUntil([&] { return w.shown() && !lib.display().overlayImage().isNull(); }));
    EXPECT_LT(share(lib.display().overlayImage(), Overlays::highlightColor), 0.2);

    // J turns it off again.
    w.type(Qt::Key_J, QStringLiteral("j"));
    EXPECT_FALSE(lib.view().showClipping());
    ASSERT_TRUE(runUntil([&] { return lib.display().overlayImage().isNull(); }));
}

// Lock Zoom in the real loupe, on photos of a real camera's size (6000 x 4000
// JPEGs written at test time): the next photo opens at the same zoom and the
// same spot of the photo, from the first picture shown until its full
// resolution has landed, and a spot panned to while locked is the one kept.

#include "imaging/ImagePipeline.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "views/LoupeLink.h"
#include "views/LoupePane.h"
#include "views/ThumbnailCache.h"
#include "views/ZoomableImage.h"

#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QThread>
#include <memory>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "views_lockzoom_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// Every photo is a gradient that tells where on it a pixel lies (red across,
// green down) and, in blue, which photo it is.
QColor expected(int blue, QSize size, QPointF at) {
    return QColor(int(std::lround(at.x() * 255 / (size.width() - 1))),
                  int(std::lround(at.y() * 255 / (size.height() - 1))), blue);
}

bool writePhoto(const QString& path, QSize size, int blue) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int g = int(std::lround(y * 255.0 / (size.height() - 1)));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(int(std::lround(x * 255.0 / (size.width() - 1))), g, blue);
    }
    return image.save(path, "JPEG", 90);
}

// The middle of the view in the photo's pixels, whichever of its images shows.
QPointF centreOnPhoto(const ZoomScrollView& zoom, QSize photo) {
    const QPointF f = zoom.visibleCentreFraction();
    return {f.x() * photo.width(), f.y() * photo.height()};
}

void drag(ZoomableImage& view, QPointF from, QPointF to) {
    auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, view.mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Runs the event loop in short turns until done, checking after every turn.
bool watch(const std::function<bool()>& done, const std::function<void()>& check, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        check();
        if (done())
            return true;
        QThread::msleep(2);
    }
    return false;
}

struct Photo24 {
    QString name;
    QSize size;
    int blue;
};

}  // namespace

TEST(LockZoom, TheNextPhotoOpensAtTheSameZoomAndSpot) {
    app();
    Fixture fixture;
    const QString folder = fixture.at(QStringLiteral("Zoom"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QList<Photo24> photos{{QStringLiteral("Z1.jpg"), {6000, 4000}, 40},
                                {QStringLiteral("Z2.jpg"), {6000, 4000}, 120},
                                {QStringLiteral("Z3.jpg"), {6000, 4000}, 200},
                                {QStringLiteral("Z4.jpg"), {6000, 4000}, 80},
                                {QStringLiteral("Z5.jpg"), {4000, 3000}, 250}};
    for (const Photo24& p : photos)
        ASSERT_TRUE(writePhoto(folder + QLatin1Char('/') + p.name, p.size, p.blue)) << p.name.toStdString();
    // Z4 is a RAW+JPEG pair whose RAW is smaller than its JPEG: the zoom
    // goes by the JPEG, which the full resolution is decoded from.
    const QString raw = TestSupport::fixture(QStringLiteral("raw/canon-cr2/CanonRaw.cr2"));
    const bool pair = QFile::copy(raw, folder + QStringLiteral("/Z4.CR2"));
    ASSERT_TRUE(fixture.openAndWait(folder));
    Library& lib = fixture.library();
    ASSERT_EQ(lib.browse().visible().size(), 5);
    if (pair) {
        EXPECT_TRUE(lib.folder().photos()[lib.browse().visible()[3]].rawURL.has_value());
    }
    lib.setLockZoom(false);

    std::unique_ptr<LoupePane> made(LoupeLink::makeLoupe(lib, ThumbnailCache::of(lib.pipeline())));
    LoupePane& loupe = *made;
    loupe.resize(1200, 800);
    loupe.show();
    ZoomableImage& view = loupe.zoomView();
    ZoomScrollView& zoom = view.zoom();
    const double scale = zoom.backingScale();
    auto photoOf = [&] { return photos[int(lib.browse().visible().indexOf(lib.browse().current()))]; };
    auto fullShown = [&] {
        return !lib.display().fullImage().isNull() && zoom.photoID() == int(lib.browse().current()) &&
               zoom.shownImage().size() == photoOf().size && !zoom.animating();
    };
    // One image pixel per device pixel, on the photo's own pixels.
    auto percent = [&] { return zoom.magnification() * scale * zoom.canvasSize().width() / photoOf().size.width(); };
    ASSERT_TRUE(
        runUntil([&] { return !lib.display().displayImage().isNull() && !lib.display().displayIsPlaceholder(); }));

    // 100 %, then a hand drag to an area well away from the middle.
    lib.screen().zoom(ZoomCommand::Kind::actual);
    ASSERT_TRUE(watch([&] { return lib.view().zoomed() && fullShown(); }, [] {}));
    drag(view, QPointF(100, 100), QPointF(100 + 1800 / scale, 100 + 1000 / scale));
    QPointF spot = centreOnPhoto(zoom, photos[0].size);
    EXPECT_NEAR(spot.x(), 1200, 2);
    EXPECT_NEAR(spot.y(), 1000, 2);
    lib.setLockZoom(true);

    // While stepping, whatever shows: the pill says 100 % only over a view
    // zoomed to 100 %, and the middle stays on the spot.
    // (A photo of another size than the one before is shown at the old size
    // until its own is read, so only its spot is watched meanwhile.)
    QStringList trouble;
    auto steady = [&](const QString& what) {
        const bool sizeKnown = photoOf().size == photos[0].size || zoom.canvasPixels() == QSizeF(photoOf().size);
        for (const QString& text : loupe.pillTexts())
            if (text.startsWith(QStringLiteral("100%")) &&
                (!zoom.isZoomed() || (sizeKnown && std::abs(percent() - 1) > 0.01)))
                trouble.append(what + QStringLiteral(": \"100%\" over a view at %1").arg(percent()));
        if (zoom.photoID() != int(lib.browse().current()) || zoom.canvasSize().isEmpty())
            return;
        const QPointF f = zoom.visibleCentreFraction();
        const QPointF kept(spot.x() / photos[0].size.width(), spot.y() / photos[0].size.height());
        if (std::abs(f.x() - kept.x()) * photoOf().size.width() > 2 ||
            std::abs(f.y() - kept.y()) * photoOf().size.height() > 2)
            trouble.append(what + QStringLiteral(": centre at (%1, %2), kept (%3, %4)")
                                      .arg(f.x())
                                      .arg(f.y())
                                      .arg(kept.x())
                                      .arg(kept.y()));
    };
    auto stepAndWatch = [&](const QString& what, bool cached) {
        const QString next =
            lib.folder()
                .photos()[lib.browse().visible()[lib.browse().visible().indexOf(lib.browse().current()) + 1]]
                .displayURL;
        if (!cached) {
            // Not decoded ahead: the step starts from its thumbnail or nothing.
            ImagePipeline::shared().display.removeObject(next);
            ImagePipeline::shared().fullRes.removeObject(next);
        } else {
            EXPECT_TRUE(runUntil([&] { return ImagePipeline::shared().display.contains(next); }));
            ImagePipeline::shared().fullRes.removeObject(next);
        }
        lib.step(1);
        // Before any event has run: the new photo, zoomed, on the kept spot.
        EXPECT_EQ(zoom.photoID(), int(lib.browse().current())) << what.toStdString();
        EXPECT_TRUE(zoom.isZoomed()) << what.toStdString();
        steady(what + QStringLiteral(" at once"));
        EXPECT_TRUE(watch([&] { return fullShown(); }, [&] { steady(what); })) << what.toStdString();
        EXPECT_NEAR(percent(), 1, 0.01) << what.toStdString();
        const QPointF on = centreOnPhoto(zoom, photoOf().size);
        EXPECT_NEAR(on.x() / photoOf().size.width(), spot.x() / photos[0].size.width(), 2.0 / photoOf().size.width())
            << what.toStdString();
        EXPECT_NEAR(on.y() / photoOf().size.height(), spot.y() / photos[0].size.height(), 2.0 / photoOf().size.height())
            << what.toStdString();
        // What is painted in the middle is that spot of that photo.
        QCoreApplication::processEvents();
        const QImage shot = view.grab().toImage();
        const QColor seen = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        const QColor want = expected(photoOf().blue, photoOf().size, on);
        EXPECT_NEAR(seen.red(), want.red(), 6) << what.toStdString();
        EXPECT_NEAR(seen.green(), want.green(), 6) << what.toStdString();
        EXPECT_NEAR(seen.blue(), want.blue(), 8) << what.toStdString();
    };

    stepAndWatch(QStringLiteral("to Z2"), true);

    // Panned while locked: the new spot is the one kept.
    drag(view, QPointF(700, 500), QPointF(700 - 600 / scale, 500 - 300 / scale));
    spot = centreOnPhoto(zoom, photos[1].size);
    EXPECT_NEAR(spot.x(), 1800, 2);
    EXPECT_NEAR(spot.y(), 1300, 2);
    stepAndWatch(QStringLiteral("to Z3"), false);

    stepAndWatch(QStringLiteral("to the pair Z4"), true);
    // A photo of another size keeps the same relative spot at 100 %.
    stepAndWatch(QStringLiteral("to Z5"), false);
    EXPECT_TRUE(trouble.isEmpty()) << trouble.mid(0, 8).join(QLatin1Char('\n')).toStdString();

    // Unlocked, the next photo fits.
    lib.setLockZoom(false);
    lib.step(-1);
    EXPECT_TRUE(runUntil([&] { return !lib.view().zoomed() && !zoom.isZoomed(); }, 5000));
}

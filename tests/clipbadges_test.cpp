// The clip duration badge and the play button, painted into images.

#include "imaging/ClipBadges.h"
#include "checks/SyntheticMedia.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

namespace {

class Badges : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these are static and outlast this function. The arguments choose the offscreen platform,
        // which lets fonts and painting work without a display.
        static int argc = 3;
        static char name[] = "clipbadges_test", platform[] = "-platform", offscreen[] = "offscreen";
        static char* argv[] = {name, platform, offscreen, nullptr};
        // A process may hold only one application object, so an existing one is reused. It is not
        // deleted here, since later tests still need it.
        if (!QGuiApplication::instance())
            new QGuiApplication(argc, argv);
    }

    static QImage canvas(QSizeF size) {
        // Two spare pixels each way keep reads at the far edge inside the image when a fractional
        // size is rounded.
        QImage image(size.toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
};

// Both edges of the area are included: QRect(40, 40, 8, 6) covers x 40 to 47 and y 40 to 45. One
// nearly opaque pixel with red above 240 is enough, and the margin up to 255 allows for smoothed
// edges. The area must lie inside the image.
bool hasWhite(const QImage& image, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qRed(image.pixel(x, y)) > 240 && qAlpha(image.pixel(x, y)) > 240)
                return true;
    return false;
}

TEST_F(Badges, SmallInTheFilmstripLargeInTheGrid) {
    EXPECT_EQ(VideoBadge::font(true).pixelSize(), 8);
    EXPECT_EQ(VideoBadge::font(false).pixelSize(), 11);
    EXPECT_TRUE(VideoBadge::font(true).bold());
    const auto text = QStringLiteral("0:42");
    const QSizeF small = VideoBadge::size(true, text), large = VideoBadge::size(false, text);
    EXPECT_LT(small.width(), large.width());
    EXPECT_LT(small.height(), large.height());
    // The symbol alone until the length is known.
    EXPECT_LT(VideoBadge::size(false, std::nullopt).width(), large.width());
}

TEST_F(Badges, BadgePaintsBlackBoxWithWhiteMarksInsideItsPadding) {
    for (const bool small : {true, false}) {
        const auto length = std::optional(QStringLiteral("1:02:07"));
        const QSizeF size = VideoBadge::size(small, length);
        QImage image = canvas(size);
        {
            // The inner block ends the painter before any pixel is read, so the drawing is
            // complete by then.
            QPainter p(&image);
            VideoBadge::paint(p, {0, 0}, small, length);
        }
        const VideoBadge::Look& look = VideoBadge::look(small);
        const int outer = int(look.outer);
        // The outer padding stays clear; the box is black at 70 %.
        EXPECT_EQ(qAlpha(image.pixel(outer - 1, int(size.height() / 2))), 0) << small;
        // One pixel inside the box's left edge lies in the padding, where neither symbol nor
        // digits can cover the background.
        const QRgb box = image.pixel(outer + 1, int(size.height() / 2));
        // 70 % of 255 is 178.5, and the tolerance of 3 takes up rounding.
        EXPECT_NEAR(qAlpha(box), 178, 3) << small;
        EXPECT_EQ(qRed(box), 0);
        // Symbol and digits are white.
        const QRect content(int(look.outer + look.padX), int(look.outer + look.padY),
                            int(size.width() - 2 * (look.outer + look.padX)),
                            int(size.height() - 2 * (look.outer + look.padY)));
        // The left half must hold the symbol and the right half the digits. Looking at the halves
        // separately means a badge that lost one of them still fails.
        EXPECT_TRUE(hasWhite(image, content.adjusted(0, 0, -content.width() / 2, 0))) << small;
        EXPECT_TRUE(hasWhite(image, content.adjusted(content.width() / 2, 0, 0, 0))) << small;
    }
}

TEST_F(Badges, LengthTextComesFromTheClipsDetails) {
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("c.mp4"));
    ASSERT_TRUE(Benchmark::writeClip(clip, 2, 64, 48, false));
    EXPECT_EQ(VideoBadge::lengthText(VideoFile::loadDetails(clip).result()), QStringLiteral("0:02"));
    // Details filled in by hand test the formatting alone, with no file to read.
    VideoDetails fortyTwo;
    fortyTwo.duration = 42;
    EXPECT_EQ(VideoBadge::lengthText(fortyTwo), QStringLiteral("0:42"));
    // An unreadable clip: no length, the badge shows the symbol alone.
    const QString bad = TestSupport::writeFile(dir.path(), QStringLiteral("bad.mov"), "no movie");
    EXPECT_EQ(VideoBadge::lengthText(VideoFile::loadDetails(bad).result()), std::nullopt);
}

TEST_F(Badges, LengthArrivesOnTheMainThreadWhileTheBadgeLasts) {
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("forty-two.mp4"));
    ASSERT_TRUE(Benchmark::writeClip(clip, 42, 32, 32, false));
    // With an empty cache the first request has to read the clip. That request also fills the
    // cache for the deleted-badge case further down.
    VideoFile::clearCache();
    std::optional<QString> length;
    bool delivered = false;
    QObject badge;
    VideoBadge::loadLength(clip, &badge, [&](std::optional<QString> text) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        length = text;
        delivered = true;
    });
    // The answer is delivered through the event loop, so events have to be processed while
    // waiting. If nothing arrives within 20 seconds, length is still empty and the comparison
    // below fails instead of the test hanging.
    QDeadlineTimer limit(20000);
    while (!delivered && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(length, QStringLiteral("0:42"));

    // A badge that went away before the details came gets nothing, also when
    // they come from the cache at once.
    bool late = false;
    // The first pass finds the details cached by the request above; the second clears the cache so
    // that the clip must be read again.
    for (const bool cached : {true, false}) {
        if (!cached)
            VideoFile::clearCache();
        auto* gone = new QObject;
        VideoBadge::loadLength(clip, gone, [&](std::optional<QString>) { late = true; });
        // No events are processed between the request and this delete, so the answer cannot have
        // come through the event loop yet. A callback made directly inside loadLength() would set
        // late and fail the test too.
        delete gone;
    }
    // Half a second of event processing gives a callback that wrongly outlived its badge the
    // chance to show itself.
    QDeadlineTimer settle(500);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(late);
}

TEST_F(Badges, PlayButtonCircleRingAndSymbol) {
    EXPECT_EQ(PlayButtonLook::toolTip(), QStringLiteral("Play (Return)"));
    // The button is 86 pixels wide, so its centre is at 43. The point (43, 2) is 41 away and hits,
    // while (2, 2) is about 58 away and misses, although both lie within the square.
    const QPointF centre(43, 43);
    EXPECT_TRUE(PlayButtonLook::hits(centre, centre));
    EXPECT_TRUE(PlayButtonLook::hits(centre, {43, 2}));
    EXPECT_FALSE(PlayButtonLook::hits(centre, {2, 2}));  // corner of the square, off the circle

    QImage image = canvas({86, 86});
    {
        QPainter p(&image);
        PlayButtonLook::paint(p, centre);
    }
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0);  // outside the circle
    const QRgb fill = image.pixel(43, 15);    // inside, above the symbol
    // An alpha of 140 out of 255 is about 55 % black.
    EXPECT_NEAR(qAlpha(fill), 140, 3);
    EXPECT_EQ(qRed(fill), 0);
    const QRgb ring = image.pixel(43, 1);  // the ring at the top edge
    EXPECT_GT(qRed(ring), 100);
    EXPECT_TRUE(hasWhite(image, QRect(40, 40, 8, 6)));  // the symbol, nudged right
    // These columns lie 13 to 15 pixels left of the centre and must stay free of white, which
    // together with the check above fixes where the symbol sits.
    EXPECT_FALSE(hasWhite(image, QRect(28, 40, 3, 6)));
}

}  // namespace

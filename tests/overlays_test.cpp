// The clipping and focus-peaking overlay: its size, its colours, which edges
// count as sharp, and what it marks on synthetic pictures and a real portrait.

#include "assist/Overlays.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace {

QImage filled(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QRgb at(const QImage& overlay, int x, int y) {
    return overlay.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

// The share of pixels in `area` (fractions of the overlay) that are `colour`.
double share(const QImage& overlay, const QRectF& area, QRgb colour) {
    const QImage o = overlay.convertToFormat(QImage::Format_ARGB32);
    const QRect r(int(area.x() * o.width()), int(area.y() * o.height()), int(area.width() * o.width()),
                  int(area.height() * o.height()));
    qint64 hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            hits += o.pixel(x, y) == colour ? 1 : 0;
    return double(hits) / double(qint64(r.width()) * r.height());
}

// Fine detail: a random grey pattern, every pixel its own value.
QImage noise(int w, int h, quint32 seed) {
    QRandomGenerator random(seed);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = 40 + int(random.bounded(170));
            image.setPixel(x, y, qRgb(v, v, v));
        }
    return image;
}

// A strong out-of-focus blur: box blur applied a few times.
QImage blurred(const QImage& image, int radius, int passes) {
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int pass = 0; pass < passes; ++pass) {
        QImage next = out;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                int sum = 0, n = 0;
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const int sx = std::clamp(x + dx, 0, out.width() - 1);
                        const int sy = std::clamp(y + dy, 0, out.height() - 1);
                        sum += qGray(out.pixel(sx, sy));
                        ++n;
                    }
                const int v = sum / n;
                next.setPixel(x, y, qRgb(v, v, v));
            }
        out = next;
    }
    return out;
}

// The photo with its overlay drawn over it, for a person to look at.
void saveComposite(const QImage& photo, const QImage& overlay, const QString& name) {
    QImage shown = photo.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&shown);
    p.drawImage(shown.rect(), overlay);
    p.end();
    shown.save(QDir(TestSupport::outputFolder()).filePath(name));
}

}  // namespace

TEST(Overlays, SizeFollowsTheLongEdgeLimit) {
    struct Case {
        QSize photo;
        int maxPixel;
        QSize overlay;
    };
    const Case cases[] = {
        {{6000, 4000}, 2400, {2400, 1600}}, {{1000, 667}, 2400, {1000, 667}},
        {{4000, 2999}, 2400, {2400, 1799}},  // 1799.4, truncated
        {{4231, 1000}, 2400, {2399, 567}},   // the scale comes out just below 2400 / 4231
        {{2400, 9000}, 4000, {1066, 4000}}, {{10000, 2}, 4000, {4000, 1}},  // never below one pixel
    };
    for (const Case& c : cases)
        EXPECT_EQ(Overlays::overlaySize(c.photo, c.maxPixel), c.overlay) << c.photo.width() << "x" << c.photo.height();
}

TEST(Overlays, TooSmallPicturesGiveNoOverlay) {
    EXPECT_FALSE(Overlays::render(filled(2, 50, Qt::white), true, true, 2400));
    EXPECT_FALSE(Overlays::render(filled(5000, 4, Qt::white), true, false, 2400));  // 2400 x 1 after sizing
    EXPECT_FALSE(Overlays::render(QImage(), true, true, 2400));
    EXPECT_TRUE(Overlays::render(filled(3, 3, Qt::white), true, true, 2400));
}

TEST(Overlays, ClippingColoursOfSinglePixels) {
    struct Case {
        QRgb pixel;
        QRgb overlay;
    };
    const Case cases[] = {
        {qRgb(252, 0, 0), Overlays::highlightColor},
        {qRgb(0, 0, 255), Overlays::highlightColor},
        {qRgb(251, 251, 251), 0},
        {qRgb(3, 3, 3), Overlays::shadowColor},
        {qRgb(0, 0, 0), Overlays::shadowColor},
        {qRgb(4, 0, 0), 0},
        {qRgb(128, 128, 128), 0},
        {qRgb(3, 252, 3), Overlays::highlightColor},
    };
    for (const Case& c : cases) {
        const auto overlay = Overlays::render(filled(8, 8, QColor::fromRgb(c.pixel)), true, false, 2400);
        ASSERT_TRUE(overlay);
        EXPECT_EQ(at(*overlay, 4, 4), c.overlay) << std::hex << c.pixel;
    }
}

TEST(Overlays, BothSwitchesOffGiveATransparentPictureOfTheOverlaySize) {
    const auto overlay = Overlays::render(noise(600, 400, 1), false, false, 300);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->size(), QSize(300, 200));
    EXPECT_EQ(overlay->format(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < overlay->height(); ++y)
        for (int x = 0; x < overlay->width(); ++x)
            ASSERT_EQ(qAlpha(overlay->pixel(x, y)), 0);
}

TEST(Overlays, PeakThresholdWalksDownToTheQuota) {
    std::vector<int> histogram(Overlays::strongestEdge + 1, 0);
    // 2500 inner pixels: the quota is 100.
    histogram[0] = 2500;
    EXPECT_EQ(Overlays::peakThreshold(histogram.data(), 2500), Overlays::leastEdgeThreshold);  // flat
    histogram[0] = 2300;
    histogram[500] = 60;
    histogram[300] = 40;
    histogram[200] = 100;
    EXPECT_EQ(Overlays::peakThreshold(histogram.data(), 2500), 300);
    std::fill(histogram.begin(), histogram.end(), 0);
    histogram[10] = 2500;  // the quota is reached below the floor
    EXPECT_EQ(Overlays::peakThreshold(histogram.data(), 2500), Overlays::leastEdgeThreshold);
    EXPECT_EQ(Overlays::peakThreshold(histogram.data(), 16), Overlays::strongestEdge);  // quota 0
}

TEST(Overlays, FlatAndTinyPicturesHaveNoSharpEdges) {
    for (const QImage& image : {filled(200, 100, QColor(120, 130, 140)), noise(6, 6, 7)}) {
        const auto overlay = Overlays::render(image, false, true, 2400);
        ASSERT_TRUE(overlay);
        EXPECT_EQ(share(*overlay, {0, 0, 1, 1}, Overlays::peakColor), 0.0);
    }
}

TEST(Overlays, PeakingIsPaintedOverClipping) {
    // A white square on black: its edges are blown and strong.
    QImage image = filled(100, 100, Qt::black);
    QPainter(&image).fillRect(QRect(30, 30, 40, 40), Qt::white);
    const auto overlay = Overlays::render(image, true, true, 2400);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(at(*overlay, 30, 50), Overlays::peakColor);       // the blown edge
    EXPECT_EQ(at(*overlay, 50, 50), Overlays::highlightColor);  // inside: blown, flat
    EXPECT_EQ(at(*overlay, 10, 10), Overlays::shadowColor);     // the black around it
}

TEST(Overlays, ClippedRegionIsMarkedAndNothingElse) {
    // A mid-grey photo with a blown sky band and a blocked shadow corner, larger than the limit.
    QImage image = filled(3000, 2000, QColor(120, 120, 120));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, 3000, 500), QColor(255, 255, 255));
    p.fillRect(QRect(2500, 1500, 500, 500), QColor(1, 2, 0));
    p.end();
    const auto overlay = Overlays::render(image, true, false, 1500);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->size(), QSize(1500, 1000));
    EXPECT_EQ(share(*overlay, {0, 0, 1, 0.24}, Overlays::highlightColor), 1.0);
    EXPECT_EQ(share(*overlay, {0.84, 0.76, 0.16, 0.24}, Overlays::shadowColor), 1.0);
    EXPECT_EQ(share(*overlay, {0, 0.26, 0.8, 0.74}, 0), 1.0);  // the grey stays clear
    saveComposite(image, *overlay, QStringLiteral("overlay-clipping-synthetic.png"));
}

TEST(Overlays, OutOfFocusBlurIsNotPeaked) {
    // Left half in focus (fine detail), right half the same detail far out of focus.
    const QImage sharp = noise(400, 300, 42);
    const QImage soft = blurred(sharp, 3, 3);
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter p(&image);
    p.drawImage(QRect(0, 0, 200, 300), sharp, QRect(0, 0, 200, 300));
    p.drawImage(QRect(200, 0, 200, 300), soft, QRect(200, 0, 200, 300));
    p.end();
    const auto overlay = Overlays::render(image, false, true, 2400);
    ASSERT_TRUE(overlay);
    EXPECT_GT(share(*overlay, {0.02, 0.02, 0.45, 0.96}, Overlays::peakColor), 0.04);
    EXPECT_EQ(share(*overlay, {0.53, 0.02, 0.45, 0.96}, Overlays::peakColor), 0.0);
    saveComposite(image, *overlay, QStringLiteral("overlay-peaking-synthetic.png"));
}

TEST(Overlays, PeakingMarksThePortraitSubjectNotItsBackdrop) {
    // A studio portrait: a sharp subject before a smooth red backdrop.
    QImageReader reader(TestSupport::fixture(QStringLiteral("jpeg/camera/Canon EOS 7D.jpg")));
    reader.setAutoTransform(true);
    const QImage photo = reader.read();
    ASSERT_FALSE(photo.isNull());
    const auto overlay = Overlays::render(photo, false, true, 2400);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->size(), photo.size());
    const double face = share(*overlay, {0.40, 0.12, 0.22, 0.24}, Overlays::peakColor);
    const double eyes = share(*overlay, {0.43, 0.235, 0.2, 0.035}, Overlays::peakColor);
    const double backdropLeft = share(*overlay, {0.0, 0.0, 0.08, 0.6}, Overlays::peakColor);
    const double backdropTop = share(*overlay, {0.0, 0.0, 1.0, 0.08}, Overlays::peakColor);
    EXPECT_GT(face, 0.02);
    EXPECT_GT(eyes, 0.15) << eyes;
    EXPECT_LT(backdropLeft, 0.005);
    EXPECT_LT(backdropTop, 0.005);
    saveComposite(photo, *overlay, QStringLiteral("overlay-peaking-portrait.png"));
}

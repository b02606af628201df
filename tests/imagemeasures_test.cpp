/*
 * Checks the numbers measured on a picture: exposure, highlight clipping, Laplacian sharpness, and
 * the rules that turn face and photo sharpness into one subject value. Most tests build small grey
 * images or fill Laplacian values directly, so the expected results can be worked out by hand.
 * Others check the sizes at which a picture is rendered to grey and the map coding of the stored
 * records. The last test sends a camera photo through the analyzer and compares it with a blurred
 * and a brightened copy, so its limits are comparisons and loose bounds, not exact values.
 */
#include "assist/ImageMeasures.h"
#include "assist/PhotoAnalyzer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

namespace {

// Pixels lie row after row without padding, so pixel (x, y) is at y * width + x, which the tests
// use to place single values. Both factors are widened before the multiplication, so the product
// is not computed in int.
GrayImage gray(int width, int height, std::uint8_t level) {
    GrayImage g;
    g.width = width;
    g.height = height;
    g.pixels.assign(std::size_t(width) * std::size_t(height), level);
    return g;
}

// A blurred copy: box-filtered a few times, as a lens out of focus would.
QImage blurred(const QImage& source) {
    // Shrinking to an eighth each way averages fine detail away, and enlarging again cannot bring
    // it back. The result has the size of the source, so both are measured on equal terms.
    QImage small =
        source.scaled(source.width() / 8, source.height() / 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A copy pushed three stops brighter, so that skies and skin burn out.
QImage overExposed(const QImage& source) {
    // RGB32 has four bytes per pixel, which the cast of each scan line to QRgb below depends on.
    // Writing goes to this copy, and the caller's picture stays as it was.
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            // Three stops are a factor of 8 on the stored values. A channel of 31 becomes 248,
            // while 32 would become 256 and is held at 255, because qRgb keeps only the low eight
            // bits.
            row[x] = qRgb(std::min(255, qRed(c) * 8), std::min(255, qGreen(c) * 8), std::min(255, qBlue(c) * 8));
        }
    }
    return out;
}

}  // namespace

TEST(ImageMeasures, uniformImagesGiveTheirLevelEverywhere) {
    struct Case {
        std::uint8_t level;
        double value;
    };
    // Black and white are the two levels where mean, low, high and clipped share all coincide, so
    // one expected number per case is enough.
    for (const Case c : {Case{0, 0.0}, Case{255, 1.0}}) {
        const std::optional<Exposure> e = ImageMeasures::exposure(gray(10, 10, c.level));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->mean, c.value);
        EXPECT_EQ(e->low, c.value);
        EXPECT_EQ(e->high, c.value);
        EXPECT_EQ(e->clipped, c.value);
    }
    // An image without pixels has no exposure at all, which is told apart from a black one.
    EXPECT_FALSE(ImageMeasures::exposure(GrayImage{}));
}

TEST(ImageMeasures, percentileCountsTheBinThatHoldsTheShare) {
    // With 100 pixels a share reads directly as a pixel count: 0.02 stands for 2 pixels. The
    // answer is the first level whose running count exceeds that number.
    GrayImage g = gray(10, 10, 128);
    g.pixels[0] = 0;
    g.pixels[1] = 0;
    EXPECT_DOUBLE_EQ(g.percentile(0.02), 128 / 255.0);  // k = 2 is not exceeded by level 0's two pixels
    EXPECT_DOUBLE_EQ(g.percentile(0.0), 0.0);
    // A share of 1.9 pixels is exceeded by the two black ones, so the answer is still level 0.
    EXPECT_DOUBLE_EQ(g.percentile(0.019), 0.0);
    // No running count can exceed all 100 pixels, so the full share gives the top of the scale,
    // although the brightest pixel here is only 128.
    EXPECT_DOUBLE_EQ(g.percentile(1.0), 1.0);
}

TEST(ImageMeasures, clippingStartsAbove251) {
    // Four pixels make each one a quarter of the image. Level 251 is the last that does not count
    // as clipped.
    GrayImage g = gray(2, 2, 251);
    EXPECT_EQ(g.clippedShare(), 0.0);
    g.pixels[3] = 252;
    EXPECT_EQ(g.clippedShare(), 0.25);
    // An empty image gives 0, not the result of dividing zero by zero.
    EXPECT_EQ(GrayImage{}.clippedShare(), 0.0);
}

TEST(ImageMeasures, renderingSizes) {
    struct Case {
        int w, h;
        // maxPixel is an upper bound on the long edge and only shrinks, while longEdge sets it and
        // may enlarge.
        std::optional<int> maxPixel, longEdge;
        int outW, outH;  // 0: no image
    };
    // The short side follows the long one, rounded: 333 * 1024 / 999 is 341.3, so 341. A rendering
    // with a side under 3 pixels is refused, whether the source was that thin, as 2 x 5, or became
    // so by scaling.
    const Case cases[] = {
        {640, 480, std::nullopt, 1024, 1024, 768},  // enlarged to the asked long edge
        {640, 480, 1024, std::nullopt, 640, 480},   // maxPixel never enlarges
        {4000, 3000, 1024, std::nullopt, 1024, 768}, {1024, 2, std::nullopt, 1024, 0, 0},  // too thin
        {3, 3, std::nullopt, std::nullopt, 3, 3},    {2, 5, std::nullopt, std::nullopt, 0, 0},
        {1001, 3, std::nullopt, 500, 0, 0},  // 1.4985 rounds to 1
        {999, 333, std::nullopt, 1024, 1024, 341},
    };
    for (const Case& c : cases) {
        QImage image(c.w, c.h, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        image.fill(Qt::gray);
        const std::optional<GrayImage> g = GrayImage::render(image, c.maxPixel, c.longEdge);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // The cases without an image must leave the loop body here, since the checks below read
        // the result.
        if (c.outW == 0) {
            EXPECT_FALSE(g);
            continue;
        }
        ASSERT_TRUE(g);
        EXPECT_EQ(g->width, c.outW);
        EXPECT_EQ(g->height, c.outH);
        EXPECT_EQ(g->pixels.size(), std::size_t(c.outW * c.outH));
    }
    EXPECT_FALSE(GrayImage::render(QImage(), 1024, std::nullopt));
}

TEST(ImageMeasures, greyLevelsFollowBrightness) {
    // The format must carry alpha. Pixel (1, 0) has white as its colour, so the 0 expected for it
    // can only come from its transparency.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(qRgb(255, 255, 255));
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(1, 0, qRgba(255, 255, 255, 0));  // transparent counts as black
    const std::optional<GrayImage> g = GrayImage::render(image, std::nullopt, std::nullopt);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->pixels[0], 0);
    EXPECT_EQ(g->pixels[1], 0);
    EXPECT_EQ(g->pixels[2], 255);
}

TEST(ImageMeasures, laplacianIsFourTimesThePixelLessItsNeighbours) {
    // Centre: 4 * 50 - 4 * 10 = 160. Its left neighbour: 4 * 10 - (10 + 10 + 10 + 50) = -40. The
    // diagonal pixel (1, 1) stays 0, since only the four direct neighbours enter.
    GrayImage g = gray(5, 5, 10);
    g.pixels[2 * 5 + 2] = 50;
    const LaplacianImage lap = g.laplacian();
    ASSERT_EQ(lap.values.size(), 25U);
    EXPECT_EQ(lap.values[2 * 5 + 2], 160.0F);
    EXPECT_EQ(lap.values[2 * 5 + 1], -40.0F);
    EXPECT_EQ(lap.values[1 * 5 + 1], 0.0F);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lap.values[std::size_t(i)], 0.0F);  // outermost rows and columns
        EXPECT_EQ(lap.values[std::size_t(i * 5)], 0.0F);
    }
    // The extremes fit: a white dot on black and a black dot on white.
    GrayImage dot = gray(3, 3, 0);
    // Index 4 is the centre of 3 x 3, the one pixel with four neighbours: 4 * 255 = 1020, far
    // outside a byte and exact in a float.
    dot.pixels[4] = 255;
    EXPECT_EQ(dot.laplacian().values[4], 1020.0F);
}

TEST(ImageMeasures, varianceKeepsToTheInnerPixels) {
    // Values that tell the rows apart: a grey ramp has a zero Laplacian, so
    // put the value into the Laplacian directly.
    LaplacianImage lap;
    lap.width = 1024;
    lap.height = 768;
    lap.values.assign(std::size_t(1024 * 768), 0.0F);
    // Signs alternate along both axes, so an even number of values has mean 0 and variance 1. An
    // odd number n leaves a sum of 1 or -1 and a variance of 1 - 1/n².
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            lap.values[std::size_t(y * 1024 + x)] = float((x + y) % 2 == 0 ? 1 : -1);
    // The chequerboard has variance 1 anywhere with enough pixels.
    EXPECT_NEAR(lap.variance(QRectF(0, 0, 1, 1)), 1.0, 1e-9);
    EXPECT_NEAR(lap.variance(QRectF(-0.5, -0.5, 2, 2)), 1.0, 1e-9);  // past the edge: clamped
    // Two columns by some 380 rows hold many values of both signs, yet the result is 0: a region
    // this narrow is not measured, however many values it has.
    EXPECT_EQ(lap.variance(QRectF(0, 0, 3.0 / 1024, 0.5)), 0.0);     // columns 1 and 2 only
    EXPECT_EQ(lap.variance(QRectF(0.999, 0.5, 1, 0.5)), 0.0);        // clamped to nothing
    // Columns and rows 1…3: nine values, five of one sign.
    EXPECT_NEAR(lap.variance(QRectF(0, 0, 4.0 / 1024, 4.0 / 768)), 1.0 - 1.0 / 81, 1e-9);

    // Tile columns run 1…127, 128…255, …: a value only in column 0 or row 0
    // is never counted, one in column 127 is in the first tile.
    LaplacianImage edge = lap;
    // With a single value set, any variance above zero shows that the region includes that pixel.
    std::fill(edge.values.begin(), edge.values.end(), 0.0F);
    edge.values[std::size_t(5 * 1024 + 0)] = 1000;
    EXPECT_EQ(edge.tileSharpness(), 0.0);
    edge.values[std::size_t(5 * 1024 + 127)] = 1000;
    const double one = edge.variance(QRectF(0, 0, 0.125, 0.125));
    EXPECT_GT(one, 0.0);
    // The two other tiles in the mean of three are 0, so the one busy tile counts for a third.
    EXPECT_DOUBLE_EQ(edge.tileSharpness(), one / 3);
    // The next tile starts at column 128 and does not see column 127, so neighbouring tiles share
    // no pixels.
    EXPECT_EQ(edge.variance(QRectF(0.125, 0, 0.125, 0.125)), 0.0);
}

TEST(ImageMeasures, tileSharpnessIsTheMeanOfTheThreeBusiestTiles) {
    LaplacianImage lap;
    lap.width = 800;
    lap.height = 800;
    lap.values.assign(std::size_t(800 * 800), 0.0F);
    // Tiles (0,0), (3,3), (5,2), (7,7) carry chequerboards of amplitudes 1, 2, 3, 4.
    const int tiles[4][3] = {{0, 0, 1}, {3, 3, 2}, {5, 2, 3}, {7, 7, 4}};
    // Each row of the table is tile column, tile row, amplitude. At 800 pixels a tile is exactly
    // 100 wide and high.
    for (const auto& t : tiles)
        for (int y = t[1] * 100; y < t[1] * 100 + 100; ++y)
            for (int x = t[0] * 100; x < t[0] * 100 + 100; ++x)
                lap.values[std::size_t(y * 800 + x)] = float(((x + y) % 2 == 0 ? 1 : -1) * t[2]);
    // A chequerboard of amplitude a has variance a². The tile of amplitude 1 is the fourth busiest
    // and is left out.
    const double expected =
        (lap.variance(QRectF(0.875, 0.875, 0.125, 0.125)) + lap.variance(QRectF(0.625, 0.25, 0.125, 0.125)) +
         lap.variance(QRectF(0.375, 0.375, 0.125, 0.125))) /
        3;
    EXPECT_NEAR(expected, (16 + 9 + 4) / 3.0, 0.1);
    EXPECT_DOUBLE_EQ(lap.tileSharpness(), expected);
}

TEST(ImageMeasures, faceSharpnessRectGrowsFivePercentEachSide) {
    // Each axis grows by 5% of its own length: 0.2 wide gives 0.01 left and right, 0.1 high gives
    // 0.005 above and below.
    const QRectF r = ImageMeasures::faceSharpnessRect(QRectF(0.2, 0.4, 0.2, 0.1));
    EXPECT_DOUBLE_EQ(r.left(), 0.19);
    EXPECT_DOUBLE_EQ(r.right(), 0.41);
    EXPECT_DOUBLE_EQ(r.top(), 0.395);
    EXPECT_DOUBLE_EQ(r.bottom(), 0.505);
}

TEST(ImageMeasures, mainFacesAndSubjectSharpness) {
    auto face = [](double area, double sharpness) {
        FaceInfo f;
        // The height is fixed at 0.1, so the width area / 0.1 makes the rectangle cover the asked
        // share of the picture: 0.004 gives 0.04 x 0.1.
        f.rect = QRectF(0.1, 0.1, area / 0.1, 0.1);
        f.sharpness = sharpness;
        return f;
    };
    PhotoAnalysis a;
    a.sharpness = 100;
    // Without faces the sharpness of the whole photo stands in.
    EXPECT_EQ(a.subjectSharpness(), 100);
    a.faces = {face(0.004, 20)};
    EXPECT_EQ(a.mainFaces().size(), 1);  // exactly the limit counts
    // The face measures 20, but the result is half the whole photo's 100. Further down, a face at
    // 80 is above that half and keeps its own value.
    EXPECT_EQ(a.subjectSharpness(), 50);
    // The sharper face is just under the size limit, so its 300 must not be used.
    a.faces = {face(0.004, 80), face(0.0039, 300)};
    EXPECT_EQ(a.mainFaces().size(), 1);
    EXPECT_EQ(a.subjectSharpness(), 80);
    FaceInfo flipped = face(0.01, 90);
    flipped.rect = QRectF(0.5, 0.5, -0.1, -0.1);  // magnitudes count
    a.faces = {flipped};
    EXPECT_EQ(a.subjectSharpness(), 90);
}

TEST(ImageMeasures, recordsCodeAndDecode) {
    FaceInfo full;
    full.rect = QRectF(0.1, 0.2, 0.3, 0.4);
    full.leftEye = QPointF(0.15, 0.3);
    full.rightEye = QPointF(0.3, 0.31);
    full.eyeOpenness = 0.27;
    full.quality = 0.6;
    full.sharpness = 123.5;
    FaceInfo bare;
    bare.rect = QRectF(0.5, 0.5, 0.1, 0.1);
    bare.sharpness = 7;
    for (const FaceInfo& f : {full, bare}) {
        const QVariantMap coded = AnalysisCoding::encode(f);
        // An optional without a value never equals a record, so this also checks that decoding
        // succeeded.
        EXPECT_EQ(AnalysisCoding::decodeFace(coded), f);
    }
    const QVariantMap coded = AnalysisCoding::encode(bare);
    // Unset optional fields leave no key behind. QVariantMap keeps its keys sorted, so the list
    // can be compared in order.
    EXPECT_EQ(coded.keys(), (QStringList{"rect", "sharpness"}));
    // A rectangle is coded as two pairs, position then size, so this reads the width.
    EXPECT_EQ(coded.value("rect").toList().at(1).toList().at(0).toDouble(), 0.1);
    QVariantMap noSharpness = coded;
    // Sharpness is required, unlike the eyes, openness and quality.
    noSharpness.remove("sharpness");
    EXPECT_FALSE(AnalysisCoding::decodeFace(noSharpness));
    QVariantMap badEye = coded;
    // An optional field that is present but has the wrong type fails the whole record and is not
    // simply dropped.
    badEye.insert("leftEye", "left");
    EXPECT_FALSE(AnalysisCoding::decodeFace(badEye));
    QVariantMap extra = coded;
    // Unknown keys are ignored, so a record with additional fields can still be read.
    extra.insert("future", 1);
    EXPECT_EQ(AnalysisCoding::decodeFace(extra), bare);

    const Exposure e{0.4, 0.02, 0.97, 0.001};
    EXPECT_EQ(AnalysisCoding::decodeExposure(AnalysisCoding::encode(e)), e);
    QVariantMap noLow = AnalysisCoding::encode(e);
    noLow.remove("low");
    EXPECT_FALSE(AnalysisCoding::decodeExposure(noLow));
}

// On real photos: the blurred copy of a photo measures far softer, and the
// copy pushed brighter clips.
TEST(ImageMeasures, sharpBlurredAndOverExposedCopies) {
    const QString path = TestSupport::fixture("jpeg/camera/Canon EOS 7D.jpg");
    const std::optional<QImage> working = PhotoAnalyzer::decode(path, 1024);
    ASSERT_TRUE(working);
    PhotoAnalyzer analyzer;
    const auto requests = AnalysisRequests::measuresOnly();
    const std::optional<PhotoAnalysis> sharp = analyzer.analyze(*working, requests);
    const std::optional<PhotoAnalysis> soft = analyzer.analyze(blurred(*working), requests);
    const std::optional<PhotoAnalysis> bright = analyzer.analyze(overExposed(*working), requests);
    // All three results must exist before the lines below dereference them.
    ASSERT_TRUE(sharp && soft && bright);
    std::printf("sharpness %.1f blurred %.1f; clipped %.4f bright %.4f\n", sharp->sharpness, soft->sharpness,
                sharp->highlightsClipped, bright->highlightsClipped);
    EXPECT_GT(sharp->sharpness, 4 * soft->sharpness);
    EXPECT_LT(sharp->highlightsClipped, 0.05);
    EXPECT_GT(bright->highlightsClipped, 0.3);
    ASSERT_TRUE(sharp->exposure && bright->exposure);
    EXPECT_GT(bright->exposure->mean, sharp->exposure->mean);
    // The clipped share is reported in two places, and both must hold the very same number.
    EXPECT_EQ(bright->exposure->clipped, bright->highlightsClipped);
    EXPECT_GE(sharp->exposure->high, sharp->exposure->low);
}

/*
 * Tests the sample pictures and the probes that read files back, so that a failure elsewhere can
 * be told apart from a faulty picture or probe. A test typically makes a picture in memory, writes
 * it into a temporary folder with a given type and orientation, and compares what the probes or
 * the EXIF reader return with known values. Pixels that never pass through JPEG are compared
 * exactly, while JPEG colours get a tolerance because the format is lossy. Files that do not exist
 * are probed too, since the probes answer with fixed values instead of failing.
 */
#include "checks/ExportEdgeTest.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

using namespace ExportEdgeTest;

namespace {

RGB at(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

const RGB red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

// Each channel is compared on its own and the limit is inclusive: against red, a red channel of
// 239 still passes at the default 16 and 238 does not.
bool near(RGB a, RGB b, int tolerance = 16) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

std::string show(RGB c) {
    return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ")";
}

}  // namespace

TEST(SamplePictures, QuadrantsHaveTheirColoursWhereTheySay) {
    const QImage q = quadrants(10, 10);
    ASSERT_EQ(q.size(), QSize(10, 10));
    // Columns and rows 2 and 7 lie on either side of the middle of a ten-pixel edge, clear of the
    // borders between the colours.
    EXPECT_EQ(at(q, 2, 2), red);
    EXPECT_EQ(at(q, 7, 2), green);
    EXPECT_EQ(at(q, 2, 7), blue);
    EXPECT_EQ(at(q, 7, 7), white);
}

TEST(SamplePictures, StoredPixelsShowUprightOnceTheOrientationIsApplied) {
    const QImage q = quadrants(400, 600);
    // The expected layout is that of the stored pixels, before a viewer turns them. For
    // orientation 6 the upright picture is stored turned a quarter counter-clockwise: green moves
    // from top right to top left, red to bottom left, and 400 by 600 becomes 600 by 400.
    struct Case {
        int orientation;
        QSize size;
        RGB topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {1, {400, 600}, red, green, blue, white}, {2, {400, 600}, green, red, white, blue},
        {3, {400, 600}, white, blue, green, red}, {6, {600, 400}, green, white, red, blue},
        {8, {600, 400}, blue, red, white, green},
    };
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        const QImage s = store(q, c.orientation);
        ASSERT_EQ(s.size(), c.size) << c.orientation;
        // Taken from the stored image, so the sample points follow the swapped sides: for
        // orientation 6 they are x 150 and 450, y 100 and 300.
        const int w = s.width(), h = s.height();
        EXPECT_EQ(at(s, w / 4, h / 4), c.topLeft) << c.orientation;
        EXPECT_EQ(at(s, 3 * w / 4, h / 4), c.topRight) << c.orientation;
        EXPECT_EQ(at(s, w / 4, 3 * h / 4), c.bottomLeft) << c.orientation;
        EXPECT_EQ(at(s, 3 * w / 4, 3 * h / 4), c.bottomRight) << c.orientation;
        // Written with its orientation tag, the file reads back as the original.
        const QString file = tmp.path() + QString("/o%1.jpg").arg(c.orientation);
        write(s, file, ImageType::jpeg, c.orientation);
        // The same four colours are expected for every orientation, which holds only if the probe
        // applies the tag that was written.
        const Corners k = corners(file);
        EXPECT_TRUE(near(k.topLeft, red)) << c.orientation << show(k.topLeft);
        EXPECT_TRUE(near(k.topRight, green)) << c.orientation << show(k.topRight);
        EXPECT_TRUE(near(k.bottomLeft, blue)) << c.orientation << show(k.bottomLeft);
        EXPECT_TRUE(near(k.bottomRight, white)) << c.orientation << show(k.bottomRight);
    }
}

TEST(SamplePictures, NoiseIsTheSameXorshiftEveryTime) {
    // A separate copy of the generator, so a changed seed, shift or byte choice in noise() shows
    // up here. The lambda holds the state by reference, and each call moves it on.
    quint32 state = 0x92D68CA2u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state & 0xFF);
    };
    // Declarators are initialised from left to right, so the draws go to red, green and blue in
    // that order.
    const int r = next(), g = next(), b = next();
    const QImage one = noise(1, 1);
    EXPECT_EQ(at(one, 0, 0), (RGB{r, g, b}));
    // Two calls must agree, so no generator state may carry over from one picture to the next.
    EXPECT_EQ(noise(64, 48), noise(64, 48));
}

TEST(SamplePictures, EveryTypeCarriesOrientationAndCaptureDate) {
    QTemporaryDir tmp;
    for (const auto& [type, name] : {std::pair{ImageType::jpeg, "s.jpg"}, std::pair{ImageType::png, "s.png"},
                                     std::pair{ImageType::tiff, "s.tif"}}) {
        const QString file = tmp.path() + "/" + name;
        write(quadrants(40, 30), file, type, 1);
        ASSERT_TRUE(QFile::exists(file)) << name;
        const auto exif = TestSupport::exifOf(file);
        // A missing tag becomes an empty string, which fails the comparison with the file's name
        // shown instead of throwing from at().
        EXPECT_EQ(exif.count("Exif.Image.Orientation") ? exif.at("Exif.Image.Orientation") : "", "1") << name;
        EXPECT_EQ(exif.count("Exif.Photo.DateTimeOriginal") ? exif.at("Exif.Photo.DateTimeOriginal") : "",
                  "2026:11:30 12:00:00")
            << name;
    }
    const QString cmykFile = tmp.path() + "/cmyk.jpg";
    write(cmyk(), cmykFile, ImageType::jpeg, 1);
    // The wider tolerance leaves room for the conversion from CMYK: red must be at least 215,
    // green and blue at most 40.
    EXPECT_TRUE(near(corners(cmykFile).topLeft, red, 40)) << show(corners(cmykFile).topLeft);
    EXPECT_EQ(profile(tmp.path() + "/missing.jpg"), "?");
}

TEST(SamplePictures, CameraDetailsAreThoseOfTheTestCamera) {
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/cam.jpg";
    writeWithCameraDetails(quadrants(60, 40), file);
    const auto exif = TestSupport::exifOf(file);
    EXPECT_EQ(exif.at("Exif.Image.Make"), "FUJIFILM");
    EXPECT_EQ(exif.at("Exif.Image.Model"), "X-T5");
    EXPECT_EQ(exif.at("Exif.Photo.DateTimeOriginal"), "2026:12:07 11:45:25");
    EXPECT_EQ(exif.at("Exif.Photo.LensModel"), "XF33mmF1.4 R LM WR");
    // EXIF rationals are read as numerator and denominator, so f/2 is "2/1" and 33 mm is "33/1".
    EXPECT_EQ(exif.at("Exif.Photo.FNumber"), "2/1");
    EXPECT_EQ(exif.at("Exif.Photo.ExposureTime"), "1/250");
    EXPECT_EQ(exif.at("Exif.Photo.ISOSpeedRatings"), "200");
    EXPECT_EQ(exif.at("Exif.Photo.FocalLength"), "33/1");
    EXPECT_EQ(exif.count("Exif.Image.Orientation"), 0u);
}

TEST(SamplePictures, ProbesGiveNeutralValuesForWhatTheyCannotRead) {
    QTemporaryDir tmp;
    const Corners none = corners(tmp.path() + "/missing.jpg");
    for (RGB c : {none.topLeft, none.topRight, none.bottomLeft, none.bottomRight})
        EXPECT_EQ(c, (RGB{0, 0, 0}));
    const Band nothing = bandPixels(tmp.path() + "/missing.jpg");
    EXPECT_EQ(nothing.edge, (RGB{0, 0, 0}));
    EXPECT_EQ(nothing.inkFraction, 0);

    // Fully transparent premultiplied pixels hold zero in every channel, so their bare colour
    // would read as black. The probe must give white, and exactly so, as PNG is lossless.
    QImage clear(50, 40, QImage::Format_RGBA8888_Premultiplied);
    clear.fill(Qt::transparent);
    const QString png = tmp.path() + "/clear.png";
    write(clear, png, ImageType::png, 1);
    const Corners k = corners(png);
    for (RGB c : {k.topLeft, k.topRight, k.bottomLeft, k.bottomRight})
        EXPECT_EQ(c, white) << show(c);
}

TEST(SamplePictures, TheBandIsSixPercentOfTheHeight) {
    // White with red ink from column 4 on in the band; the band's top row is
    // red also in columns 0 and 1, so a band one row too tall or too short
    // gives another fraction.
    QTemporaryDir tmp;
    // Six percent of 10 rows is 0.6, which must still give a band of one row; of 3000 rows it is
    // 180.
    struct Case {
        int height, rows;
    } cases[] = {{10, 1}, {3000, 180}};
    for (const Case& c : cases) {
        QImage image(20, c.height, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int y = c.height - c.rows; y < c.height; ++y)
            for (int x = 4; x < 20; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        image.setPixel(0, c.height - c.rows, qRgb(255, 0, 0));
        image.setPixel(1, c.height - c.rows, qRgb(255, 0, 0));
        const QString file = tmp.path() + QString("/band%1.png").arg(c.height);
        write(image, file, ImageType::png, 1);
        const Band band = bandPixels(file);
        EXPECT_EQ(band.edge, white) << c.height;
        // Ten samples a row (columns 0, 2, ... 18); eight are ink, nine in the top row.
        const double expected = double((c.rows - 1) * 8 + 9) / (c.rows * 10);
        EXPECT_DOUBLE_EQ(band.inkFraction, expected) << c.height;
    }
}

#pragma GCC diagnostic pop

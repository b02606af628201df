// RAW clipping statistics: the measuring pass on pixels we make, the LibRaw
// develop on real RAW files, the bounded cache and the --rawtest mode.

#include "imaging/RawData.h"
#include "checks/RawTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace TestSupport;

namespace {

// A picture of one flat colour, stored as measure() reads it: three floats per pixel, red, green,
// blue, row after row with no padding, so width * height * 3 floats in all.
struct Picture {
    int width, height;
    std::vector<float> rgb;
    Picture(int w, int h, float r, float g, float b) : width(w), height(h) {
        for (int i = 0; i < w * h; ++i)
            rgb.insert(rgb.end(), {r, g, b});
    }
    // Repaints one pixel without a bounds check, so x and y must lie inside the picture. In a
    // picture 4 wide, pixel (0, 1) starts at float (1 * 4 + 0) * 3 = 12.
    void set(int x, int y, float r, float g, float b) {
        float* p = rgb.data() + (size_t(y) * width + x) * 3;
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    std::optional<RawStats> measure(int bins = 44) const { return RawData::measure(rgb.data(), width, height, bins); }
};

TEST(RawMeasure, ToneBinsAreSpacedInGammaTone) {
    // The expected bins fit a power of 1/2.2 times the bin count, rounded down: 0.5 becomes about
    // 0.73, times 44 is 32.1, so bin 32, where linear spacing would give 22. Full white would land
    // on 44, one past the end, so it and anything brighter must be held to bin 43.
    const std::pair<float, int> cases[] = {{1.0f, 43}, {7.5f, 43}, {0.5f, 32}, {0.25f, 23}, {0.0f, 0}};
    for (const auto& [luminance, bin] : cases)
        EXPECT_EQ(RawData::toneBin(luminance, 44), bin) << luminance;
}

TEST(RawMeasure, BlackFrameIsAllShadow) {
    const auto s = Picture(8, 6, 0, 0, 0).measure();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->shadows, 1.0);
    EXPECT_EQ(s->highlights, 0.0);
    ASSERT_EQ(s->histogram.size(), 44u);
    // Bins are shares of the tallest bin, not of the pixel count. Here both readings give 1.0,
    // since all 48 pixels fall into bin 0.
    EXPECT_EQ(s->histogram[0], 1.0);
    for (size_t i = 1; i < s->histogram.size(); ++i)
        EXPECT_EQ(s->histogram[i], 0.0);
    ASSERT_TRUE(s->clipping);
    EXPECT_EQ(s->clipping->size(), QSize(8, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(s->clipping->pixel(x, y), RawData::shadowColor);
}

TEST(RawMeasure, HighlightsShadowsAndTheMask) {
    Picture p(4, 3, 0.18f, 0.18f, 0.18f);  // mid grey: neither
    // One clipped channel is enough, though this pixel's luminance is only about 0.29. With the
    // next pixel it pins the level between 0.984 and 0.985.
    p.set(0, 0, 0.985f, 0.1f, 0.1f);       // one channel at the level
    p.set(1, 0, 0.984f, 0.984f, 0.984f);   // just under in every channel
    p.set(2, 0, 0.0f, 0.0f, 0.0f);         // black
    // Luminance is about -0.2126 + 0.0722 * 0.99 = -0.14, so the pixel would qualify as a shadow
    // too. The highlight has to win, or one pixel would be counted twice and the two shares could
    // add up to more than 1.
    p.set(3, 0, -1.0f, 0.0f, 0.99f);       // dark luminance and a clipped channel
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false and turning it into a bin index is undefined, so measuring
    // has to catch it before either.
    p.set(0, 1, nan, nan, nan);  // not a number counts as black
    const auto s = p.measure();
    ASSERT_TRUE(s);
    // The two are (0, 0) and (3, 0); the two shadows are (2, 0) and (0, 1). Both shares are taken
    // of all 12 pixels.
    EXPECT_DOUBLE_EQ(s->highlights, 2.0 / 12);
    EXPECT_DOUBLE_EQ(s->shadows, 2.0 / 12);
    ASSERT_TRUE(s->clipping);
    const QImage& m = *s->clipping;
    EXPECT_EQ(m.pixel(0, 0), RawData::highlightColor);
    EXPECT_EQ(qAlpha(m.pixel(1, 0)), 0);
    EXPECT_EQ(m.pixel(2, 0), RawData::shadowColor);
    EXPECT_EQ(m.pixel(3, 0), RawData::highlightColor);  // only a highlight
    EXPECT_EQ(m.pixel(0, 1), RawData::shadowColor);
    EXPECT_EQ(qAlpha(m.pixel(2, 2)), 0);
    // Nine grey pixels make the tallest bin; the others are shares of it.
    const int grey = RawData::toneBin(0.2126f * 0.18f + 0.7152f * 0.18f + 0.0722f * 0.18f, 44);
    EXPECT_EQ(s->histogram[size_t(grey)], 1.0);
    // Five of the twelve pixels were repainted, which leaves seven in the grey bin, and three fall
    // into bin 0, hence 3/7. The negative pixel is binned by its luminance even though it counts
    // as a highlight.
    EXPECT_DOUBLE_EQ(s->histogram[0], 3.0 / 7);  // black, NaN and the negative pixel
}

TEST(RawMeasure, RefusesTinyPicturesAndBinsBelowOne) {
    EXPECT_FALSE(Picture(3, 3, 0.5f, 0.5f, 0.5f).measure(0));
    EXPECT_FALSE(Picture(3, 3, 0.5f, 0.5f, 0.5f).measure(-4));
    // The limit is on each side, not on the area: 2 x 9 has 18 pixels and is refused, while 3 x 3
    // with 9 is measured below.
    EXPECT_FALSE(Picture(2, 9, 0.5f, 0.5f, 0.5f).measure());
    EXPECT_FALSE(Picture(9, 2, 0.5f, 0.5f, 0.5f).measure());
    const auto one = Picture(3, 3, 0.5f, 0.5f, 0.5f).measure(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->histogram, std::vector<double>{1.0});
}

TEST(RawMeasure, LargeDevelopsShrinkToTheLongSide) {
    RawData::Developed wide{std::vector<float>(3200 * 100 * 3, 0.25f), 3200, 100};
    // Only the red of the first pixel changes. Halving 3200 to 1600 merges blocks of 2 x 2, so
    // that red becomes (1 + 3 * 0.25) / 4 = 0.4375, and the next output pixel, at rgb[3], must
    // stay at 0.25.
    wide.rgb[0] = 1.0f;  // one bright pixel is averaged with its neighbours
    const auto shrunk = RawData::fitToLongSide(wide);
    EXPECT_EQ(shrunk.width, 1600);
    EXPECT_EQ(shrunk.height, 50);
    EXPECT_NEAR(shrunk.rgb[0], (1.0f + 3 * 0.25f) / 4, 1e-6);
    EXPECT_NEAR(shrunk.rgb[3], 0.25f, 1e-6);
    // A long side of exactly 1600 is already within the limit and keeps its size.
    const RawData::Developed small{std::vector<float>(1600 * 10 * 3, 0.5f), 1600, 10};
    EXPECT_EQ(RawData::fitToLongSide(small).width, 1600);
}

// ---------------------------------------------------------------- real files

TEST(RawStatsFiles, DevelopsRealRawFilesAtTheirSizeOrAt1600) {
    // The cache is shared by the whole process, so entries from earlier tests would upset the
    // count of 2 checked at the end.
    RawData::clearCache();
    struct Case {
        const char* file;
        int longSide;
    };
    // LibRaw develops colorchart.dng at 1734 px (shrunk to 1600) and the
    // Kodak file at its native 768 px.
    const Case cases[] = {{"raw/dng/colorchart.dng", 1600}, {"raw/kodak-kdc/RAW_KODAK_DC50_\u00E9.KDC", 768}};
    for (const Case& c : cases) {
        const QString p = fixture(QString::fromUtf8(c.file));
        ASSERT_TRUE(QFile::exists(p)) << c.file;
        const auto s = RawData::stats(p, 44);
        ASSERT_TRUE(s) << c.file;
        ASSERT_TRUE(s->clipping);
        // The mask has the size of the measured picture, so its long side shows whether the
        // develop was shrunk.
        EXPECT_EQ(std::max(s->clipping->width(), s->clipping->height()), c.longSide) << c.file;
        EXPECT_EQ(s->histogram.size(), 44u);
        EXPECT_EQ(*std::max_element(s->histogram.begin(), s->histogram.end()), 1.0);
        EXPECT_GE(s->highlights, 0.0);
        EXPECT_LE(s->highlights + s->shadows, 1.0);
    }
    EXPECT_EQ(RawData::cacheCount(), 2);
    // A second request is answered from the cache.
    const QString chart = fixture(QStringLiteral("raw/dng/colorchart.dng"));
    // Copies of a QImage share a key and a newly made image gets another, so equal keys mean the
    // file was not developed twice.
    EXPECT_EQ(RawData::stats(chart, 44)->clipping->cacheKey(), RawData::stats(chart, 44)->clipping->cacheKey());
}

TEST(RawStatsFiles, UndevelopableFilesGiveNothingAndAreNotCached) {
    RawData::clearCache();
    const char* files[] = {
        "raw/truncated/fixture.nef",
        "raw/truncated/fixture.orf",
        "raw/truncated/fixture.rw2",
        "raw/dng/fixture-Leica-M10.dng",
        "raw/canon-cr3/canon-r6.cr3",
        "raw/nikon-nef/Issue 247-1.nef",
        "raw/sony-arw/fixture-sony-zv-e10.arw",
    };
    for (const char* f : files) {
        const QString p = fixture(QString::fromUtf8(f));
        if (QFile::exists(p)) {
            EXPECT_FALSE(RawData::stats(p, 44)) << f;
        }
    }
    EXPECT_FALSE(RawData::stats(QStringLiteral("/nonexistent/file.dng"), 44));
    const QString chart = fixture(QStringLiteral("raw/dng/colorchart.dng"));
    if (QFile::exists(chart)) {
        // This file develops well, so only the bin count can be the reason for the refusal, and
        // that must leave no cache entry either.
        EXPECT_FALSE(RawData::stats(chart, 0));
    }
    EXPECT_EQ(RawData::cacheCount(), 0);
}

TEST(RawStatsFiles, EveryFixtureRawGivesSoundFiguresOrNothing) {
    QDirIterator it(fixture(QStringLiteral("raw")), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString p = it.next();
        ++files;
        const auto s = RawData::stats(p, 44);
        // Having no figures is a valid outcome here; only figures that are returned have to be
        // sound.
        if (!s)
            continue;
        EXPECT_EQ(s->histogram.size(), 44u) << qPrintable(p);
        EXPECT_GE(s->highlights, 0.0);
        EXPECT_GE(s->shadows, 0.0);
        // The two shares are rounded separately, so their sum may land a hair above 1.
        EXPECT_LE(s->highlights + s->shadows, 1.0 + 1e-12) << qPrintable(p);
        ASSERT_TRUE(s->clipping);
        EXPECT_LE(std::max(s->clipping->width(), s->clipping->height()), RawData::maxLongSide);
    }
    // Without this an empty or missing folder would pass with nothing checked.
    EXPECT_GT(files, 0) << "no RAW files under " << qPrintable(fixture(QStringLiteral("raw")));
    RawData::clearCache();
}

TEST(RawStatsCache, BoundedByCountAndByMaskBytes) {
    RawData::clearCache();
    RawStats small;
    // At 64 bytes a mask, the entry limit is reached long before the byte limit.
    small.clipping = QImage(4, 4, QImage::Format_RGBA8888_Premultiplied);
    for (int i = 0; i < RawData::cacheEntries + 10; ++i)
        RawData::remember(QStringLiteral("/raw/%1.dng").arg(i), small);
    EXPECT_EQ(RawData::cacheCount(), RawData::cacheEntries);

    RawData::clearCache();
    RawStats big;  // one shared picture; the cache counts every entry's bytes
    big.clipping = QImage(1600, 1600, QImage::Format_RGBA8888_Premultiplied);
    const qint64 each = big.clipping->sizeInBytes();
    for (int i = 0; i < 60; ++i)
        RawData::remember(QStringLiteral("/raw/big%1.dng").arg(i), big);
    // Each mask takes 1600 * 1600 * 4 = 10,240,000 bytes. The division gives the right count only
    // while it comes to no more than 60, the number remembered, and no more than cacheEntries.
    EXPECT_EQ(RawData::cacheCount(), RawData::cacheBytes / each);
    EXPECT_LE(RawData::cacheCost(), RawData::cacheBytes);
    RawData::clearCache();
}

// ---------------------------------------------------------------- --rawtest

TEST(RawTestMode, PercentTexts) {
    // Shares of zero or less read "0%", and those above zero but under 0.001 read "<0.1%", so a
    // trace of clipping never looks like none. From there on there is one decimal: 0.0123 is 1.23
    // percent, shown as "1.2%".
    const std::pair<double, const char*> cases[] = {
        {0, "0%"}, {-0.5, "0%"}, {0.0009, "<0.1%"}, {0.001, "0.1%"}, {0.0123, "1.2%"}, {1, "100.0%"},
    };
    for (const auto& [share, text] : cases)
        EXPECT_EQ(Benchmark::percentText(share), QString::fromLatin1(text)) << share;
}

// Returns standard output only; anything the program writes to standard error is left out of the
// comparisons.
QString runKelvo(const QStringList& arguments, int* exitCode) {
    QProcess p;
    p.start(kelvoBinary(), arguments);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function returning QString. After a timeout of five minutes the test is marked failed but
    // carries on.
    EXPECT_TRUE(p.waitForFinished(300000));
    *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(RawTestMode, UsageAndJpegOnlyFolder) {
    // Starts at a value other than 0, so that the check below cannot pass on an untouched
    // variable.
    int code = -1;
    EXPECT_EQ(runKelvo({QStringLiteral("--rawtest")}, &code), QStringLiteral("usage: Kelvo --rawtest <folder>\n"));
    EXPECT_EQ(code, 0);
    QTemporaryDir dir;
    QFile::copy(fixture(QStringLiteral("shoot/DCIM/102NIKON/DSCN0010.jpg")), dir.filePath(QStringLiteral("a.jpg")));
    EXPECT_EQ(runKelvo({QStringLiteral("--rawtest"), dir.path()}, &code), QString());
    EXPECT_EQ(code, 0);
}

TEST(RawTestMode, OneLinePerRawFile) {
    const QString raw = fixture(QStringLiteral("raw"));
    ASSERT_TRUE(QDir(raw).exists()) << qPrintable(raw);
    int code = -1;
    const QStringList lines = runKelvo({QStringLiteral("--rawtest"), raw}, &code).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(code, 0);
    bool chart = false, failedGoesOn = false, failed = false;
    for (const QString& line : lines) {
        // Shows that one bad file does not end the run: some line after a failed one must report a
        // result. This needs the fixtures to be listed with a failing file ahead of one that
        // develops.
        if (failed && !line.endsWith(QLatin1String(" | FAILED")))
            failedGoesOn = true;
        if (line.endsWith(QLatin1String(" | FAILED")))
            failed = true;
        if (line.startsWith(QLatin1String("colorchart.dng | "))) {
            chart = true;
            // The share patterns accept the three forms percentText() gives, and the overlay width
            // is the long side after shrinking to 1600.
            EXPECT_TRUE(QRegularExpression(
                            QStringLiteral(
                                "^colorchart\\.dng \\| \\d+ ms \\| highlights (0%|<0\\.1%|\\d+\\.\\d%) \u00B7 shadows "
                                "(0%|<0\\.1%|\\d+\\.\\d%) \\| overlay 1600x\\d+$"))
                            .match(line)
                            .hasMatch())
                << qPrintable(line);
        }
    }
    EXPECT_TRUE(chart);
    EXPECT_TRUE(failedGoesOn);
}

}  // namespace

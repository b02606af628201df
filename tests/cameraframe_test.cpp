// The camera-detail frame: line templates filled from the camera details of
// the sample camera files (as exiftool reads them), the stored style kept in
// range, the geometry and colours of the drawn frame, and framed exports of
// real photos whose band holds their camera details. Pictures of the framed
// exports go to the build's test-output folder.

#include "export/CameraFrame.h"
#include "assist/TextReader.h"
#include "checks/ExportMatrix.h"
#include "checks/V15Test.h"
#include "export/ExportRun.h"
#include "export/ExportSettings.h"
#include "export/FrameStyle.h"
#include "export/PhotoExporter.h"
#include "model/PhotoScanner.h"
#include "platform/Settings.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Text is drawn with the desktop's fonts, which need the application object.
void app() {
    static int argc = 1;
    static char name[] = "cameraframe_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)instance;
}

const CameraFrame::Values& fuji() {
    static const CameraFrame::Values table = {
        {"camera", "FUJIFILM X-T5"}, {"make", "FUJIFILM"},   {"model", "X-T5"},  {"focal", "33 mm"},
        {"aperture", "ƒ/2"},         {"shutter", "1/250 s"}, {"iso", "ISO 200"}, {"date", "7 December 2026"},
    };
    return table;
}

// What exiftool reads from a file, as numbers (-n).
QJsonObject exiftool(const QString& file) {
    QProcess p;
    p.start("exiftool", {"-j", "-n", "-Make", "-Model", "-FNumber", "-ISO", "-ExposureTime", "-FocalLength",
                         "-DateTimeOriginal", file});
    EXPECT_TRUE(p.waitForFinished(60000));
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return all.isEmpty() ? QJsonObject{} : all.first().toObject();
}

QString cameraFile(const QString& name) {
    return TestSupport::fixture("jpeg/camera/" + name);
}

const QStringList cameraNames = {"Canon EOS 1000D.jpg", "Canon EOS 5D.jpg", "Canon EOS 7D.jpg",
                                 "Canon EOS D60.jpg",   "Nikon D70.jpg",    "Olympus PEN E-P3.jpg"};

FrameStyle noText() {
    FrameStyle s;
    s.topLeft = s.bottomLeft = s.topRight = s.bottomRight = QString();
    return s;
}

// The rows of the band (below `top`) that hold ink in the columns [x0, x1).
std::pair<int, int> inkRows(const QImage& image, int top, int x0, int x1) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const uchar* ref = rgb.constScanLine(rgb.height() - 1);
    int first = -1, last = -1;
    for (int y = top; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        for (int x = x0; x < x1; ++x)
            if (std::abs(row[3 * x] - ref[0]) + std::abs(row[3 * x + 1] - ref[1]) + std::abs(row[3 * x + 2] - ref[2]) >=
                91) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    }
    return {first, last};
}

// The first row of the band under the photo: going up from the bottom edge,
// the first row mostly unlike the frame colour is the photo's last one.
int bandTop(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const uchar* ref = rgb.constScanLine(rgb.height() - 1);
    for (int y = rgb.height() - 1; y >= 0; --y) {
        const uchar* row = rgb.constScanLine(y);
        int differing = 0;
        for (int x = 0; x < rgb.width(); ++x)
            differing +=
                std::abs(row[3 * x] - ref[0]) + std::abs(row[3 * x + 1] - ref[1]) + std::abs(row[3 * x + 2] - ref[2]) >=
                30;
        if (differing > rgb.width() / 2)
            return y + 1;
    }
    return 0;
}

}  // namespace

TEST(CameraFrame, FillDropsSeparatorsWithMissingValues) {
    const struct {
        QString line, expected;
    } cases[] = {
        {"{focal}   {aperture}   {shutter}   {iso}", "33 mm   ƒ/2   1/250 s   ISO 200"},
        {"{make} {model}", "FUJIFILM X-T5"},
        {"Shot on {model}", "Shot on X-T5"},
        {"{lens}", ""},
        {"{lens} · {iso}", "ISO 200"},
        {"{iso} · {lens}", "ISO 200"},
        {"{focal} · {lens} · {iso}", "33 mm · ISO 200"},
        {"{lens} · {title} · {iso}", "ISO 200"},
        {"{MODEL}", "X-T5"},
        {"{unknown} {model}", "X-T5"},
        {"Kelvo", "Kelvo"},
        {"", ""},
        {"{model", "{model"},
        {"© {creator}", "©"},
        {"{date}, {city}", "7 December 2026"},
        {"{lens} | {iso} – {focal}", "ISO 200 – 33 mm"},
        {"}{model}", "}X-T5"},
        {"\t {model} \t", "X-T5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraFrame::fill(c.line, fuji()), c.expected) << c.line.toStdString();

    CameraFrame::Values noFocal = fuji();
    noFocal.remove("focal");
    EXPECT_EQ(CameraFrame::fill("{focal} · {aperture} · {shutter}", noFocal), "ƒ/2 · 1/250 s");
    // The name between the braces is everything up to the first closing one.
    EXPECT_EQ(CameraFrame::fill("{a{b}", {{"a{b", "x"}}), "x");
}

TEST(CameraFrame, DetailsOfTheSampleCameraFilesMatchExiftool) {
    for (const QString& name : cameraNames) {
        SCOPED_TRACE(name.toStdString());
        const QString file = cameraFile(name);
        const QJsonObject e = exiftool(file);
        ASSERT_FALSE(e.isEmpty());
        const CameraFrame::Values v = CameraFrame::details(file, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(CameraFrame::fill("{make} / {model}", v),
                  e["Make"].toString().trimmed() + " / " + e["Model"].toString().trimmed());
        EXPECT_EQ(CameraFrame::fill("{filename}", v), name);
        if (e["FNumber"].isDouble()) {
            EXPECT_EQ(CameraFrame::fill("{aperture}", v),
                      "ƒ/" + QString::asprintf("%g", std::round(e["FNumber"].toDouble() * 10) / 10));
        }
        if (e["ISO"].isDouble()) {
            EXPECT_EQ(CameraFrame::fill("{iso}", v), "ISO " + QString::number(e["ISO"].toInt()));
        }
        if (e["FocalLength"].isDouble()) {
            EXPECT_EQ(CameraFrame::fill("{focal}", v),
                      QString::number(std::lround(e["FocalLength"].toDouble())) + " mm");
        }
        if (e["ExposureTime"].isDouble() && e["ExposureTime"].toDouble() < 1) {
            EXPECT_EQ(CameraFrame::fill("{shutter}", v),
                      "1/" + QString::number(std::lround(1 / e["ExposureTime"].toDouble())) + " s");
        }
        const QDateTime taken = QDateTime::fromString(e["DateTimeOriginal"].toString(), "yyyy:MM:dd HH:mm:ss");
        if (taken.isValid()) {
            EXPECT_EQ(CameraFrame::fill("{date} ({year})", v),
                      QLocale(QLocale::English, QLocale::UnitedKingdom).toString(taken, "d MMMM yyyy") + " (" +
                          QString::number(taken.date().year()) + ")");
        }
        // No IPTC record: its names fill as nothing, taking their separators along.
        EXPECT_EQ(CameraFrame::fill("{title} · {iso} · {city}", v), CameraFrame::fill("{iso}", v));
    }
}

TEST(CameraFrame, ARawWithoutCameraTextTakesTheJpegsDetailsButKeepsItsName) {
    QTemporaryDir dir;
    const QString raw = dir.filePath("IMG_0005.CR2");
    TestSupport::writeFile(dir.path(), "IMG_0005.CR2", QByteArray(4096, '\0'));
    const QString jpeg = cameraFile("Canon EOS 7D.jpg");
    const CameraFrame::Values v = CameraFrame::details(raw, jpeg, std::nullopt, std::nullopt);
    EXPECT_EQ(v.value("make"), "Canon");
    EXPECT_EQ(v.value("model"), "Canon EOS 7D");
    EXPECT_EQ(v.value("iso"), "ISO 200");
    EXPECT_EQ(v.value("filename"), "IMG_0005.CR2");
    IPTCMeta iptc;
    iptc.title = "Lake";
    iptc.city = "Bled";
    const CameraFrame::Values named = CameraFrame::details(raw, jpeg, iptc, QString("Pair"));
    EXPECT_EQ(CameraFrame::fill("{title}, {city} · {filename}", named), "Lake, Bled · Pair");
}

TEST(CameraFrame, StoredValuesOutsideTheRangesAreClamped) {
    // Hand-edited settings: every proportion lands inside what the tab offers.
    const struct {
        const char* member;
        double stored;
        double border, band, textScale;
    } cases[] = {
        {"border", 50, 10, 13, 1},   {"border", -3, 0, 13, 1},        {"band", 1, 3.5, 4, 1},
        {"band", 1e300, 3.5, 30, 1}, {"textScale", 99, 3.5, 13, 1.6}, {"textScale", 0, 3.5, 13, 0.5},
    };
    for (const auto& c : cases) {
        QJsonObject o = QJsonDocument::fromJson(FrameStyle{}.toJson()).object();
        o[c.member] = c.stored;
        const auto s = FrameStyle::fromJson(QJsonDocument(o).toJson(QJsonDocument::Compact));
        ASSERT_TRUE(s) << c.member;
        EXPECT_EQ(s->border, c.border) << c.member << " " << c.stored;
        EXPECT_EQ(s->band, c.band) << c.member << " " << c.stored;
        EXPECT_EQ(s->textScale, c.textScale) << c.member << " " << c.stored;
    }
    // A colour beyond 24 bits is brought into them; one that is no whole number is damage.
    QJsonObject o = QJsonDocument::fromJson(FrameStyle{}.toJson()).object();
    o["customColor"] = double(0x7FFFFFFF);
    EXPECT_EQ(FrameStyle::fromJson(QJsonDocument(o).toJson())->customColor, 0xFFFFFF);
    o["customColor"] = -1;
    EXPECT_EQ(FrameStyle::fromJson(QJsonDocument(o).toJson())->customColor, 0);
    o["customColor"] = 1.5;
    EXPECT_FALSE(FrameStyle::fromJson(QJsonDocument(o).toJson()));
    // The stored form uses the line names of the settings key.
    const QJsonObject stored = QJsonDocument::fromJson(FrameStyle{}.toJson()).object();
    EXPECT_EQ(stored.keys(), QStringList({"background", "band", "border", "bottomLeft", "bottomRight", "customColor",
                                          "font", "layout", "textScale", "topLeft", "topRight"}));

    // A caller's values that are not numbers draw the default proportions.
    app();
    FrameStyle broken;
    broken.border = std::nan("");
    broken.band = INFINITY;
    broken.textScale = -INFINITY;
    const auto framed = CameraFrame::render(QImage(1000, 600, QImage::Format_RGBX8888), fuji(), broken);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->size(), QSize(1042, 699));
}

TEST(CameraFrame, CanvasSizesAndColours) {
    app();
    const auto P = CameraFrame::samplePhoto(1000, 600);
    ASSERT_TRUE(P);
    const struct {
        double border, band;
        QSize size;
    } sizes[] = {{3.5, 13, {1042, 699}}, {10, 4, {1120, 720}}, {0, 4, {1000, 624}}, {10, 30, {1120, 840}}};
    for (const auto& c : sizes) {
        FrameStyle s;
        s.border = c.border;
        s.band = c.band;
        const auto framed = CameraFrame::render(*P, fuji(), s);
        ASSERT_TRUE(framed);
        EXPECT_EQ(framed->size(), c.size) << c.border << " " << c.band;
    }

    // The photo itself sits untouched at (b, b).
    const auto framed = CameraFrame::render(*P, fuji(), FrameStyle{});
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->copy(21, 21, 1000, 600).convertToFormat(QImage::Format_RGB888),
              P->convertToFormat(QImage::Format_RGB888));
    EXPECT_EQ(QColor(framed->pixel(1, 1)), QColor(255, 255, 255));

    const struct {
        FrameStyle style;
        QColor fill;
    } colours[] = {{FrameStyle::classicBlack(), QColor(13, 13, 13)},
                   {[] {
                        FrameStyle s;
                        s.background = FrameStyle::Background::custom;
                        s.customColor = 0x203040;
                        return s;
                    }(),
                    QColor(32, 48, 64)}};
    for (const auto& c : colours) {
        const auto f = CameraFrame::render(*P, fuji(), c.style);
        ASSERT_TRUE(f);
        EXPECT_EQ(QColor(f->pixel(1, 1)), c.fill);
        EXPECT_EQ(QColor(f->pixel(f->width() - 2, f->height() - 2)), c.fill);
        EXPECT_TRUE(c.style.isDark());
    }

    // A transparent photo shows the frame colour through it.
    QImage clear(100, 60, QImage::Format_RGBA8888);
    clear.fill(Qt::transparent);
    FrameStyle custom;
    custom.background = FrameStyle::Background::custom;
    custom.customColor = 0x203040;
    const auto through = CameraFrame::render(clear, fuji(), custom);
    ASSERT_TRUE(through);
    EXPECT_FALSE(through->hasAlphaChannel());
    EXPECT_EQ(QColor(through->pixel(50, 30)), QColor(32, 48, 64));

    // No lines: nothing but the frame colour in the band.
    const auto empty = CameraFrame::render(*P, fuji(), noText());
    ASSERT_TRUE(empty);
    EXPECT_EQ(V15Test::ink(*empty, 78), 0);

    // A band under a pixel carries no text: the tiny photo comes back as it was.
    const QImage tiny = P->scaled(40, 6);
    const auto same = CameraFrame::render(tiny, fuji(), FrameStyle{});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->convertToFormat(QImage::Format_RGB888), tiny.convertToFormat(QImage::Format_RGB888));
}

TEST(CameraFrame, EveryFontAndLayoutPutsTheLinesAtTheirHeights) {
    app();
    const auto P = CameraFrame::samplePhoto(1000, 600);
    ASSERT_TRUE(P);
    for (FrameStyle::Font font : allFrameFonts())
        for (FrameStyle::Layout layout : allFrameLayouts()) {
            FrameStyle s;
            s.font = font;
            s.layout = layout;
            const auto f = CameraFrame::render(*P, fuji(), s);
            ASSERT_TRUE(f);
            EXPECT_GT(V15Test::ink(*f, 78), 0.001) << toString(font).toStdString() << toString(layout).toStdString();
            f->save(QDir(TestSupport::outputFolder())
                        .filePath("frame-render-" + toString(font) + "-" + toString(layout) + ".png"));
            // Text only in the band: the borders above keep the frame colour.
            EXPECT_EQ(V15Test::ink(f->copy(0, 0, f->width(), 21), 21), 0);
        }

    // A lone first line stands on 0.42 of the band; with a second line under
    // it on 0.56, the second on 0.26. Capitals without descenders end on the baseline.
    const int H = 699, B = 78;
    FrameStyle lone = noText();
    lone.topLeft = "XEH";
    auto f = CameraFrame::render(*P, {}, lone);
    ASSERT_TRUE(f);
    auto rows = inkRows(*f, 621, 0, 500);
    EXPECT_NEAR(rows.second, H - 0.42 * B, 1.5);

    FrameStyle both = lone;
    both.bottomLeft = "XEH";
    both.topRight = "HEX";  // the right column on its own
    f = CameraFrame::render(*P, {}, both);
    ASSERT_TRUE(f);
    const int split = int(H - 0.42 * B);
    EXPECT_NEAR(inkRows(*f, 621, 0, 500).second, H - 0.26 * B, 1.5);
    EXPECT_NEAR(inkRows(f->copy(0, 0, 500, split), 621, 0, 500).second, H - 0.56 * B, 1.5);
    EXPECT_NEAR(inkRows(*f, 621, 520, 1042).second, H - 0.42 * B, 1.5);
    // Right column ends at the margin (21 px from the edge).
    const QImage right = f->copy(1000, 621, 42, 78);
    EXPECT_GT(V15Test::ink(f->copy(900, 621, 121, 78), 78), 0);
    EXPECT_EQ(V15Test::ink(right.copy(21, 0, 21, 78), 78), 0);

    // Overlong lines shrink ten times and still draw; huge text in a thin band too.
    FrameStyle longLines;
    longLines.topLeft = QString("Very long camera name ").repeated(12);
    longLines.topRight = QString("ƒ/2 1/250 s ").repeated(12);
    EXPECT_TRUE(CameraFrame::render(*P, fuji(), longLines));
    FrameStyle thin;
    thin.band = 4;
    thin.textScale = 1.6;
    EXPECT_TRUE(CameraFrame::render(*P, fuji(), thin));
    EXPECT_TRUE(CameraFrame::render(QImage(4, 3, QImage::Format_RGBX8888), fuji(), FrameStyle{}));
}

TEST(CameraFrame, FramedExportsOfSampleFilesCarryTheirCameraDetails) {
    app();
    QTemporaryDir dir;
    const QString shoot = dir.filePath("shoot"), out = dir.filePath("out");
    QDir().mkpath(out);
    QDir().mkpath(shoot);
    for (const QString& name : {QString("Canon EOS 5D.jpg"), QString("Nikon D70.jpg")})
        ASSERT_TRUE(QFile::copy(cameraFile(name), shoot + "/" + name));

    TextReader reader;
    int index = 0;
    for (const Photo& photo : PhotoScanner::scan(shoot).photos) {
        SCOPED_TRACE(photo.name.toStdString());
        for (ExportFormat format : {ExportFormat::jpeg, ExportFormat::png}) {
            ExportOptions o;
            o.format = format;
            o.resize = ExportResize::longEdge;
            o.longEdge = 1200;
            o.frame = FrameStyle{};
            IPTCMeta iptc;
            iptc.city = "Bled";
            o.frame->bottomLeft = "{filename} · {city}";
            const ExportResult r = PhotoExporter::exportPhoto(photo, out, std::nullopt, o, iptc, std::nullopt, {});
            ASSERT_TRUE(r.ok());
            const QImage written(r.value().url);
            ASSERT_FALSE(written.isNull());
            EXPECT_EQ(std::max(written.width(), written.height()), 1200);
            written.save(QDir(TestSupport::outputFolder()).filePath(QString("frame-export-%1.png").arg(index++)));

            // The band is white, with dark text in it; the camera's details are what was drawn.
            const int band = written.height() - bandTop(written);
            EXPECT_GT(band, written.height() / 15);
            EXPECT_LT(band, written.height() / 7);
            EXPECT_EQ(QColor(written.pixel(2, written.height() - 2)), QColor(255, 255, 255));
            EXPECT_GT(V15Test::ink(written, band), 0.002);
            const auto values = CameraFrame::details(photo.displayURL, std::nullopt, iptc, photo.name);
            EXPECT_EQ(CameraFrame::fill(o.frame->topLeft, values), exiftool(photo.displayURL)["Model"].toString());
            EXPECT_EQ(CameraFrame::fill(o.frame->bottomLeft, values), photo.name + " · Bled");
            // Read back from the pixels: the band's text names the camera.
            if (reader.available() && format == ExportFormat::png) {
                const QImage strip = written.copy(0, written.height() - band, written.width() / 2, band);
                const QString read =
                    reader.read(strip.scaled(strip.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation))
                        .join(' ');
                RecordProperty("read" + std::to_string(index), read.toStdString());
                const QString model = CameraFrame::fill("{model}", values);
                EXPECT_TRUE(read.simplified().contains(model)) << read.toStdString();
                EXPECT_TRUE(read.simplified().contains(photo.name + " Bled")) << read.toStdString();
            }
        }
    }
    EXPECT_EQ(index, 4);
}

// The stored settings switch the frame on for a whole run, whose photos are
// framed on several workers at once, each with its own camera's details.
TEST(CameraFrame, ARunWithTheStoredFrameFramesEveryPhoto) {
    app();
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.json"));
    FrameStyle dark = FrameStyle::classicBlack();
    dark.topLeft = "{model}";
    dark.save(settings);
    settings.set(ExportKeys::frameOn, true);
    ExportOptions o = ExportSettings::options(QString(), settings);
    ASSERT_EQ(o.frame, dark);
    o.resize = ExportResize::longEdge;
    o.longEdge = 1000;

    const QString shoot = dir.filePath("shoot"), out = dir.filePath("out");
    QDir().mkpath(shoot);
    for (const QString& name : {QString("Canon EOS 7D.jpg"), QString("Nikon D70.jpg"), QString("Olympus PEN E-P3.jpg")})
        ASSERT_TRUE(QFile::copy(cameraFile(name), shoot + "/" + name));
    QList<ExportJob> jobs;
    for (const Photo& photo : PhotoScanner::scan(shoot).photos)
        jobs.append({photo, QFileInfo(photo.name).completeBaseName(), std::nullopt, std::nullopt});
    ASSERT_EQ(jobs.size(), 3);
    const ExportSummary summary =
        ExportRun::runExports(jobs, o, out, "Export", false, {}, std::make_shared<ExportStop>(), {}, 3);
    EXPECT_EQ(summary.exported, 3);
    EXPECT_TRUE(summary.failed.isEmpty());

    TextReader reader;
    for (const ExportJob& job : jobs) {
        SCOPED_TRACE(job.photo.name.toStdString());
        const QImage written(out + "/" + job.baseName + ".jpg");
        ASSERT_FALSE(written.isNull());
        // A smaller photo keeps its size: the frame goes inside it.
        const QSize native = QImageReader(job.photo.displayURL).size();
        EXPECT_EQ(std::max(written.width(), written.height()),
                  std::min(1000, std::max(native.width(), native.height())));
        // The black of the frame (grey 0.05, through JPEG) at the corners, light text in the band.
        const QColor corner = written.pixelColor(2, written.height() - 2);
        EXPECT_NEAR(corner.red(), 13, 4);
        EXPECT_NEAR(corner.blue(), 13, 4);
        const int band = written.height() - bandTop(written);
        EXPECT_GT(V15Test::ink(written, band), 0.002);
        if (reader.available()) {
            const QImage strip = written.copy(0, written.height() - band, written.width() / 2, band);
            const QString read =
                reader.read(strip.scaled(strip.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)).join(' ');
            RecordProperty(job.baseName.toStdString(), read.toStdString());
            EXPECT_TRUE(read.simplified().contains(exiftool(job.photo.displayURL)["Model"].toString().trimmed()))
                << read.toStdString();
        }
    }
    QImage(out + "/" + jobs.first().baseName + ".jpg")
        .save(QDir(TestSupport::outputFolder()).filePath("frame-run-black.png"));
}

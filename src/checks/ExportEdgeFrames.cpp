// --exportedge: the frame with camera details, from the values read out of a
// photo to framed exports in three looks.

#include "checks/ExportEdgeRun.h"

#include "export/CameraFrame.h"
#include "export/FrameStyle.h"
#include "model/PhotoScanner.h"

#include <QDir>
#include <QFileInfo>

namespace ExportEdgeTest {

namespace {

// Builds a complete style from the few values in which the looks differ. The colour and the font
// are the same for all looks, which keeps the rows in looks() short.
FrameStyle look(FrameStyle::Background background, double border, double band, FrameStyle::Layout layout,
                double textScale, const QString& topLeft, const QString& bottomLeft, const QString& topRight,
                const QString& bottomRight) {
    FrameStyle s;
    s.background = background;
    s.customColor = 0xF4EFE6;
    s.border = border;
    s.band = band;
    s.font = FrameStyle::Font::system;
    s.layout = layout;
    s.textScale = textScale;
    s.topLeft = topLeft;
    s.bottomLeft = bottomLeft;
    s.topRight = topRight;
    s.bottomRight = bottomRight;
    return s;
}

// The three looks cover a light and a dark background with the same column layout, and a centred
// layout with smaller text. In the centred one two of the four text slots are empty, so drawing
// must also cope with slots that have nothing to show.
QList<std::pair<QString, FrameStyle>> looks() {
    const QString settings = QStringLiteral("{focal}   {aperture}   {shutter}   {iso}");
    using B = FrameStyle::Background;
    using L = FrameStyle::Layout;
    return {
        {QStringLiteral("white"), look(B::white, 3.5, 13.0, L::columns, 1.0, QStringLiteral("{camera}"),
                                       QStringLiteral("{lens}"), settings, QStringLiteral("{date}"))},
        {QStringLiteral("black"), look(B::black, 3.5, 13.0, L::columns, 1.0, QStringLiteral("{camera}"),
                                       QStringLiteral("{lens}"), settings, QStringLiteral("{date}"))},
        {QStringLiteral("minimal"), look(B::white, 4.0, 10.0, L::centered, 0.9, QStringLiteral("{model}"), QString(),
                                         QString(), QStringLiteral("{focal} · {aperture} · {shutter} · {iso}"))},
    };
}

// Checks the values by themselves before any frame is drawn, so a failure here points to the
// reading or the filling of text and not to the drawing. The landscape file must already be on
// disk.
void detailChecks(EdgeRun& run, const QString& landscape) {
    const CameraFrame::Values v = CameraFrame::details(landscape, std::nullopt, std::nullopt, std::nullopt);
    const auto value = [&v](const char* key) { return v.value(QLatin1String(key)); };
    // Camera, focal length and aperture are printed in the row but not tested. The lens needs only
    // to contain `33mm`, and the date only to be present, so their exact wording may change
    // without a failure.
    const bool read = value("model") == QLatin1String("X-T5") && value("make") == QLatin1String("FUJIFILM") &&
                      value("lens").contains(QLatin1String("33mm")) && value("iso") == QLatin1String("ISO 200") &&
                      value("shutter") == QLatin1String("1/250 s") && !value("date").isEmpty();
    run.check(QStringLiteral("frame details read"), read,
              value("camera") + QStringLiteral(" · ") + value("lens") + QStringLiteral(" · ") + value("focal") +
                  QLatin1Char(' ') + value("aperture") + QLatin1Char(' ') + value("shutter") + QLatin1Char(' ') +
                  value("iso") + QStringLiteral(" · ") + value("date"));

    // The focal length is left out on purpose. Filling `{focal} · {aperture} · {shutter}` must
    // then drop the separator after it as well, giving `ƒ/2 · 1/250 s` with no dot at the front.
    CameraFrame::Values partial;
    partial.insert(QStringLiteral("aperture"), QStringLiteral("ƒ/2"));
    partial.insert(QStringLiteral("shutter"), QStringLiteral("1/250 s"));
    run.check(QStringLiteral("frame line drops a missing value"),
              CameraFrame::fill(QStringLiteral("{focal} · {aperture} · {shutter}"), partial) ==
                  QStringLiteral("ƒ/2 · 1/250 s"));
}

}  // namespace

// Uses a folder and a scan of its own, so these two photos do not appear in run.scanned. With
// three looks and both shapes found by the scan, six framed files are made.
void frameChecks(EdgeRun& run) {
    const QString folder = run.work + QStringLiteral("/framesrc");
    QDir().mkpath(folder);
    const QString landscape = folder + QStringLiteral("/landscape.jpg");
    writeWithCameraDetails(noise(3000, 2000), landscape);
    writeWithCameraDetails(noise(2000, 3000), folder + QStringLiteral("/portrait.jpg"));
    const QList<Photo> sources = PhotoScanner::scan(folder).photos;

    detailChecks(run, landscape);

    for (const auto& [name, style] : looks()) {
        for (const Photo& photo : sources) {
            // The 1600 px limit is meant for the whole framed picture, border and band included.
            // The check below therefore expects exactly 1600 on the longer side, whether the photo
            // is wide or tall.
            ExportOptions o = baseOptions();
            o.resize = ExportResize::longEdge;
            o.longEdge = 1600;
            o.frame = style;
            const QString head = QStringLiteral("frame ") + name + QLatin1Char(' ') + photo.name;
            const auto file = run.exportTo(
                photo, o, run.out,
                QStringLiteral("framed-") + name + QLatin1Char('-') + QFileInfo(photo.name).completeBaseName());
            if (!file) {
                run.check(head + QStringLiteral(" exports"), false);
                continue;
            }
            const QSize s = storedSize(*file);
            run.check(head + QStringLiteral(" keeps the long edge"), std::max(s.width(), s.height()) == 1600,
                      QStringLiteral("%1×%2").arg(s.width()).arg(s.height()));

            const Band band = bandPixels(*file);
            // The expected channel value of the frame's edge: near black for a dark style, full
            // white for the others. With the margin of 23 below, dark accepts values up to 36 and
            // white accepts 232 and above, which leaves room for lossy compression.
            const int expected = style.isDark() ? 13 : 255;
            const auto near = [expected](int channel) { return std::abs(channel - expected) <= 23; };
            // Two things must hold together: the edge has the background's colour, and more than
            // 0.2% of the band counts as ink. A band with no text would pass the colour test
            // alone.
            run.check(head + QStringLiteral(" has a frame and text"),
                      band.inkFraction > 0.002 && near(band.edge.red) && near(band.edge.green) && near(band.edge.blue),
                      QStringLiteral("edge ") + triple(band.edge) + QString::asprintf(", ink %.4f", band.inkFraction) +
                          QStringLiteral(", corners ") + triple(corners(*file).bottomLeft));
        }
    }
}

}  // namespace ExportEdgeTest

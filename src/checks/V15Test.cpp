/*
 * Runs named sections of checks and turns their outcome into a single pass or fail. run() reads
 * the section names, rejects unknown ones, moves the settings into a temporary folder, fixes a few
 * of them and calls each chosen function from the table. Sections report through check() and
 * notRun(), which print a line and add to counters shared by the whole namespace. photo() gives
 * them test pictures, and waitUntil() lets them wait while events still run. At the end the
 * settings are put back and the folder is removed.
 */
#include "checks/V15Test.h"

#include "checks/ExportEdgeTest.h"
#include "checks/OwnFolders.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace V15Test {

// Nothing here sets the counters back to zero, so a second run() in the same process adds to the
// first and fails if that one did.
int passed = 0;
int failed = 0;
int notRunCount = 0;

namespace {

// The settings the mode and its sections change; saved first, put back after.
const QStringList& savedKeys() {
    // A section that changes another setting must add its key here, or the change is not put back.
    static const QStringList keys = {
        QStringLiteral("keymap"),         QStringLiteral("lockZoom"),         QStringLiteral("slideshowInterval"),
        QStringLiteral("slideshowLoops"), QStringLiteral("finderTags"),       QStringLiteral("autoMatchGPX"),
        QStringLiteral("gpxOffsetHours"), QStringLiteral("gpxMaxGapMinutes"), QStringLiteral("frameStyle"),
        QStringLiteral("exportFrameOn"),  QStringLiteral("storage.folders"),  QStringLiteral("storage.cards"),
        QStringLiteral("embedLocation"),
    };
    return keys;
}

void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// EXIF rational text for a coordinate: degrees, minutes, seconds with
// 1/10000 s precision (about 3 mm on the ground).
QString dms(double value) {
    // The sign is dropped because the N/S and E/W references in photoBytes() carry it. For
    // example, 47.5125 is 47 degrees and 30.75 minutes, hence 30 minutes and 45 s, written as 47/1
    // 30/1 450000/10000.
    const double a = std::abs(value);
    const int degrees = int(a);
    const double minutesAll = (a - degrees) * 60;
    const int minutes = int(minutesAll);
    const qint64 tenThousandths = std::llround((minutesAll - minutes) * 60 * 10000);
    return QStringLiteral("%1/1 %2/1 %3/10000").arg(degrees).arg(minutes).arg(tenThousandths);
}

}  // namespace

// Sections run in the order of this table, whatever order their names were given in. An entry with
// an empty folder field is called with an empty string.
const std::vector<Section>& sections() {
    // A section lands by putting its entry in the last field.
    static const std::vector<Section> table = {
        {QStringLiteral("keys"), QStringLiteral("Key maps"), {}, [](const QString&) { keys(); }},
        {QStringLiteral("frame"), QStringLiteral("Frame"), QStringLiteral("frame"), frame},
        {QStringLiteral("zoomview"), QStringLiteral("Zoom view"), {}, [](const QString&) { zoomView(); }},
        {QStringLiteral("marks"), QStringLiteral("Marks: edge cases"), QStringLiteral("marks"), marks},
        {QStringLiteral("slideshow"), QStringLiteral("Slideshow"), QStringLiteral("slides"), slideshow},
        {QStringLiteral("lockzoom"), QStringLiteral("Lock Zoom in the library"), QStringLiteral("zoom"), lockZoom},
        {QStringLiteral("gpx"), QStringLiteral("GPX tracks in the folder"), QStringLiteral("gpx"), gpx},
    };
    return table;
}

QStringList selectedNames(const QStringList& arguments) {
    QStringList names;
    const qsizetype at = arguments.indexOf(QStringLiteral("--v15test"));
    if (at < 0)
        return names;
    // Names are whatever follows the flag without a leading dash, each kept once: --v15test gpx
    // frame gpx gives gpx and frame. An empty list stands for all sections.
    for (qsizetype i = at + 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1Char('-')) && !names.contains(arguments[i]))
            names.append(arguments[i]);
    return names;
}

QString line(const QString& name, bool ok, const QString& detail) {
    QString text = (ok ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name;
    if (!detail.isEmpty())
        text += QStringLiteral("  (") + detail + QLatin1Char(')');
    return text;
}

void check(const QString& name, bool ok, const QString& detail) {
    print(line(name, ok, detail));
    ++(ok ? passed : failed);
}

// Counted apart from passed and failed, so such a check shows in the summary but does not make the
// run fail.
void notRun(const QString& name, const QString& why, const QString& heading) {
    print(QStringLiteral("  ") + heading + QStringLiteral(": ") + name + QStringLiteral("  (") + why +
          QLatin1Char(')'));
    ++notRunCount;
}

QByteArray photoBytes(const QString& date, std::optional<GeoPoint> gps, int width, int height) {
    QList<ExportEdgeTest::ExifEntry> exif = {
        {QStringLiteral("Exif.Image.Make"), QStringLiteral("FUJIFILM")},
        {QStringLiteral("Exif.Image.Model"), QStringLiteral("X-T5")},
        {QStringLiteral("Exif.Photo.DateTimeOriginal"), date},
        {QStringLiteral("Exif.Photo.FNumber"), QStringLiteral("28/10")},
        {QStringLiteral("Exif.Photo.ExposureTime"), QStringLiteral("1/250")},
        {QStringLiteral("Exif.Photo.ISOSpeedRatings"), QStringLiteral("400")},
    };
    // Without a position the GPS entries are left out altogether. A coordinate of 0 counts as
    // north or east.
    if (gps) {
        exif.append({
            {QStringLiteral("Exif.GPSInfo.GPSVersionID"), QStringLiteral("2 2 0 0")},
            {QStringLiteral("Exif.GPSInfo.GPSLatitudeRef"),
             gps->latitude >= 0 ? QStringLiteral("N") : QStringLiteral("S")},
            {QStringLiteral("Exif.GPSInfo.GPSLatitude"), dms(gps->latitude)},
            {QStringLiteral("Exif.GPSInfo.GPSLongitudeRef"),
             gps->longitude >= 0 ? QStringLiteral("E") : QStringLiteral("W")},
            {QStringLiteral("Exif.GPSInfo.GPSLongitude"), dms(gps->longitude)},
        });
    }
    return ExportEdgeTest::encodeJPEG(ExportEdgeTest::quadrants(width, height), 90, exif);
}

void photo(const QString& file, const QString& date, std::optional<GeoPoint> gps, int width, int height) {
    const QByteArray bytes = photoBytes(date, gps, width, height);
    // A picture that could not be encoded leaves no file and no message. lockZoom() notices it
    // when the photo count falls short.
    if (bytes.isEmpty())
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(bytes);
}

void runLoop(double seconds) {
    // Zero returns at once. A negative time must not be passed, because QDeadlineTimer takes it as
    // never expiring.
    QDeadlineTimer end(qint64(seconds * 1000), Qt::PreciseTimer);
    while (!end.hasExpired()) {
        // A nested loop that a timer ends: events and timers run as in the
        // windowed application, and the thread waits for them, never sleeps.
        QEventLoop loop;
        // Each turn lasts at most 50 ms before the deadline is looked at again. The lower bound
        // keeps a remainder of 0 from becoming a timer that fires without waiting.
        QTimer::singleShot(int(std::clamp<qint64>(end.remainingTime(), 1, 50)), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

// Looks before it waits, so a condition that already holds costs no time, and once more after the
// deadline, so a change during the last turn still counts. The condition is called repeatedly and
// should change nothing itself.
bool waitUntil(const std::function<bool()>& condition, double seconds) {
    QDeadlineTimer end(qint64(seconds * 1000), Qt::PreciseTimer);
    while (!end.hasExpired()) {
        if (condition())
            return true;
        runLoop(0.05);
    }
    return condition();
}

bool run() {
    return run(QCoreApplication::arguments());
}

bool run(const QStringList& arguments) {
    const QStringList names = selectedNames(arguments);

    // A misspelt name would otherwise select nothing and pass: a gate that
    // silently stopped checking.
    QStringList known, unknown, notBuilt;
    for (const Section& s : sections())
        known.append(s.name);
    for (const QString& n : names)
        if (!known.contains(n))
            unknown.append(n);
    // Ends the run before a folder is made or a setting touched.
    if (!unknown.isEmpty()) {
        check(QStringLiteral("section names known"), false,
              QStringLiteral("unknown: ") + unknown.join(QStringLiteral(", ")) + QStringLiteral("; sections: ") +
                  known.join(QStringLiteral(", ")));
        print(QStringLiteral("\n%1 passed, %2 failed").arg(passed).arg(failed));
        return false;
    }

    const QString work =
        QDir::tempPath() + QStringLiteral("/kelvo-v15test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(work);
    // Must come before the first Settings::shared() below, since the move fails once the settings
    // are open.
    if (!CheckSupport::useOwnFolders(work)) {
        check(QStringLiteral("own settings store"), false,
              QStringLiteral("the user's settings were opened before the mode began"));
        QDir(work).removeRecursively();
        print(QStringLiteral("\n%1 passed, %2 failed").arg(passed).arg(failed));
        return false;
    }

    // Second guard behind the own folders: what was there is put back.
    Settings& settings = Settings::shared();
    // Holds only the keys that had a value. Restoring can then tell them from unset ones, which
    // are removed again.
    QHash<QString, QJsonValue> snapshot;
    for (const QString& key : savedKeys())
        if (const auto v = settings.value(key))
            snapshot.insert(key, *v);
    // Gives the sections known starting values in place of stored ones or defaults. Each key set
    // here is also in savedKeys().
    settings.set(QStringLiteral("storage.folders"), QStringLiteral("sidecars"));
    settings.set(QStringLiteral("gpxOffsetHours"), 0.0);
    settings.set(QStringLiteral("gpxMaxGapMinutes"), 5.0);
    settings.set(QStringLiteral("autoMatchGPX"), true);
    settings.set(QStringLiteral("finderTags"), false);
    settings.set(QStringLiteral("embedLocation"), false);

    for (const Section& s : sections()) {
        if (!names.isEmpty() && !names.contains(s.name))
            continue;
        // An entry without a function fails only when it was asked for by name; a full run just
        // lists it.
        if (!s.run) {
            if (names.isEmpty())
                notBuilt.append(s.name);
            else
                check(QStringLiteral("section ") + s.name + QStringLiteral(" available"), false,
                      QStringLiteral("not in this build yet"));
            continue;
        }
        print(QStringLiteral("— ") + s.title);
        QElapsedTimer clock;
        clock.start();
        s.run(s.folder.isEmpty() ? QString() : work + QLatin1Char('/') + s.folder);
        print(QString::asprintf("  (%.1f s)", double(clock.nsecsElapsed()) / 1e9));
    }
    if (!notBuilt.isEmpty())
        print(QStringLiteral("  not in this build yet: ") + notBuilt.join(QStringLiteral(", ")));

    const int failures = failed;
    if (notRunCount > 0)
        print(QStringLiteral("  %1 checks not run").arg(notRunCount));
    print(QStringLiteral("\n%1 passed, %2 failed").arg(passed).arg(failed));

    for (const QString& key : savedKeys()) {
        if (snapshot.contains(key))
            settings.set(key, snapshot.value(key));
        else
            settings.remove(key);
    }
    // Written out while the temporary folder still exists, as the next line deletes it.
    settings.flush();
    QDir(work).removeRecursively();
    return failures == 0;
}

}  // namespace V15Test

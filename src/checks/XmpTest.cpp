/*
 * Writes marks and locations into sidecar files in a temporary folder, reads them back from disk
 * and prints a PASS or FAIL line for each check. Four paths keep the cases apart, and the blocks
 * on one path build on each other: B begins as a Lightroom sidecar and then takes marks, a
 * location and new marks, while C begins with a location alone. Moving a block therefore changes
 * what the later ones test. The Run object gathers the outcomes into the returned result.
 */
#include "checks/XmpTest.h"

#include "checks/LightroomSidecar.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QUuid>

#include <cmath>
#include <cstdio>

namespace Benchmark {

namespace {

struct Run {
    bool allPassed = true;

    // Flushed at once, so the lines printed so far are not lost if a later check ends the process.
    // One failure keeps allPassed false for the rest of the run, but later checks still go on.
    void check(const char* name, bool passed) {
        std::printf("%s %s\n", passed ? "PASS" : "FAIL", name);
        std::fflush(stdout);
        allPassed = allPassed && passed;
    }
};

// No point counts as a failure. The tolerance of 1e-6 degrees is about 0.1 m of latitude.
bool close(const std::optional<GeoPoint>& p, double lat, double lon) {
    return p && std::abs(p->latitude - lat) < 1e-6 && std::abs(p->longitude - lon) < 1e-6;
}

bool markIs(const std::optional<QString>& text, const Mark& expected) {
    return text && XMP::read(*text) == std::optional(expected);
}

}  // namespace

bool xmpTest() {
    const QString folder =
        QDir::tempPath() + QStringLiteral("/kelvo-xmptest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    const QString a = folder + QStringLiteral("/A.xmp"), b = folder + QStringLiteral("/B.xmp"),
                  c = folder + QStringLiteral("/C.xmp"), d = folder + QStringLiteral("/D.xmp");
    const Mark pick4red{Flag::pick, 4, LabelColor::red};
    const Mark pick5green{Flag::pick, 5, LabelColor::green};
    // Failures of the writes themselves show in the checks that read back.
    Run run;

    (void)XMP::write(pick4red, a);
    run.check("fresh sidecar round-trip", markIs(XMP::readText(a), pick4red));

    (void)XMP::write(Mark{Flag::reject, 0, std::nullopt}, a);
    // Starts from the sidecar that holds a red label; a label left behind would make the
    // comparison fail.
    run.check("reject overwrites, label removed", markIs(XMP::readText(a), Mark{Flag::reject, 0, std::nullopt}));

    (void)FileSystem::writeAtomically(b, QByteArray(StoreTest::lightroomSidecar));
    {
        const auto text = XMP::readText(b);
        const auto mark = text ? XMP::read(*text) : std::nullopt;
        run.check("reads Lightroom rating", mark && mark->stars == 2);
    }

    (void)XMP::write(pick5green, b);
    {
        const auto text = XMP::readText(b);
        run.check("Lightroom sidecar updated", markIs(text, pick5green));
        run.check("develop settings kept", text && text->contains(QLatin1String("crs:Exposure2012=\"+0.35\"")) &&
                                               text->contains(QLatin1String("crs:WhiteBalance")));
        // XML forbids the same attribute twice in one element, so the rating must be replaced, not
        // added.
        run.check("single Rating attribute", text && text->count(QLatin1String("xmp:Rating=")) == 1);
    }

    (void)XMP::writeLocation(GeoPoint{46.051083, 14.505126}, b);
    {
        const auto text = XMP::readText(b);
        run.check("GPS round-trip in Lightroom sidecar", text && close(XMP::readLocation(*text), 46.051083, 14.505126));
        run.check("GPS keeps marks and develop settings",
                  markIs(text, pick5green) && text->contains(QLatin1String("crs:Exposure2012")));
        // 0.051083 degrees × 60 = 3.064980 minutes. The round trip would also pass with another
        // notation the reader accepts; this pins the written text.
        run.check("GPS in Lightroom format",
                  text && text->contains(QLatin1String("exif:GPSLatitude=\"46,3.064980N\"")));
    }

    (void)XMP::write(Mark{Flag::none, 1, std::nullopt}, b);
    {
        const auto text = XMP::readText(b);
        run.check("rating write keeps GPS", text && close(XMP::readLocation(*text), 46.051083, 14.505126));
    }

    (void)XMP::writeLocation(GeoPoint{-22.951916, -43.210487}, c);
    {
        const auto text = XMP::readText(c);
        // A sidecar with only a location must read as having no marks at all, not as a mark with
        // zero stars.
        run.check("new GPS-only sidecar, south/west",
                  text && close(XMP::readLocation(*text), -22.951916, -43.210487) && !XMP::read(*text));
    }

    (void)XMP::write(pick4red, c);
    {
        const auto text = XMP::readText(c);
        run.check("marks added to GPS-only sidecar",
                  markIs(text, pick4red) && close(XMP::readLocation(*text), -22.951916, -43.210487));
    }

    (void)XMP::writeLocation(std::nullopt, c);
    {
        const auto text = XMP::readText(c);
        // The search for "GPS" also catches a leftover name from which readLocation makes no
        // point.
        run.check("GPS removed, marks kept",
                  text && !XMP::readLocation(*text) && !text->contains(QLatin1String("GPS")) && markIs(text, pick4red));
    }

    {
        const auto v = GeoPoint::parseXMP(QStringLiteral("46,3,3.9N"));
        // 46 + 3/60 + 3.9/3600 = 46.051083.
        run.check("parses DMS form", v && std::abs(*v - 46.051083) < 1e-4);
    }

    run.check("parses element form", close(XMP::readLocation(u"<exif:GPSLatitude>46,3.06498N</exif:GPSLatitude>"
                                                             u"<exif:GPSLongitude>14,30.30756E</exif:GPSLongitude>"),
                                           46.051083, 14.505126));

    (void)XMP::writeLocation(std::nullopt, d);
    run.check("removing from no sidecar creates none", !FileSystem::exists(d));

    QDir(folder).removeRecursively();
    return run.allPassed;
}

}  // namespace Benchmark

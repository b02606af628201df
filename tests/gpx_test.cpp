/*
 * Follows GPS tracks from GPX bytes to the places where photos were taken. Time stamps become UTC
 * milliseconds, points without a usable position or time are dropped, and reading several files
 * merges them into one list in time order. That order is what the later steps build on: looking up
 * a location for a moment, and cutting the track into lines for drawing. Snapping then works on
 * such lines and needs no times. Many tests build their tracks by hand from the small helpers
 * here, while others use sample files.
 */
#include "location/GPXTrack.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A time that doesn't parse records a failure and yields 0, so the calling test goes on rather
// than stopping here.
qint64 at(const char* text) {
    const auto t = GPXTrack::parseTime(QString::fromLatin1(text));
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(0);
}

// Points are added in the order given and not sorted, so callers list them by rising time, as
// read() would deliver them.
GPXTrack track(std::initializer_list<std::tuple<double, double, const char*>> points) {
    GPXTrack t;
    for (const auto& [lat, lon, time] : points)
        t.points.push_back({at(time), {lat, lon}});
    return t;
}

// Only the root element is supplied; a body may leave elements open, and then the closing tag here
// is what breaks the document.
QByteArray gpx(const QByteArray& body) {
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">" + body +
           "</gpx>";
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(GPXTime, TheTwoFormsWithAZoneAreRead) {
    // Qt's own UTC clock serves as the reference, so the parser isn't only compared with itself.
    EXPECT_EQ(GPXTrack::parseTime(u"2026-12-07T10:00:00Z"),
              QDateTime(QDate(2026, 12, 7), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(*GPXTrack::parseTime(u"2026-12-07T10:00:00.500Z") - *GPXTrack::parseTime(u"2026-12-07T10:00:00Z"), 500);
    EXPECT_EQ(GPXTrack::parseTime(u"2026-12-07T11:05:00.250+01:00"), GPXTrack::parseTime(u"2026-12-07T10:05:00.250Z"));
    EXPECT_EQ(GPXTrack::parseTime(u"2026-12-07T05:05:00-05:00"), GPXTrack::parseTime(u"2026-12-07T10:05:00Z"));
    // Seven digits of a second come down to 207 milliseconds. The date is before 1970, so the
    // count is negative.
    EXPECT_EQ(GPXTrack::parseTime(u"1901-12-13T20:45:52.2073437Z"),
              QDateTime(QDate(1901, 12, 13), QTime(20, 45, 52, 207), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(GPXTrack::parseTime(u"2024-02-29T00:00:00Z"),
              QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    // Among the refused forms are a time without a zone, a zone without its colon, hour 24, a
    // point with no digits after it, and 29 February in a year that isn't a leap year. Blanks
    // aren't trimmed here; the point reader does that before it asks, as its table shows.
    for (const char* bad : {"2013-01-01T12:00:00", "2026-12-07 10:00:00Z", "2026-12-07", "2026-13-01T00:00:00Z",
                            "2023-02-29T00:00:00Z", "2026-12-07T24:00:00Z", "2026-12-07T10:00:00.Z",
                            "2026-12-07T10:00:00+0100", "2026-12-07T10:00:00Zx", " 2026-12-07T10:00:00Z", ""})
        EXPECT_FALSE(GPXTrack::parseTime(QString::fromLatin1(bad))) << bad;
}

TEST(GPXRead, PointRulesTable) {
    // The first body never closes its track, yet its point counts because it was complete before
    // the error. Coordinates must be numbers from first to last character, so a leading blank
    // loses the point. The element name is matched by case but a prefix is allowed. A later time
    // inside the same point replaces the earlier one, even from an extension, so an unreadable one
    // costs the point.
    struct Case {
        const char* name;
        QByteArray body;
        int points;
    } cases[] = {
        {"plain", "<trk><trkseg><trkpt lat=\"46.0\" lon=\"14.0\"><time>2026-12-07T10:00:00Z</time></trkpt>", 1},
        {"blank before lat", "<trkpt lat=\" 46.0\" lon=\"14.0\"><time>2026-12-07T10:00:00Z</time></trkpt>", 0},
        {"no lon", "<trkpt lat=\"46.0\"><time>2026-12-07T10:00:00Z</time></trkpt>", 0},
        {"lat 91", "<trkpt lat=\"91\" lon=\"14.0\"><time>2026-12-07T10:00:00Z</time></trkpt>", 0},
        {"zero zero", "<trkpt lat=\"0\" lon=\"0\"><time>2026-12-07T10:00:00Z</time></trkpt>", 0},
        {"no time", "<trkpt lat=\"46.0\" lon=\"14.0\"></trkpt>", 0},
        {"trailing text", "<trkpt lat=\"46.0x\" lon=\"14.0\"><time>2026-12-07T10:00:00Z</time></trkpt>", 0},
        {"prefixed", "<gpx:trkpt lat=\"46\" lon=\"14\"><gpx:time>2026-12-07T10:00:00Z</gpx:time></gpx:trkpt>", 1},
        {"capital T", "<Trkpt lat=\"46\" lon=\"14\"><time>2026-12-07T10:00:00Z</time></Trkpt>", 0},
        {"bad second time",
         "<trkpt lat=\"46\" lon=\"14\"><time>2026-12-07T10:00:00Z</time><extensions><time>soon</time></extensions>"
         "</trkpt>",
         0},
        {"blanks around the time", "<wpt lat=\"46\" lon=\"14\"><time>\n  2026-12-07T10:00:00Z \n</time></wpt>", 1},
        {"CDATA time", "<trkpt lat=\"46\" lon=\"14\"><time><![CDATA[2026-12-07T10:00:00Z]]></time></trkpt>", 0},
        {"route point", "<rte><rtept lat=\"46\" lon=\"14\"><time>2026-12-07T10:00:00Z</time></rtept></rte>", 1},
        {"metadata time reaches no point",
         "<metadata><time>2026-12-07T10:00:00Z</time></metadata><trkpt lat=\"46\" lon=\"14\"></trkpt>", 0},
        {"exponent", "<trkpt lat=\"4.6e1\" lon=\"1.4E1\"><time>2026-12-07T10:00:00Z</time></trkpt>", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GPXTrack::parse(gpx(c.body)).size(), size_t(c.points)) << c.name;

    // With two readable times the later element wins, here the one five seconds on.
    const auto two =
        GPXTrack::parse(gpx("<trkpt lat=\"46\" lon=\"14\"><time>2026-12-07T10:00:00Z</time>"
                            "<extensions><time>2026-12-07T10:00:05Z</time></extensions></trkpt>"));
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].timeMs, at("2026-12-07T10:00:05Z"));
    EXPECT_EQ(two[0].location, (GeoPoint{46, 14}));
}

TEST(GPXRead, DamagedFilesKeepWhatCameBeforeAndNeverCrash) {
    EXPECT_TRUE(GPXTrack::parse(QByteArray("<gpx><trkpt lat=")).empty());
    EXPECT_TRUE(GPXTrack::parse(QByteArray("not xml at all \x01\x02\xff", 17)).empty());
    EXPECT_TRUE(GPXTrack::parse(QByteArray()).empty());
    const QByteArray pointA = "<trkpt lat=\"46\" lon=\"14\"><time>2026-12-07T10:00:00Z</time></trkpt>";
    const QByteArray pointB = "<trkpt lat=\"46.1\" lon=\"14.1\"><time>2026-12-07T10:01:00Z</time></trkpt>";
    // The third point breaks off inside its attributes, and the two complete ones before it are
    // kept.
    EXPECT_EQ(GPXTrack::parse("<gpx><trk><trkseg>" + pointA + pointB + "<trkpt lat=\"46.2\" lo").size(), 2u);

    // Every fixture cut at many places, and with bytes overwritten, reads
    // without a crash and never yields more than the whole file.
    const QDir dir(TestSupport::fixture("gpx"));
    for (const QString& name : dir.entryList({"*.gpx"}, QDir::Files)) {
        const QByteArray bytes = readAll(dir.filePath(name));
        const size_t whole = GPXTrack::parse(bytes).size();
        // Gives roughly 37 cuts per file. The lower bound of 1 matters for files under 37 bytes,
        // where the division gives 0 and the loop would never advance.
        for (qsizetype cut = 0; cut < bytes.size(); cut += std::max<qsizetype>(1, bytes.size() / 37)) {
            EXPECT_LE(GPXTrack::parse(bytes.left(cut)).size(), whole) << qPrintable(name) << " cut at " << cut;
            // Changing the copy detaches it from the shared data, so the original bytes serve
            // again in the next round.
            QByteArray broken = bytes;
            broken[cut] = '<';
            // Here one point more than in the whole file is tolerated, unlike for the plain cuts.
            EXPECT_LE(GPXTrack::parse(broken).size(), whole + 1) << qPrintable(name);
        }
    }
}

TEST(GPXRead, TheSampleTracks) {
    // The point counts cover only those that survive the reading rules, so a file without usable
    // times can give 0 or just a few. Null times mean that the first and last aren't checked.
    struct Case {
        const char* name;
        size_t points;
        const char* first;
        const char* last;
    } cases[] = {
        {"Geotag.gpx", 9, "2003-05-24T17:09:04Z", "2003-05-24T17:10:05Z"},
        {"FurnaceCreekInn.gpx", 42, "2008-04-18T18:45:24Z", "2008-05-08T18:07:29Z"},
        {"Mojstrovka.gpx", 184, "1901-12-13T20:45:52.207Z", "1901-12-13T20:45:52.207Z"},
        {"cerknicko-jezero.gpx", 297, "2010-08-05T14:23:59Z", "2010-08-05T16:23:49Z"},
        {"cerknicko-without-times.gpx", 5, nullptr, nullptr},
        {"first_and_last_elevation.gpx", 10, "2013-05-18T08:23:04Z", "2013-05-18T10:23:04Z"},
        {"gpx1.0_with_all_fields.gpx", 2, nullptr, nullptr},  // one time has no zone
        {"gpx1.1_with_all_fields.gpx", 2, nullptr, nullptr},
        {"gpx_with_garmin_extension.gpx", 1, "2016-06-17T23:41:03Z", "2016-06-17T23:41:03Z"},
        {"korita-zbevnica.gpx", 513, "2010-10-03T09:36:30Z", "2010-10-03T13:19:31Z"},
        {"route.gpx", 0, nullptr, nullptr},
        {"track-with-empty-segment.gpx", 9, "2013-07-06T17:26:26Z", "2013-07-06T17:27:42Z"},
        {"track-with-less-sec-time.gpx", 2, "2015-12-11T15:43:13.000+01:00", "2015-12-11T15:43:13.994+01:00"},
        {"track_with_speed.gpx", 3, "2009-03-02T14:05:52Z", "2009-03-02T14:06:05Z"},
        {"unicode_with_bom.gpx", 1, "2016-05-27T10:08:47.8Z", "2016-05-27T10:08:47.8Z"},
    };
    // The times of the points themselves; the files' metadata times reach no point.
    for (const Case& c : cases) {
        const GPXTrack t = GPXTrack::read({TestSupport::fixture(QStringLiteral("gpx/") + c.name)});
        EXPECT_EQ(t.points.size(), c.points) << c.name;
        // The count above doesn't stop the test, so an empty track has to be ruled out before
        // front() and back().
        if (c.first && !t.points.empty()) {
            EXPECT_EQ(t.points.front().timeMs, at(c.first)) << c.name;
            EXPECT_EQ(t.points.back().timeMs, at(c.last)) << c.name;
        }
        // Equal neighbours are allowed: in Mojstrovka.gpx the first and last of 184 sorted points
        // have the same time, so all of them do.
        for (size_t i = 1; i < t.points.size(); ++i)
            ASSERT_LE(t.points[i - 1].timeMs, t.points[i].timeMs) << c.name;
    }
    EXPECT_TRUE(GPXTrack::read({"/no/such/file.gpx"}).points.empty());
}

TEST(GPXRead, FilesMergeInTimeOrderAndTiesKeepTheFileOrder) {
    QTemporaryDir dir;
    // The latitude tells the file a point came from, 1 for a.gpx and 2 for b.gpx.
    const QString a =
        TestSupport::writeFile(dir.path(), "a.gpx",
                               gpx("<trkpt lat=\"1\" lon=\"1\"><time>2026-01-01T10:00:00Z</time></trkpt>"
                                   "<trkpt lat=\"1\" lon=\"3\"><time>2026-01-01T10:02:00Z</time></trkpt>"));
    const QString b =
        TestSupport::writeFile(dir.path(), "b.gpx",
                               gpx("<wpt lat=\"2\" lon=\"2\"><time>2026-01-01T10:01:00Z</time></wpt>"
                                   "<trkpt lat=\"2\" lon=\"3\"><time>2026-01-01T10:02:00Z</time></trkpt>"));
    // The missing file in the middle is skipped and doesn't keep b.gpx from being read.
    const GPXTrack t = GPXTrack::read({a, "/missing.gpx", b});
    ASSERT_EQ(t.points.size(), 4u);
    EXPECT_EQ(t.points[0].location, (GeoPoint{1, 1}));
    EXPECT_EQ(t.points[1].location, (GeoPoint{2, 2}));
    // Both points stand at 10:02:00; the one from the file listed first comes first, which needs a
    // sort that keeps ties in order.
    EXPECT_EQ(t.points[2].location, (GeoPoint{1, 3}));
    EXPECT_EQ(t.points[3].location, (GeoPoint{2, 3}));
}

TEST(GPXFind, DepthHiddenFoldersAndTheCap) {
    QTemporaryDir dir;
    // Depth counts folders below the start: c.gpx lies three down and is found at depth 3, while
    // the file four down is not. Hidden folders and hidden files are left out, and the extension
    // matches in either case.
    for (const char* f :
         {"a.gpx", "1/b.GPX", "1/2/3/c.gpx", "1/2/3/4/too-deep.gpx", ".hidden/d.gpx", "notes.txt", "1/.e.gpx"})
        TestSupport::writeFile(dir.path(), f);
    // A folder whose name looks like a track must not be listed.
    QDir(dir.path()).mkpath("folder.gpx");
    // The result is ordered by path, so the digit folder comes before a.gpx.
    EXPECT_EQ(GPXTrack::find(dir.path(), 3),
              QStringList({dir.path() + "/1/2/3/c.gpx", dir.path() + "/1/b.GPX", dir.path() + "/a.gpx"}));
    EXPECT_EQ(GPXTrack::find(dir.path(), 0), QStringList({dir.path() + "/a.gpx"}));
    EXPECT_TRUE(GPXTrack::find(dir.path() + "/nothing", 3).isEmpty());

    QTemporaryDir many;
    for (int i = 0; i < 60; ++i)
        TestSupport::writeFile(many.path(), QStringLiteral("t%1.gpx").arg(i));
    const QStringList found = GPXTrack::find(many.path(), 3);
    // Sixty files match and fifty are returned. Which fifty isn't checked, only that they are
    // sorted.
    EXPECT_EQ(found.size(), 50);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
}

TEST(GPXMatch, TrackA) {
    // The gaps are 10 and 110 minutes, so one can be bridged under a limit of 900 seconds and the
    // other can't.
    const GPXTrack a = track({{46.0, 14.0, "2026-06-01T10:00:00Z"},
                              {46.1, 14.2, "2026-06-01T10:10:00.000Z"},
                              {47.0, 15.0, "2026-06-01T12:00:00Z"}});
    // The moment is halfway through a 600-second gap, so the position is halfway too: 46.05 and
    // 14.1.
    const auto p = a.location(at("2026-06-01T10:05:00Z"), 900);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->latitude, 46.05, 1e-9);
    EXPECT_NEAR(p->longitude, 14.1, 1e-9);
    // The gap that follows is too long to interpolate, but the second point is only 60 seconds
    // away, so its place is taken unchanged.
    EXPECT_EQ(a.location(at("2026-06-01T10:11:00Z"), 300), (GeoPoint{46.1, 14.2}));
    // The nearest point is 50 minutes off, far beyond the limit, so there is no answer.
    EXPECT_FALSE(a.location(at("2026-06-01T11:00:00Z"), 300));
    EXPECT_FALSE(a.location(at("2026-06-01T09:00:00Z"), 300));
    // A limit of 0 still accepts an exact hit.
    EXPECT_EQ(a.location(at("2026-06-01T10:10:00Z"), 0), (GeoPoint{46.1, 14.2}));
    EXPECT_EQ(a.location(at("2026-06-01T12:04:00Z"), 300), (GeoPoint{47.0, 15.0}));
    EXPECT_FALSE(GPXTrack{}.location(0, 1e9));
}

TEST(GPXMatch, TrackBStopsBridgeLongGaps) {
    // The first two points are 25 minutes apart but only some seven metres, as for someone
    // standing still. The third is kilometres away.
    const GPXTrack b = track({{46.3, 14.0, "2026-06-01T10:00:00Z"},
                              {46.30005, 14.00005, "2026-06-01T10:25:00Z"},
                              {46.4, 14.1, "2026-06-01T10:50:00Z"}});
    const auto p = b.location(at("2026-06-01T10:11:40Z"), 300);
    ASSERT_TRUE(p);
    // The moment is 700 seconds into a gap of 1500, so 700/1500 of the way is expected although
    // the gap is longer than the limit of 300.
    EXPECT_NEAR(p->latitude, 46.3 + 700.0 / 1500.0 * 0.00005, 1e-9);
    // The points on either side are 700 and 800 seconds away and too far apart to count as a stop.
    EXPECT_FALSE(b.location(at("2026-06-01T10:36:40Z"), 300));

    // Midway between two that may not be interpolated: the earlier wins.
    const GPXTrack far = track({{46.0, 14.0, "2026-06-01T10:00:00Z"}, {47.0, 15.0, "2026-06-01T10:10:00Z"}});
    // Both points are exactly 300 seconds away, which is still within the limit. One second later
    // the second point is nearer, at 299 seconds.
    EXPECT_EQ(far.location(at("2026-06-01T10:05:00Z"), 300), (GeoPoint{46.0, 14.0}));
    EXPECT_EQ(far.location(at("2026-06-01T10:05:01Z"), 300), (GeoPoint{47.0, 15.0}));
}

TEST(GPXMatch, LinesSplitAtGapsAndThin) {
    const GPXTrack t = track({{46.0, 14.0, "2026-06-01T10:00:00Z"},
                              {46.0, 14.1, "2026-06-01T10:00:30Z"},
                              {46.0, 14.2, "2026-06-01T10:01:00Z"},
                              {46.0, 14.3, "2026-06-02T10:00:00Z"},
                              {46.0, 14.4, "2026-06-02T10:00:30Z"}});
    // The first argument is the longest gap in seconds inside one line, so the jump to the next
    // day starts a new line. The second limits the number of points, and these short lines stay
    // below it.
    const GPXTrack::Path lines = t.segments(900, 1500);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 3);
    EXPECT_EQ(lines[1].size(), 2);

    GPXTrack dense;
    // One point each second along a parallel, so there is no gap to split at and only thinning can
    // shorten the line.
    for (int i = 0; i < 5000; ++i)
        dense.points.push_back({qint64(i) * 1000, {46.0, 14.0 + i * 1e-5}});
    const GPXTrack::Path thin = dense.segments(900, 100);
    ASSERT_EQ(thin.size(), 1);
    ASSERT_EQ(thin[0].size(), 100);
    // Thinning keeps both ends, so the drawn line still starts and stops where the track does.
    EXPECT_EQ(thin[0].front(), dense.points.front().location);
    EXPECT_EQ(thin[0].back(), dense.points.back().location);
    // A limit of 1 couldn't keep both ends, and the line is left at its full 5000 points.
    EXPECT_EQ(dense.segments(900, 1).front().size(), 5000);

    // The gap is exactly 900 seconds; only a longer one splits the line.
    const GPXTrack exact = track({{46.0, 14.0, "2026-06-01T10:00:00Z"}, {46.0, 14.1, "2026-06-01T10:15:00Z"}});
    EXPECT_EQ(exact.segments(900, 1500).size(), 1);
    EXPECT_TRUE(GPXTrack{}.segments(900, 1500).isEmpty());
}

TEST(GPXSnap, OntoTheDrawnLine) {
    const GPXTrack::Path path{{{46.0, 14.0}, {46.0, 14.01}}};
    // The point lies 0.0002 degrees north of the line, about 22 metres and so within the 50
    // allowed. It drops straight onto the line and keeps its longitude.
    const auto p = GPXTrack::snap({46.0002, 14.005}, path, 50);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->latitude, 46.0, 1e-6);
    EXPECT_NEAR(p->longitude, 14.005, 1e-5);
    // A hundredth of a degree of latitude is about 1.1 kilometres, well out of reach.
    EXPECT_FALSE(GPXTrack::snap({46.01, 14.005}, path, 50));
    EXPECT_FALSE(GPXTrack::snap({46.0, 14.0}, {}, 50));
    // A path may hold a line with no points, which gives no result, just like an empty path.
    EXPECT_FALSE(GPXTrack::snap({46.0, 14.0}, {{}}, 50));
    // The point is some 23 metres past the eastern end. The result is the end itself, not a spot
    // on the line's extension.
    const auto end = GPXTrack::snap({46.0, 14.0103}, path, 50);
    ASSERT_TRUE(end);
    EXPECT_NEAR(end->longitude, 14.01, 1e-9);
    // These are the first two points of the stop in TrackBStopsBridgeLongGaps: about 5.6 metres
    // north and 3.9 east make roughly 6.8.
    EXPECT_NEAR(MapMath::metres(GeoPoint{46.3, 14.0}, GeoPoint{46.30005, 14.00005}), 6.8, 0.3);
}

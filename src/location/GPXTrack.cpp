/*
 * Turns GPX files into one list of timed points and answers questions on it: the position at an
 * instant, the lines to draw, and the spot on a drawn line nearest to a position. Data goes from a
 * device through QXmlStreamReader into Reader, which keeps a point only when its coordinates and
 * time are usable; parseTime() turns the time text into UTC milliseconds. read() sorts what it
 * gathered, and location() and segments() rely on that order, while parse() leaves the points as
 * the document has them. snap() takes lines such as segments() returns and searches them on the
 * Mercator plane of MapMath.
 */
#include "location/GPXTrack.h"

#include "platform/FileReader.h"

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>

namespace {

constexpr double earthRadius = 6378137.0;
// Two points this close over at most this long are a stop on one spot.
constexpr double stopMetres = 100.0;
constexpr double stopSeconds = 43200.0;

// Made once and kept for the life of the process. With it strtod_l expects a full stop as the
// decimal sign, whatever locale the user has set.
locale_t cLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// A whole attribute value as strtod reads it in the C locale; blanks
// around it or anything after the number make it unreadable.
std::optional<double> readCoordinate(QStringView text) {
    // strtod skips leading blanks by itself, so they have to be refused here; trailing ones fail
    // the end test below.
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    // toLatin1() cannot represent every character, so anything but ASCII is refused before the
    // conversion.
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    char* end = nullptr;
    const double v = ::strtod_l(ascii.constData(), &end, cLocale());
    // "46.05x" stops at the x and is refused. strtod also reads words such as "nan" as numbers;
    // those pass here and are turned down by GeoPoint::validated().
    if (end != ascii.constData() + ascii.size())
        return std::nullopt;
    return v;
}

// The name without its prefix: the last non-empty piece between colons.
QStringView localName(QStringView name) {
    // "gpx:trkpt" gives "trkpt" and "a:b:" gives "b"; a name made of colons alone comes back
    // whole.
    qsizetype end = name.size();
    while (end > 0 && name[end - 1] == u':')
        --end;
    if (end == 0)
        return name;
    qsizetype start = end;
    while (start > 0 && name[start - 1] != u':')
        --start;
    return name.mid(start, end - start);
}

bool isPointElement(QStringView name) {
    return name == u"trkpt" || name == u"rtept" || name == u"wpt";
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before. The leap
    // day then falls at the end of a year and one formula gives the day for each month.
    y -= m <= 2;
    // Integer division cuts toward zero, so a negative year is shifted first to round down:
    // January of year 0 becomes year -1, which is era -1 with yoe 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // For 2026-06-01, yoe is 26 and doy is 92; doe is then 9588, and with era 5 the result is
    // 730485 + 9588 - 719468 = 20605.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Collects points from the token stream. lat, lon and time belong to the point element being read,
// and the point is added only at its end tag, so a document that breaks off inside a point loses
// that point and keeps the earlier ones. Points already in the vector stay, which lets read()
// gather several files into one.
struct Reader {
    std::vector<GPXTrack::Point>& points;
    std::optional<double> lat, lon;
    std::optional<qint64> time;
    QString text;
    bool inTime = false;
    // Stays set until the next time element starts, so a text with a piece left out is not parsed
    // as if it were complete.
    bool overflow = false;
    static constexpr qsizetype maxTimeText = 4096;

    void run(QXmlStreamReader& xml) {
        // atEnd() also turns true after a parse error, which ends the loop with the points found
        // so far.
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
                case QXmlStreamReader::StartElement: {
                    const QStringView name = localName(xml.qualifiedName());
                    if (isPointElement(name)) {
                        // A point that lacks an attribute must not inherit the value of the point
                        // before it.
                        lat = lon = std::nullopt;
                        for (const QXmlStreamAttribute& a : xml.attributes()) {
                            if (a.qualifiedName() == u"lat")
                                lat = readCoordinate(a.value());
                            else if (a.qualifiedName() == u"lon")
                                lon = readCoordinate(a.value());
                        }
                        // A time read earlier, such as the one in the file's metadata, must not
                        // count as this point's own.
                        time = std::nullopt;
                    } else if (name == u"time") {
                        inTime = true;
                        overflow = false;
                        text.clear();
                    }
                    break;
                }
                case QXmlStreamReader::Characters:
                    // The parser may deliver one text in several pieces, so they are joined until
                    // the end tag.
                    if (inTime && !xml.isCDATA()) {
                        // No time is this long; a flood of text is not kept.
                        if (text.size() + xml.text().size() > maxTimeText)
                            overflow = true;
                        else
                            text += xml.text();
                    }
                    break;
                case QXmlStreamReader::EndElement: {
                    const QStringView name = localName(xml.qualifiedName());
                    if (name == u"time") {
                        inTime = false;
                        // The last time element in a point decides: an unreadable one clears a
                        // good one before it.
                        time = overflow ? std::nullopt : GPXTrack::parseTime(QStringView(text).trimmed());
                    } else if (isPointElement(name)) {
                        // A point without a readable time, or at a position validated() refuses
                        // such as exactly (0, 0), is dropped and reading goes on.
                        if (lat && lon && time)
                            if (auto point = GeoPoint::validated(*lat, *lon))
                                points.push_back({*time, *point});
                        lat = lon = std::nullopt;
                        time = std::nullopt;
                    }
                    break;
                }
                default:
                    break;
            }
        }
    }
};

}  // namespace

// Reads the date and time at fixed places, then walks the rest with i, which must land exactly on
// the end of the text. "2026-06-01T10:00:00.25+01:00" gives day 20605, 250 ms and an offset of
// 3600 s, so 1780304400250.
std::optional<qint64> GPXTrack::parseTime(QStringView s) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)
    const auto digits = [&](qsizetype at, int count) -> std::optional<int> {
        // With the length checked first, callers may ask for places beyond a short text; the field
        // is then simply missing.
        if (at + count > s.size())
            return std::nullopt;
        int v = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = s[at + i];
            if (c < u'0' || c > u'9')
                return std::nullopt;
            v = v * 10 + (c.unicode() - u'0');
        }
        return v;
    };
    const auto at = [&](qsizetype i, char16_t c) { return i < s.size() && s[i] == c; };
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
               minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !at(4, u'-') || !at(7, u'-') ||
        !(at(10, u'T') || at(10, u't')) || !at(13, u':') || !at(16, u':'))
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it is used as an index into monthDays. 2028-02-29 passes and
    // 2026-02-29 does not; a leap second written as 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 ||
        *day > monthDays[*month - 1] + (*month == 2 && isLeap(*year) ? 1 : 0) || *hour > 23 || *minute > 59 ||
        *second > 59)
        return std::nullopt;
    qsizetype i = 19;
    qint64 ms = 0;
    if (at(i, u'.')) {
        ++i;
        int count = 0;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            if (count < 3)
                ms = ms * 10 + (s[i].unicode() - u'0');
            ++count;
            ++i;
        }
        if (count == 0)
            return std::nullopt;
        // Brings short fractions up to milliseconds: ".5" is read as 5 and becomes 500. ".1239"
        // stopped adding digits at 123.
        for (int k = count; k < 3; ++k)
            ms *= 10;
    }
    qint64 offsetSeconds = 0;
    if (at(i, u'Z') || at(i, u'z')) {
        ++i;
    } else if (at(i, u'+') || at(i, u'-')) {
        const int sign = s[i] == u'-' ? -1 : 1;
        const auto oh = digits(i + 1, 2), om = digits(i + 4, 2);
        if (!oh || !om || !at(i + 3, u':') || *oh > 23 || *om > 59)
            return std::nullopt;
        offsetSeconds = sign * (qint64(*oh) * 3600 + qint64(*om) * 60);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    const qint64 days = daysFromCivil(*year, unsigned(*month), unsigned(*day));
    // The offset says how far the local time is ahead of UTC, so it is subtracted: 10:00 at +01:00
    // is 09:00 UTC.
    const qint64 seconds = days * 86400 + qint64(*hour) * 3600 + qint64(*minute) * 60 + *second - offsetSeconds;
    return seconds * 1000 + ms;
}

std::vector<GPXTrack::Point> GPXTrack::parse(QIODevice& device) {
    std::vector<Point> points;
    QXmlStreamReader xml(&device);
    // With namespace processing on, a prefix that is not declared would be an error and end the
    // document. Reader strips prefixes itself through localName().
    xml.setNamespaceProcessing(false);
    Reader{points}.run(xml);
    return points;
}

std::vector<GPXTrack::Point> GPXTrack::parse(const QByteArray& bytes) {
    // QBuffer wants a pointer to an array that is not const. The copy shares its data with the
    // original, so no bytes are duplicated for reading.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return parse(buffer);
}

GPXTrack GPXTrack::read(const QStringList& paths) {
    GPXTrack track;
    for (const QString& path : paths) {
        // Not QFile: its open waits for a writer when the name is a FIFO.
        FileReaderDevice file(path);
        const FileReader& reader = file.reader();
        // An empty success value stands for "not refused"; open() below is tried only then, and
        // its failure is reported as EIO.
        const Result<QByteArray> refused = !reader.isOpen()               ? Error::fromErrno(reader.openError())
                                           : reader.size() > maxFileBytes ? Error::fromErrno(EFBIG)
                                                                          : Result<QByteArray>(QByteArray());
        if (!refused.ok() || !file.open(QIODevice::ReadOnly)) {
            const Error why = refused.ok() ? Error::fromErrno(EIO) : refused.error();
            track.skipped.append({path, readRefusal(why, maxFileBytes)});
            continue;
        }
        // Straight into the track: a copy of a large track's points would
        // double what it takes. Room for as many points as the file can
        // hold (none is written in under 60 bytes) is only address space
        // until used, and spares the copies of a growing vector.
        track.points.reserve(track.points.size() + std::size_t(reader.size() / 60));
        QXmlStreamReader xml(&file);
        xml.setNamespaceProcessing(false);
        Reader{track.points}.run(xml);
    }
    // location() searches by halves and needs this order. Files given latest first, or whose times
    // overlap, break it when they are strung together.
    const auto earlier = [](const Point& a, const Point& b) { return a.timeMs < b.timeMs; };
    // Logged tracks are in time order already; a stable sort would take a
    // buffer as large as the points.
    if (!std::is_sorted(track.points.begin(), track.points.end(), earlier))
        std::stable_sort(track.points.begin(), track.points.end(), earlier);
    return track;
}

QStringList GPXTrack::find(const QString& folder, int maxDepth) {
    namespace fs = std::filesystem;
    QStringList found;
    std::error_code ec;
    const fs::path root(QFile::encodeName(folder).toStdString());
    // A link to a folder is accepted as the root, whereas links found below it are not entered.
    if (!fs::is_directory(root, ec))
        return found;
    // Depth first by hand: the depth rule is per folder and the walk ends at the cap.
    const auto walk = [&](auto&& self, const fs::path& dir, int depth) -> bool {
        std::error_code e;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, e);
        if (e)
            return true;
        for (; it != fs::directory_iterator(); it.increment(e)) {
            if (e)
                break;
            const fs::path& path = it->path();
            const std::string name = path.filename().string();
            if (name.empty() || name[0] == '.')
                continue;
            std::error_code se;
            // Asks about the entry itself and not a link's target: a linked folder is no directory
            // here, so a link back up the tree cannot send the walk round in circles.
            const fs::file_status status = it->symlink_status(se);
            if (!se && fs::is_directory(status)) {
                // The root is depth 0, so with maxDepth 1 its direct sub-folders are searched and
                // theirs are not. A folder named "x.gpx" also ends here and is not listed.
                if (depth + 1 <= maxDepth && !self(self, path, depth + 1))
                    return false;
                continue;
            }
            const QString qpath = QFile::decodeName(QByteArray::fromStdString(path.string()));
            if (qpath.endsWith(QStringLiteral(".gpx"), Qt::CaseInsensitive) &&
                QFile::decodeName(QByteArray::fromStdString(name)).size() > 4) {
                found.append(qpath);
                if (found.size() >= findLimit)
                    return false;
            }
        }
        return true;
    };
    walk(walk, root, 0);
    // Sorted after the cap has cut the walk short, so the result is the first files met, put in
    // order, and not the first 50 of a full listing.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<GeoPoint> GPXTrack::location(qint64 t, double maxGap) const {
    if (points.empty())
        return std::nullopt;
    // Finds the first point that is not earlier than t. That one is `after`, and the one before it
    // is strictly earlier; either is null when t lies beyond that end of the track.
    size_t low = 0, high = points.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (points[mid].timeMs < t)
            low = mid + 1;
        else
            high = mid;
    }
    const Point* after = low < points.size() ? &points[low] : nullptr;
    const Point* before = low >= 1 ? &points[low - 1] : nullptr;
    if (before && after) {
        const double gap = double(after->timeMs - before->timeMs) / 1000.0;
        // With maxGap 600, a gap of 3600 s is still bridged when its ends lie 50 m apart, but not
        // when they lie 200 m apart.
        const bool interpolate =
            gap <= maxGap || (gap <= stopSeconds && MapMath::metres(before->location, after->location) <= stopMetres);
        if (interpolate) {
            if (gap <= 0)
                return before->location;
            // 15 s into a gap of 60 s, f is 0.25 and the result lies a quarter of the way from a
            // to b.
            const double f = double(t - before->timeMs) / 1000.0 / gap;
            const GeoPoint& a = before->location;
            const GeoPoint& b = after->location;
            return GeoPoint{a.latitude + f * (b.latitude - a.latitude), a.longitude + f * (b.longitude - a.longitude)};
        }
    }
    // The list is not empty, so at least one of the two is set. At equal distance the earlier
    // point stays, as the later one must be strictly nearer.
    const Point* best = before ? before : after;
    double bestDistance = std::abs(double(t - best->timeMs)) / 1000.0;
    if (before && after) {
        const double d = std::abs(double(after->timeMs - t)) / 1000.0;
        if (d < bestDistance) {
            best = after;
            bestDistance = d;
        }
    }
    // Limits instants outside the track as well: with maxGap 600, one 700 s after the last point
    // has no location.
    if (bestDistance <= maxGap)
        return best->location;
    return std::nullopt;
}

GPXTrack::Path GPXTrack::segments(double maxGap, int maxPoints) const {
    // Where each line begins and ends first, so that a long line is thinned
    // as it is made: a copy of every point of a large track first would take
    // hundreds of megabytes.
    std::vector<std::pair<size_t, size_t>> bounds;  // [begin, end)
    // A gap of exactly maxGap does not break the line. Ends are filled in afterwards, each from
    // the beginning of the next line.
    for (size_t i = 0; i < points.size(); ++i)
        if (i == 0 || double(points[i].timeMs - points[i - 1].timeMs) / 1000.0 > maxGap)
            bounds.emplace_back(i, i);
    if (!bounds.empty())
        for (size_t k = 0; k < bounds.size(); ++k)
            bounds[k].second = k + 1 < bounds.size() ? bounds[k + 1].first : points.size();
    Path lines;
    lines.reserve(qsizetype(bounds.size()));
    for (const auto& [begin, end] : bounds) {
        const qsizetype n = qsizetype(end - begin);
        QList<GeoPoint> line;
        if (maxPoints >= 2 && n > maxPoints) {
            // Spreads maxPoints indexes evenly from the first point to the last: 10 points thinned
            // to 4 give a step of 3 and the indexes 0, 3, 6 and 9. The min() below keeps rounding
            // from passing the last point. A maxPoints under 2 has no such step, so the line is
            // then kept whole.
            const double step = double(n - 1) / double(maxPoints - 1);
            line.reserve(maxPoints);
            for (int j = 0; j < maxPoints; ++j)
                line.append(
                    points[begin + size_t(std::min<qsizetype>(n - 1, qsizetype(std::round(step * j))))].location);
        } else {
            line.reserve(n);
            for (size_t i = begin; i < end; ++i)
                line.append(points[i].location);
        }
        lines.append(std::move(line));
    }
    return lines;
}

std::optional<GeoPoint> GPXTrack::snap(const GeoPoint& position, const Path& path, double tolerance) {
    const MapMath::MapPoint p = MapMath::project(position);
    std::optional<MapMath::MapPoint> best;
    double bestDistance = 0;
    for (const QList<GeoPoint>& line : path) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            const MapMath::MapPoint a = MapMath::project(line[i]);
            // The last point is paired with itself, so a line of a single point can be snapped to
            // as well.
            const MapMath::MapPoint b = i + 1 < line.size() ? MapMath::project(line[i + 1]) : a;
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double len2 = dx * dx + dy * dy;
            double t = 0;
            // t is how far along the piece the foot of the perpendicular from p lies, held between
            // the two ends. Two equal points have no length to divide by and leave t at 0.
            if (len2 > 0)
                t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
            const MapMath::MapPoint q{a.x + t * dx, a.y + t * dy};
            // Compared in metres on the earth, because a unit of the plane covers less ground the
            // farther it is from the equator.
            const double d = MapMath::metres(q, p);
            // Put as a negation so that a distance that is NaN is skipped too.
            if (!(d <= tolerance))
                continue;
            if (!best || d < bestDistance) {
                best = q;
                bestDistance = d;
            }
        }
    }
    if (!best)
        return std::nullopt;
    return MapMath::unproject(*best);
}

namespace MapMath {

MapPoint project(const GeoPoint& point) {
    // Toward the poles the tangent grows without bound; at this limit the plane is a square.
    // Latitude 0, longitude 0 lands in its middle, at 134217728 both ways, and y grows southward.
    const double lat = std::clamp(point.latitude, -85.05112878, 85.05112878) * std::numbers::pi / 180.0;
    const double x = (point.longitude + 180.0) / 360.0 * worldSize;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * worldSize;
    return {x, y};
}

// The inverse of project(), except that a latitude beyond the limit there comes back as the limit.
GeoPoint unproject(const MapPoint& point) {
    const double lon = point.x / worldSize * 360.0 - 180.0;
    const double n = std::numbers::pi * (1.0 - 2.0 * point.y / worldSize);
    const double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {lat, lon};
}

double metres(const GeoPoint& a, const GeoPoint& b) {
    const double rad = std::numbers::pi / 180.0;
    const double dLat = (b.latitude - a.latitude) * rad;
    const double dLon = (b.longitude - a.longitude) * rad;
    // The haversine form, which stays accurate for points close together.
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.latitude * rad) * std::cos(b.latitude * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for points on opposite sides of the earth, where
    // asin would give NaN. One degree of latitude comes to about 111319 m.
    return 2 * earthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

double metres(const MapPoint& a, const MapPoint& b) {
    return metres(unproject(a), unproject(b));
}

}  // namespace MapMath

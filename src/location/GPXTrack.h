#pragma once
// GPS logs: the time-stamped positions of GPX files as one list in time
// order, where the camera was at a moment, and the lines the map draws.

#include "model/GeoPoint.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

class QIODevice;

struct GPXTrack {
    struct Point {
        qint64 timeMs = 0;  // milliseconds since the epoch, UTC
        GeoPoint location;

        bool operator==(const Point&) const = default;
    };

    // Ascending by time; equal times keep the order they were read in.
    std::vector<Point> points;

    // A file that was not read, and why ("it is not a regular file").
    struct Skipped {
        QString path;
        QString reason;

        bool operator==(const Skipped&) const = default;
    };
    QList<Skipped> skipped;

    // A larger file is not read: its points alone would take more than half
    // a gigabyte (a logger at 20 points a second fills it in twelve days).
    static constexpr qint64 maxFileBytes = qint64(2) << 30;

    using Path = QList<QList<GeoPoint>>;

    // Every usable point of the files, stable-sorted by time, each file read
    // once. A file that cannot be opened, is no regular file (a FIFO, a link
    // to a device) or is larger than maxFileBytes adds nothing and is listed
    // in `skipped`; a damaged one adds the points completed before the
    // damage. Never fails.
    static GPXTrack read(const QStringList& paths);
    // The points of one GPX document, in document order.
    static std::vector<Point> parse(QIODevice& device);
    static std::vector<Point> parse(const QByteArray& bytes);

    // At most 50 files ending in ".gpx" (any case) in the folder and in its
    // sub-folders down to maxDepth levels, hidden ones skipped, by path.
    static constexpr int findLimit = 50;
    static QStringList find(const QString& folder, int maxDepth);

    // The nearest position on the drawn path within the tolerance, measured
    // on the map's plane.
    static std::optional<GeoPoint> snap(const GeoPoint& position, const Path& path, double toleranceMetres);

    // Where the track was at the instant: interpolated between the
    // neighbours when their gap allows it (or they lie within 100 m of each
    // other over at most 12 hours), else the nearest point within maxGap.
    std::optional<GeoPoint> location(qint64 timeMs, double maxGapSeconds) const;

    // The lines of the map: a new one after each gap longer than maxGap,
    // each thinned to maxPoints with its ends kept.
    Path segments(double maxGapSeconds, int maxPoints) const;

    // An RFC 3339 date-time ("2026-06-01T10:00:00Z", "…10:00:00.250+01:00");
    // a zone is required. Fractions beyond milliseconds are dropped.
    static std::optional<qint64> parseTime(QStringView text);
};

// Web Mercator on a plane 2^28 units wide, and distances on the earth.
namespace MapMath {

constexpr double worldSize = 268435456.0;

struct MapPoint {
    double x = 0;
    double y = 0;
};

MapPoint project(const GeoPoint& point);
GeoPoint unproject(const MapPoint& point);
// Great-circle distance in metres.
double metres(const GeoPoint& a, const GeoPoint& b);
double metres(const MapPoint& a, const MapPoint& b);

}  // namespace MapMath

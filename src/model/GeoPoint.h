#pragma once
// A place on the earth in degrees (north and east positive). A missing
// location is an absent optional, never a special value.

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;

    // |lat| <= 90, |lon| <= 180 and not exactly (0, 0); NaN and infinities fail.
    bool isValid() const;
    static std::optional<GeoPoint> validated(double latitude, double longitude);

    bool operator==(const GeoPoint& o) const { return latitude == o.latitude && longitude == o.longitude; }

    // Display text: "46.05108° N, 14.50513° E".
    QString text() const;
    // XMP coordinate text: "46,3.064980N".
    static QString xmpString(double value, const QString& positive, const QString& negative);
    // One coordinate from XMP text; no range check.
    static std::optional<double> parseXMP(const QString& text);

    // The location stored in a photo or clip file; blocking. This and readFiles
    // need the clip reader, so they are built with location/GeoFiles.cpp.
    static std::optional<GeoPoint> fromFile(const QString& path);
    // The location in a file's image properties (their "{GPS}" table).
    static std::optional<GeoPoint> fromProperties(const QVariantMap& properties);

    // Reads (photo key, path) items with fromFile on min(n, 8) workers,
    // reporting batches of up to 10 from the worker threads; a file without
    // a position is reported with no point.
    using ReadItem = std::pair<QString, QString>;
    using ResultBatch = QHash<QString, std::optional<GeoPoint>>;
    static constexpr int readWorkers = 8;
    static constexpr int readBatchSize = 10;
    static void readFiles(const std::vector<ReadItem>& items, const std::function<bool()>& isCancelled,
                          const std::function<void(ResultBatch)>& report);
};

size_t qHash(const GeoPoint& point, size_t seed = 0);

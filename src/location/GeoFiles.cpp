#include "location/GeoFiles.h"

#include "imaging/VideoFile.h"
#include "model/ImageProperties.h"
#include "model/Model.h"

#include <cmath>

namespace {

std::optional<double> numberIn(const QVariantMap& table, const char* key) {
    const QVariant v = table.value(QLatin1String(key));
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

QString referenceIn(const QVariantMap& table, const char* key, const char* fallback) {
    const QVariant v = table.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString().toUpper() : QString::fromLatin1(fallback);
}

}  // namespace

std::optional<GeoPoint> GeoPoint::fromProperties(const QVariantMap& properties) {
    const QVariant gpsValue = properties.value(QLatin1String(ImageProperties::gpsTable));
    if (gpsValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap gps = gpsValue.toMap();
    const auto lat = numberIn(gps, ImageProperties::latitude);
    const auto lon = numberIn(gps, ImageProperties::longitude);
    if (!lat || !lon)
        return std::nullopt;
    double latitude = std::abs(*lat), longitude = std::abs(*lon);
    if (referenceIn(gps, ImageProperties::latitudeRef, "N") == QLatin1String("S"))
        latitude = -latitude;
    if (referenceIn(gps, ImageProperties::longitudeRef, "E") == QLatin1String("W"))
        longitude = -longitude;
    return validated(latitude, longitude);
}

std::optional<GeoPoint> GeoPoint::fromFile(const QString& path) {
    // A clip's position comes from the clip reader's details.
    if (VideoFile::extensions().contains(lowerExtension(path)))
        return std::nullopt;
    const auto properties = ImageProperties::read(path);
    return properties ? fromProperties(*properties) : std::nullopt;
}

void GeoPoint::readFiles(const std::vector<ReadItem>& items, const std::function<bool()>& isCancelled,
                         const std::function<void(ResultBatch)>& report) {
    ParallelRead::strided<std::optional<GeoPoint>>(items, readWorkers, readBatchSize, &GeoPoint::fromFile,
                                                   isCancelled, report);
}

#pragma once
// Camera details of a photo (capture time, body, lens, exposure) and the
// filter over them. Read in the background for every photo of a folder; they
// drive the time sort, the camera filter, bursts and the inspector.

#include "model/GeoPoint.h"
#include "model/ParallelRead.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct PhotoMeta {
    std::optional<QDateTime> captureDate;  // local time of the machine
    std::optional<QString> camera;
    std::optional<QString> serial;
    std::optional<QString> lens;
    std::optional<int> iso;
    std::optional<double> aperture;  // f-number
    std::optional<double> shutter;   // seconds
    std::optional<double> focal;     // millimetres

    bool operator==(const PhotoMeta&) const = default;

    // The camera body: camera text (else "Unknown camera"), then " · #" and
    // the serial when there is one. Keys the camera clock offsets.
    QString body() const;
    static QString focalText(double mm);
    static QString shutterText(double seconds);

    // "yyyy:MM:dd HH:mm:ss" (first 19 characters, trimmed) in the machine's
    // time zone as it was at first use; sub-second digits are added.
    static std::optional<QDateTime> parseDate(const QString& text, const std::optional<QString>& subsec = std::nullopt);

    static PhotoMeta fromProperties(const QVariantMap& properties);

    using WithLocation = std::pair<PhotoMeta, std::optional<GeoPoint>>;
    using Batch = QHash<QString, WithLocation>;  // photo key -> values

    // One file's values and location; an unreadable file gives empty values.
    // This and readFiles read clips too, so they are built with the clip
    // reader (imaging/PhotoMetaFiles.cpp).
    static WithLocation read(const QString& path);

    // Reads (photo key, path) items on min(n, 8) workers, reporting batches
    // of up to 20 from the worker threads.
    static constexpr int workerCount = 8;
    static constexpr int batchSize = 20;
    static void readFiles(const std::vector<ParallelRead::Item>& items, const std::function<bool()>& isCancelled,
                          const std::function<void(Batch)>& report);
};

struct ExifFilter {
    QSet<QString> cameras;  // empty: no criterion
    QSet<QString> lenses;
    std::optional<int> isoMin, isoMax;
    std::optional<double> apertureMin, apertureMax;
    std::optional<double> shutterMin, shutterMax;
    std::optional<double> focalMin, focalMax;

    bool operator==(const ExifFilter&) const = default;

    bool isActive() const;
    // Criteria set, 0 to 6; a range with one or both bounds counts once.
    int activeCount() const;
    // An inactive filter matches everything, an active one never a photo
    // whose values are not read yet.
    bool matches(const std::optional<PhotoMeta>& meta) const;
};

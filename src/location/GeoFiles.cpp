/*
 * Reads positions from files, one at a time or as a batch spread over workers by ParallelRead,
 * which calls fromFile() for the items and hands results to `report`.
 */
#include "location/GeoFiles.h"

#include "imaging/VideoFile.h"
#include "model/ImageProperties.h"
#include "model/Model.h"

std::optional<GeoPoint> GeoPoint::fromFile(const QString& path) {
    // A clip's position comes from the clip reader's details.
    if (VideoFile::extensions().contains(lowerExtension(path)))
        return VideoFile::details(path).location;
    const auto properties = ImageProperties::read(path);
    // A file whose properties cannot be read gives no location, the same answer as a file without
    // one.
    return properties ? fromProperties(*properties) : std::nullopt;
}

void GeoPoint::readFiles(const std::vector<ReadItem>& items, const std::function<bool()>& isCancelled,
                         const std::function<void(ResultBatch)>& report) {
    ParallelRead::strided<std::optional<GeoPoint>>(items, readWorkers, readBatchSize, &GeoPoint::fromFile, isCancelled,
                                                   report, &ImageProperties::beginBatch, &ImageProperties::endBatch);
}

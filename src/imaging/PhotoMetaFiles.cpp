// Reading camera metadata from files: photos through their image properties,
// clips through the clip reader, which is why this lives beside it.

#include "imaging/VideoFile.h"
#include "model/ImageProperties.h"
#include "model/Meta.h"
#include "model/Model.h"

PhotoMeta::WithLocation PhotoMeta::read(const QString& path) {
    // A clip's recording time and camera come from its container.
    if (VideoFile::extensions().contains(lowerExtension(path)))
        return VideoFile::meta(path);
    const auto properties = ImageProperties::read(path);
    if (!properties)
        return {};
    return {fromProperties(*properties), GeoPoint::fromProperties(*properties)};
}

void PhotoMeta::readFiles(const std::vector<ParallelRead::Item>& items, const std::function<bool()>& isCancelled,
                          const std::function<void(Batch)>& report) {
    ParallelRead::strided<WithLocation>(items, workerCount, batchSize, &PhotoMeta::read, isCancelled, report,
                                        &ImageProperties::beginBatch, &ImageProperties::endBatch);
}

// Location state of the open folder: resetting it, and reading the positions
// stored in photo files when the map needs them. GPX tracks and placing build
// on this.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/ViewState.h"

#include "location/GeoFiles.h"

#include <QTimer>

#include <thread>

namespace {
constexpr int locateMergeMs = 400;
}  // namespace

void Library::resetLocations() {
    if (locations_->cancelLocate())
        locationNotice_.add(LocationChange::locating);
    locations_->setSidecarLocations({});
    locationNotice_.add(LocationChange::sidecarLocations);
    locations_->setFileLocations({});
    locationNotice_.add(LocationChange::fileLocations);
    setSelectedKeys({});
}

void Library::findFolderGPX(const QString& folder) {
    locations_->clearGPX(true);
    locationNotice_.add(LocationChange::gpxPath);
    // gpx: the folder's track files are looked for here.
    (void)folder;
}

void Library::matchFolderGPX() {
    // gpx: photos without a location are placed on the folder's tracks here,
    // once per folder, when autoMatchGPX is on.
}

void Library::locateAll() {
    if (locations_->locating())
        return;
    const QSet<qint64> shown(browse_->visible().cbegin(), browse_->visible().cend());
    std::vector<GeoPoint::ReadItem> items, rest;
    for (qsizetype id = 0; id < folder_->photos().size(); ++id) {
        const QString& key = folder_->photoKeys()[id];
        if (locations_->isKnown(key))
            continue;
        (shown.contains(id) ? items : rest).emplace_back(key, folder_->photos()[id].displayURL);
    }
    items.insert(items.end(), rest.begin(), rest.end());
    if (items.empty())
        return;

    auto token = std::make_shared<ScanProgress>();
    auto buffer = std::make_shared<GeoBuffer>();
    locations_->beginLocate(token, int(items.size()));
    locationNotice_.add(LocationChange::locating);
    Background::start([items = std::move(items), token, buffer] {
        GeoPoint::readFiles(
            items, [&] { return token->cancelled(); }, [&](GeoPoint::ResultBatch batch) { buffer->add(batch); });
        buffer->setFinished();
    });

    QTimer::singleShot(locateMergeMs, this, [this, token, buffer] { mergeLocations(token, buffer); });
}

void Library::mergeLocations(const std::shared_ptr<ScanProgress>& token,
                             const std::shared_ptr<ResultBuffer<std::optional<GeoPoint>>>& buffer) {
    if (locations_->locateToken() != token)
        return;
    const bool finished = buffer->isFinished();
    const auto batch = buffer->take();
    if (!batch.isEmpty()) {
        locations_->setFileLocations(locations_->withFileLocations(batch, false));
        locations_->addLocated(int(batch.size()));
        locationNotice_.add(LocationChange::fileLocations);
        if (locations_->placing())
            filterChanged();
    }
    if (!finished) {
        QTimer::singleShot(locateMergeMs, this, [this, token, buffer] { mergeLocations(token, buffer); });
        return;
    }
    locations_->endLocate();
    locationNotice_.add(LocationChange::locating);
    if (view_->mode() == ViewMode::map)
        locateAll();
}

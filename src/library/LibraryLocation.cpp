// Location state of the open folder: resetting it, and reading the positions
// stored in photo files when the map needs them. GPX tracks and placing build
// on this.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"

#include "location/GeoFiles.h"

#include <QTimer>

#include <thread>

namespace {
constexpr int locateMergeMs = 400;
}  // namespace

void Library::resetLocations() {
    if (locateToken_)
        locateToken_->setCancelled(true);
    locateToken_.reset();
    if (locating_) {
        locating_ = false;
        locationNotice_.add(LocationChange::locating);
    }
    setSidecarLocations({});
    setFileLocations({});
    setSelectedKeys({});
}

void Library::findFolderGPX(const QString& folder) {
    folderGPX_.clear();
    gpxPath_.clear();
    gpxAutoDone_ = false;
    gpxNote_.reset();
    locationNotice_.add(LocationChange::gpxPath);
    // gpx: the folder's track files are looked for here.
    (void)folder;
}

void Library::matchFolderGPX() {
    // gpx: photos without a location are placed on the folder's tracks here,
    // once per folder, when autoMatchGPX is on.
}

void Library::locateAll() {
    if (locating_)
        return;
    const QSet<qint64> shown(browse_->visible().cbegin(), browse_->visible().cend());
    std::vector<GeoPoint::ReadItem> items, rest;
    for (qsizetype id = 0; id < folder_->photos().size(); ++id) {
        const QString& key = folder_->photoKeys()[id];
        if (sidecarLocations_.contains(key) || fileLocations_.contains(key))
            continue;
        (shown.contains(id) ? items : rest).emplace_back(key, folder_->photos()[id].displayURL);
    }
    items.insert(items.end(), rest.begin(), rest.end());
    if (items.empty())
        return;

    auto token = std::make_shared<ScanProgress>();
    auto buffer = std::make_shared<GeoBuffer>();
    locateToken_ = token;
    locating_ = true;
    locateDone_ = 0;
    locateTotal_ = int(items.size());
    locationNotice_.add(LocationChange::locating);
    Background::start([items = std::move(items), token, buffer] {
        GeoPoint::readFiles(
            items, [&] { return token->cancelled(); },
            [&](GeoPoint::ResultBatch batch) { buffer->add(batch); });
        buffer->setFinished();
    });

    QTimer::singleShot(locateMergeMs, this, [this, token, buffer] { mergeLocations(token, buffer); });
}

void Library::mergeLocations(const std::shared_ptr<ScanProgress>& token,
                             const std::shared_ptr<ResultBuffer<std::optional<GeoPoint>>>& buffer) {
    if (locateToken_ != token)
        return;
    const bool finished = buffer->isFinished();
    const auto batch = buffer->take();
    if (!batch.isEmpty()) {
        QHash<QString, std::optional<GeoPoint>> locations = fileLocations_;
        for (auto it = batch.cbegin(); it != batch.cend(); ++it)
            locations.insert(it.key(), it.value());
        locateDone_ += int(batch.size());
        setFileLocations(std::move(locations));
        if (placing_)
            filterChanged();
    }
    if (!finished) {
        QTimer::singleShot(locateMergeMs, this, [this, token, buffer] { mergeLocations(token, buffer); });
        return;
    }
    locateToken_.reset();
    locating_ = false;
    locationNotice_.add(LocationChange::locating);
    if (mode_ == ViewMode::map)
        locateAll();
}

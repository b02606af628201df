/*
 * Answers where a photo lies from two maps by photo key, the sidecar's place before the file's
 * own, and tracks one locating run and the folder's GPX data. A run starts with beginLocate and
 * finishes through endLocate or cancelLocate; only the latter flags the shared token as cancelled.
 */
#include "library/LocationState.h"

#include "model/PhotoScanner.h"

LocationState::LocationState() = default;

LocationState::~LocationState() {
    if (locateToken_)
        locateToken_->setCancelled(true);
}

std::optional<GeoPoint> LocationState::location(const QString& key) const {
    if (const auto it = sidecarLocations_.constFind(key); it != sidecarLocations_.constEnd())
        return *it;
    if (const auto it = fileLocations_.constFind(key); it != fileLocations_.constEnd())
        return *it;
    return std::nullopt;
}

// True also for a file entry without a place, where location() returns nullopt just as for an
// unknown key.
bool LocationState::isKnown(const QString& key) const {
    return sidecarLocations_.contains(key) || fileLocations_.contains(key);
}

QHash<QString, std::optional<GeoPoint>> LocationState::withFileLocations(
    const QHash<QString, std::optional<GeoPoint>>& read, bool fillOnly) const {
    QHash<QString, std::optional<GeoPoint>> locations = fileLocations_;
    // With fillOnly, an existing entry stays even if it holds no place; otherwise the new reading
    // replaces it.
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        if (!fillOnly || !locations.contains(it.key()))
            locations.insert(it.key(), it.value());
    return locations;
}

void LocationState::beginLocate(std::shared_ptr<ScanProgress> token, int total) {
    locateToken_ = std::move(token);
    locating_ = true;
    locateDone_ = 0;
    locateTotal_ = total;
}

void LocationState::endLocate() {
    locateToken_.reset();
    locating_ = false;
}

bool LocationState::cancelLocate() {
    if (locateToken_)
        locateToken_->setCancelled(true);
    locateToken_.reset();
    // Tells whether a run was on; a second call returns false.
    return std::exchange(locating_, false);
}

void LocationState::clearGPX(bool again) {
    ++gpxGeneration_;
    folderGPX_.clear();
    folderTrack_.reset();
    gpxPath_.clear();
    if (again)
        gpxAutoDone_ = false;
    gpxNote_.reset();
}

void LocationState::setSidecarLocation(const QString& key, const std::optional<GeoPoint>& point) {
    if (point)
        sidecarLocations_.insert(key, *point);
    else
        sidecarLocations_.remove(key);
}

// An empty outer optional forgets the key; an empty inner one records that the file has no place.
void LocationState::setFileLocation(const QString& key, const std::optional<std::optional<GeoPoint>>& entry) {
    if (entry)
        fileLocations_.insert(key, *entry);
    else
        fileLocations_.remove(key);
}

#pragma once
// Where the photos were taken: locations from sidecars and files, GPX tracks, placing on the map.

#include "library/LibraryTypes.h"
#include "model/GeoPoint.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct GPXTrack;

class ScanProgress;

class LocationState {
public:
    LocationState();
    // A read still running is cancelled: it stops at its next look.
    ~LocationState();

    const QHash<QString, GeoPoint>& sidecarLocations() const { return sidecarLocations_; }
    // Locations read from the photo files; a key whose file holds none maps to nothing.
    const QHash<QString, std::optional<GeoPoint>>& fileLocations() const { return fileLocations_; }
    bool locating() const { return locating_; }
    int locateDone() const { return locateDone_; }
    int locateTotal() const { return locateTotal_; }
    int pendingFileWrites() const { return pendingFileWrites_; }
    bool embedLocation() const { return embedLocation_; }
    bool placing() const { return placing_; }
    const std::optional<PlacedNote>& placedNote() const { return placedNote_; }
    const QStringList& folderGPX() const { return folderGPX_; }
    // The folder's tracks as the search read them, kept for the automatic
    // placing so that a large track is read once; gone once placing took it.
    const std::shared_ptr<const GPXTrack>& folderTrack() const { return folderTrack_; }
    bool gpxAutoDone() const { return gpxAutoDone_; }
    int gpxUndoDepth() const { return gpxUndoDepth_; }
    const std::optional<GPXNote>& gpxNote() const { return gpxNote_; }
    const QList<QList<GeoPoint>>& gpxPath() const { return gpxPath_; }
    bool autoMatchGPX() const { return autoMatchGPX_; }
    const std::shared_ptr<ScanProgress>& locateToken() const { return locateToken_; }

    // The photo's location as known: its sidecar or the store first, then its files.
    std::optional<GeoPoint> location(const QString& key) const;
    // Whether anything about the photo's location is known, even that it has none.
    bool isKnown(const QString& key) const;

    // File locations with a read's results added: a result replaces what was
    // known, unless `fillOnly`, where only keys not read before are added.
    QHash<QString, std::optional<GeoPoint>> withFileLocations(const QHash<QString, std::optional<GeoPoint>>& read,
                                                              bool fillOnly) const;

    // A read of the files' locations starts with its token and the number of photos it reads.
    void beginLocate(std::shared_ptr<ScanProgress> token, int total);
    void addLocated(int count) { locateDone_ += count; }
    // The read ended; its token goes.
    void endLocate();
    // Cancels a running read; returns whether one was running.
    bool cancelLocate();
    // Forgets the folder's tracks, their path and note; `again` also lets
    // the tracks place photos once more.
    void clearGPX(bool again);

    void setSidecarLocations(QHash<QString, GeoPoint> locations) { sidecarLocations_ = std::move(locations); }
    void setFileLocations(QHash<QString, std::optional<GeoPoint>> locations) { fileLocations_ = std::move(locations); }
    // One photo's entries; no point removes the sidecar entry, and no
    // outer value the file entry (the file not read).
    void setSidecarLocation(const QString& key, const std::optional<GeoPoint>& point);
    void setFileLocation(const QString& key, const std::optional<std::optional<GeoPoint>>& entry);
    void setEmbedLocation(bool on) { embedLocation_ = on; }
    void setPlacing(bool on) { placing_ = on; }
    void setAutoMatchGPX(bool on) { autoMatchGPX_ = on; }
    void setPlacedNote(std::optional<PlacedNote> note) { placedNote_ = std::move(note); }
    void setGPXNote(std::optional<GPXNote> note) { gpxNote_ = std::move(note); }
    void setFolderGPX(QStringList files) { folderGPX_ = std::move(files); }
    void setFolderTrack(std::shared_ptr<const GPXTrack> track) { folderTrack_ = std::move(track); }
    std::shared_ptr<const GPXTrack> takeFolderTrack() { return std::exchange(folderTrack_, nullptr); }
    void setGPXPath(QList<QList<GeoPoint>> path) { gpxPath_ = std::move(path); }
    void setGPXAutoDone(bool done) { gpxAutoDone_ = done; }
    void setGPXUndoDepth(int depth) { gpxUndoDepth_ = depth; }
    void addPendingFileWrites(int delta) { pendingFileWrites_ += delta; }
    // Which open of a folder a GPX search belongs to: a result of an earlier
    // one is never applied.
    // clearGPX starts a new one.
    quint64 gpxGeneration() const { return gpxGeneration_; }

private:
    QHash<QString, GeoPoint> sidecarLocations_;
    QHash<QString, std::optional<GeoPoint>> fileLocations_;
    bool locating_ = false;
    int locateDone_ = 0;
    int pendingFileWrites_ = 0;
    bool embedLocation_ = false;
    int locateTotal_ = 0;
    bool placing_ = false;
    std::optional<PlacedNote> placedNote_;
    std::shared_ptr<ScanProgress> locateToken_;
    QStringList folderGPX_;
    std::shared_ptr<const GPXTrack> folderTrack_;
    bool gpxAutoDone_ = false;
    int gpxUndoDepth_ = -1;
    std::optional<GPXNote> gpxNote_;
    QList<QList<GeoPoint>> gpxPath_;
    bool autoMatchGPX_ = true;
    quint64 gpxGeneration_ = 0;
};

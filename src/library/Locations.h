#pragma once
// Where the photos were taken, as the open folder changes it: locations read
// from the photo files when the map needs them, the folder's GPX tracks and
// the photos they place, placing on the map with its undo step and notes,
// and every change of one photo's location through storeLocation.

#include "library/Changes.h"
#include "library/LibraryTypes.h"
#include "model/GeoPoint.h"
#include "model/Model.h"
#include "platform/CoalescedNotice.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class BrowseState;
class DetailsState;
class FolderState;
class LocationState;
class MarkBook;
class ScanProgress;
class Settings;
class StorageState;
class ViewState;
struct GPXTrack;
struct LibraryCalls;
template <typename T>
class ResultBuffer;

class Locations : public QObject {
    Q_OBJECT
public:
    struct Parts {
        LocationState& state;
        const FolderState& folder;
        const BrowseState& browse;
        const ViewState& view;
        const DetailsState& details;
        StorageState& storage;
        const MarkBook& marks;
        Settings& settings;
        CoalescedNotice<LocationChanges>& notice;
        CoalescedNotice<ViewChanges>& viewNotice;
        CoalescedNotice<SettingChanges>& settingNotice;
        const LibraryCalls& calls;
    };
    explicit Locations(Parts parts);
    ~Locations() override;

    const LocationState& state() const { return state_; }

    void setEmbedLocation(bool on);
    void setPlacing(bool on);
    void setAutoMatchGPX(bool on);

    // Whether anything about the photo's location is known, even that it has none.
    bool locationKnown(const Photo& photo) const;
    // The photos a placing click acts on: the map's selection, else (when
    // not placing) the current photo.
    QList<Photo> targetPhotos() const;
    // Sets (or removes, for none) the location of the photos as one undo step.
    void setLocation(const std::optional<GeoPoint>& point, const QList<Photo>& photos, bool onlyMissing);
    // Photos dropped on the map: those of the open folder with these keys.
    void place(const QStringList& keys, const GeoPoint& point);
    // Each photo at its own point, as one undo step; how many changed.
    int setLocations(const QHash<QString, GeoPoint>& points);
    // What a drag from the photo carries: the selection when it is in it.
    QStringList dragKeys(qint64 id) const;
    // The track the map draws, as the Match GPX sheet chose it.
    void setGPXPath(QList<QList<GeoPoint>> path);
    // The notes' Undo: takes back their own step only, never a newer one.
    void undoPlacedNote();
    void undoGPXNote();
    void dismissGPXNote();
    static constexpr int placedNoteMs = 6000;
    static constexpr int gpxNoteMs = 12000;

    // Every change of one photo's location: into its image files (sidecar
    // folders with embedLocation on, files that take it), else its sidecar
    // or the store. None when nothing changed, else the earlier location.
    std::optional<std::optional<GeoPoint>> storeLocation(const Photo& photo, const std::optional<GeoPoint>& point);

    // What opening and showing a folder sets off.
    void resetLocations();
    void findFolderGPX(const QString& folder);
    void matchFolderGPX();
    void locateAll();

private:
    void saveLocation(const Photo& photo, const std::optional<GeoPoint>& point);
    void writeIntoFiles(const Photo& photo, const QStringList& files, const std::optional<GeoPoint>& point,
                        bool clearSidecar, const std::optional<std::optional<GeoPoint>>& fileBefore,
                        const std::optional<GeoPoint>& sidecarBefore);
    bool placesIntoFiles(const Photo& photo) const;
    void showPlacedNote(int count, int inFiles);
    // Shows the GPX note and takes it down after gpxNoteMs, unless another replaced it.
    void showGPXNote(const GPXNote& note);
    void applyFolderGPX(quint64 generation, QStringList files, std::shared_ptr<const GPXTrack> track,
                        QList<QList<GeoPoint>> path);
    // `files`: the tracks read; `skipped`: those that could not be, for the note.
    void placeFromGPX(QHash<QString, GeoPoint> matches, const QStringList& files, const QString& skipped);
    void mergeLocations(const std::shared_ptr<ScanProgress>& token,
                        const std::shared_ptr<ResultBuffer<std::optional<GeoPoint>>>& buffer);

    LocationState& state_;
    const FolderState& folder_;
    const BrowseState& browse_;
    const ViewState& view_;
    const DetailsState& details_;
    StorageState& storage_;
    const MarkBook& marks_;
    Settings& settings_;
    CoalescedNotice<LocationChanges>& notice_;
    CoalescedNotice<ViewChanges>& viewNotice_;
    CoalescedNotice<SettingChanges>& settingNotice_;
    const LibraryCalls& calls_;
};

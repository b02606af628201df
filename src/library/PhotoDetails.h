#pragma once
// What is known about each photo of the open folder besides its marks and
// location: the camera metadata read in the background once photos are shown,
// capture times moved by the cameras' clock offsets, the IPTC fields written
// to many photos at once, the delivery target, and the reset that drops all
// of it when another folder opens.

#include "library/Changes.h"
#include "model/Meta.h"
#include "model/Metadata.h"
#include "model/Model.h"
#include "platform/CoalescedNotice.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

class Assistant;
class BrowseState;
class DetailsState;
class FolderState;
class LocationState;
class Locations;
class Settings;
class StorageState;
struct CameraBody;
struct LibraryCalls;

class PhotoDetails : public QObject {
    Q_OBJECT
public:
    struct Parts {
        DetailsState& details;
        const FolderState& folder;
        BrowseState& browse;
        LocationState& locations;
        const StorageState& storage;
        Settings& settings;
        CoalescedNotice<DetailChanges>& notice;
        CoalescedNotice<LocationChanges>& locationNotice;
        Locations& places;
        Assistant& assistant;
        const LibraryCalls& calls;
    };
    explicit PhotoDetails(Parts parts);
    ~PhotoDetails() override;

    const DetailsState& state() const { return details_; }

    // ------------------------------------------------------------ camera metadata
    // Reads the metadata of the photos without any, the visible ones first.
    void readMeta();
    void setCameraOffset(double seconds, const QString& body);
    // A photo's capture time moved by its camera's clock offset, else its
    // file date.
    QDateTime captureDate(const Photo& photo) const;
    QList<CameraBody> cameraBodies() const;
    // Drops what was learnt about the folder's photos and stops those reads.
    void resetDetails(bool keepAnalysis);

    // ------------------------------------------------------------ IPTC and target
    IPTCMeta iptcMeta(const Photo& photo) const;
    // The "{name}" variables of a photo written as the seq-th of a list.
    QHash<QString, QString> variables(const Photo& photo, int seq) const;
    // Expands the text codes, substitutes each photo's variables, merges the
    // chosen fields into the photos' values and stores them where the folder
    // keeps its marks. Records no undo step. Refused, with the reason, while
    // a folder is loading: the photos on screen may be the previous folder's.
    Result<void> applyIPTC(const IPTCMeta& values, const QSet<IPTCField>& fields, bool addKeywords,
                           const QList<Photo>& photos);
    void setTarget(std::optional<int> target);

    // The tables, published; search documents that hold them go stale.
    void setMeta(QHash<QString, PhotoMeta> meta);
    void setIPTC(QHash<QString, IPTCMeta> iptc);

private:
    struct MetaPass;
    void mergeMeta(const std::shared_ptr<MetaPass>& pass);

    DetailsState& details_;
    const FolderState& folder_;
    BrowseState& browse_;
    LocationState& locations_;
    const StorageState& storage_;
    Settings& settings_;
    CoalescedNotice<DetailChanges>& notice_;
    CoalescedNotice<LocationChanges>& locationNotice_;
    Locations& places_;
    Assistant& assistant_;
    const LibraryCalls& calls_;
};

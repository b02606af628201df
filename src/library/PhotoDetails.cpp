// Camera metadata of the open folder, read in the background once photos are
// shown (the visible ones first) and merged a few times a second; capture
// times moved by the cameras' clock offsets; the reset that drops every
// detail of a folder when another one opens. And writing IPTC fields to many
// photos at once: text codes expanded once, each photo's "{name}" variables
// filled in, the chosen fields merged into what the photo has, and the result
// stored where the folder keeps its marks: the store file, or the photo's
// sidecar written on io. Writing IPTC has no undo; marks and the undo history
// are left alone.

#include "library/PhotoDetails.h"

#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/LibraryCalls.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/StorageState.h"

#include "model/MarkStore.h"
#include "model/ParallelRead.h"
#include "model/PhotoScanner.h"
#include "model/XMP.h"
#include "platform/FileNames.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

#include <QJsonObject>
#include <QLocale>
#include <QTimer>

PhotoDetails::PhotoDetails(Parts parts)
    : details_(parts.details),
      folder_(parts.folder),
      browse_(parts.browse),
      locations_(parts.locations),
      storage_(parts.storage),
      settings_(parts.settings),
      notice_(parts.notice),
      locationNotice_(parts.locationNotice),
      places_(parts.places),
      assistant_(parts.assistant),
      calls_(parts.calls) {}

PhotoDetails::~PhotoDetails() = default;

// Search documents carry camera names and IPTC words; a new table of either
// makes them stale.
void PhotoDetails::setMeta(QHash<QString, PhotoMeta> meta) {
    details_.setMeta(std::move(meta));
    browse_.clearSearchDocs();
    notice_.add(DetailChange::meta);
}

void PhotoDetails::setIPTC(QHash<QString, IPTCMeta> iptc) {
    details_.setIPTC(std::move(iptc));
    browse_.clearSearchDocs();
    notice_.add(DetailChange::iptc);
}

void PhotoDetails::setTarget(std::optional<int> target) {
    details_.setTarget(target);
    notice_.add(DetailChange::target);
    if (!folder_.folderURL())
        return;
    const QString key = QStringLiteral("target:") + *folder_.folderURL();
    if (target)
        settings_.set(key, *target);
    else
        settings_.remove(key);
}

namespace {
constexpr int metaMergeMs = 300;
}  // namespace

struct PhotoDetails::MetaPass {
    std::shared_ptr<ScanProgress> token;
    std::shared_ptr<ResultBuffer<PhotoMeta::WithLocation>> buffer;
};

void PhotoDetails::readMeta() {
    if (details_.metaToken() || folder_.photos().isEmpty())
        return;
    std::vector<ParallelRead::Item> items =
        details_.unreadMeta(folder_.photos(), folder_.photoKeys(), browse_.visible());
    if (items.empty())
        return;

    auto pass = std::make_shared<MetaPass>(
        MetaPass{std::make_shared<ScanProgress>(), std::make_shared<ResultBuffer<PhotoMeta::WithLocation>>()});
    details_.beginMetaRead(pass->token);
    details_.setReadingMeta(true);
    notice_.add(DetailChange::readingMeta);
    // The reading holds only its token and buffer, never this part: a
    // cancelled pass stops at its next look at the token and still finishes.
    Background::run(WorkQueue::reading, [items = std::move(items), token = pass->token, buffer = pass->buffer] {
        PhotoMeta::readFiles(
            items, [&] { return token->cancelled(); }, [&](PhotoMeta::Batch batch) { buffer->add(batch); });
        buffer->setFinished();
    });
    QTimer::singleShot(metaMergeMs, this, [this, pass] { mergeMeta(pass); });
}

void PhotoDetails::mergeMeta(const std::shared_ptr<MetaPass>& pass) {
    if (details_.metaToken() != pass->token)
        return;  // the folder changed: what the buffer holds is dropped
    const bool finished = pass->buffer->isFinished();
    const auto batch = pass->buffer->take();
    if (!batch.isEmpty()) {
        QHash<QString, PhotoMeta> meta = details_.meta();
        QHash<QString, std::optional<GeoPoint>> read;
        for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
            meta.insert(it.key(), it.value().first);
            read.insert(it.key(), it.value().second);
        }
        setMeta(std::move(meta));
        locations_.setFileLocations(locations_.withFileLocations(read, true));
        locationNotice_.add(LocationChange::fileLocations);
        if (browse_.exifFilter().isActive())
            calls_.filterChanged();
    }
    if (!finished) {
        QTimer::singleShot(metaMergeMs, this, [this, pass] { mergeMeta(pass); });
        return;
    }
    details_.endMetaRead();
    details_.setReadingMeta(false);
    notice_.add(DetailChange::readingMeta);
    if (folder_.sortOrder() == SortOrder::time)
        calls_.resort();
    assistant_.regroup();
    readMeta();  // photos that arrived meanwhile
    if (!details_.metaToken())
        places_.matchFolderGPX();
}

void PhotoDetails::setCameraOffset(double seconds, const QString& body) {
    if (!DetailsState::usableCameraOffset(seconds))
        return;
    details_.setCameraOffsets(details_.withCameraOffset(seconds, body));
    notice_.add(DetailChange::cameraOffsets);
    if (folder_.folderURL())
        settings_.set(QStringLiteral("cameraOffsets:") + *folder_.folderURL(), details_.cameraOffsetsJson());
    if (folder_.sortOrder() == SortOrder::time)
        calls_.resort();
    assistant_.regroup();
}

QDateTime PhotoDetails::captureDate(const Photo& photo) const {
    return details_.captureDate(photo);
}

QList<CameraBody> PhotoDetails::cameraBodies() const {
    return details_.cameraBodies(folder_.photos());
}

void PhotoDetails::resetDetails(bool keepAnalysis) {
    details_.cancelMetaRead();
    details_.setReadingMeta(false);
    notice_.add(DetailChange::readingMeta);
    setMeta({});
    details_.cancelAnalysis();
    details_.currentAnalysisWork().cancel();
    // A photo that failed is tried again once its folder is opened anew.
    details_.clearFailedAnalysis();
    notice_.add(DetailChange::analyzing);
    if (!keepAnalysis)
        assistant_.setAnalysis({});
    // A grouping of the old folder that is still running must not land on the new one.
    details_.regroupWork().cancel();
    details_.beginRegroup();
    assistant_.setBursts({});
    assistant_.setAssistNotes({});
    setIPTC({});
    details_.clearSidecarIPTC();
    browse_.clearSearchDocs();
    calls_.setOverlayImage({});
}

IPTCMeta PhotoDetails::iptcMeta(const Photo& photo) const {
    return details_.iptcMeta(photo.key());
}

QHash<QString, QString> PhotoDetails::variables(const Photo& photo, int seq) const {
    // Dates in one fixed form whatever the user's language, in the
    // machine's time zone.
    const QDateTime date = captureDate(photo).toLocalTime();
    const QLocale posix = QLocale::c();
    const PhotoMeta meta = details_.meta().value(photo.key());
    return {
        {QStringLiteral("filename"), photo.name},
        {QStringLiteral("name"), removingExtension(photo.name)},
        {QStringLiteral("folder"), calls_.folderLabel(photo)},
        {QStringLiteral("date"), posix.toString(date, QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("time"), posix.toString(date, QStringLiteral("HH:mm:ss"))},
        {QStringLiteral("year"), posix.toString(date, QStringLiteral("yyyy"))},
        {QStringLiteral("camera"), meta.camera.value_or(QString())},
        {QStringLiteral("lens"), meta.lens.value_or(QString())},
        {QStringLiteral("iso"), meta.iso ? QString::number(*meta.iso) : QString()},
        {QStringLiteral("seq"), QString::number(seq)},
    };
}

Result<void> PhotoDetails::applyIPTC(const IPTCMeta& values, const QSet<IPTCField>& fields, bool addKeywords,
                                     const QList<Photo>& photos) {
    // The photos on screen may still be the previous folder's while the
    // storage already is the next one's.
    if (calls_.editsBlocked())
        return Error{
            QStringLiteral("The folder is still loading: nothing was written. Write again once it has loaded.")};
    const IPTCMeta expanded = values.expanded(CodeReplacements::load(settings_));
    // Remembered before the variables are filled in, so that a keyword with
    // a placeholder comes back as the placeholder.
    if (fields.contains(IPTCField::keywords))
        RecentKeywords::add(expanded.keywords, settings_);

    const bool inStore = storage_.storage() != MarkStorage::sidecars;
    const std::shared_ptr<MarkStore>& store = storage_.store();
    if (inStore && !store && !photos.isEmpty()) {
        // A card or the library file that is not available: the values live
        // in memory only, and the user is told, as for marks.
        calls_.noteSaveResult(
            QStringLiteral("store:") + storage_.storageFolder().value_or(QString()),
            QStringLiteral("Metadata cannot be saved: the %1 is not available")
                .arg(storage_.storage() == MarkStorage::library ? QStringLiteral("library file")
                                                                : QString::fromLatin1(MarkStore::folderFileName)),
            true);
    }

    QHash<QString, IPTCMeta> table = details_.iptc();
    const std::shared_ptr<SaveBatch> batch = calls_.beginSaveBatch();
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const Photo& photo = photos[i];
        const QString key = photo.key();
        IPTCMeta merged = table.value(key);
        merged.merge(expanded.substituting(variables(photo, int(i) + 1)), fields, addKeywords);
        table.insert(key, merged);
        if (inStore) {
            if (!store)
                continue;
            // Kept even when it has become empty: the entry is what tells a
            // later sidecar writing to clear the fields there too.
            StoredPhoto entry = store->entry(key).value_or(StoredPhoto());
            entry.iptc = merged;
            entry.unwritten = true;
            store->setEntry(key, entry);
        } else {
            const QString sidecar = photo.sidecarURL();
            calls_.queueSidecarWrite(sidecar, [merged, sidecar] { return XMP::writeIPTC(merged, sidecar); });
        }
    }
    calls_.endSaveBatch(batch);
    if (!photos.isEmpty()) {
        setIPTC(std::move(table));  // also drops the search documents
        if (inStore && store)
            calls_.storeChanged();
    }
    if (!browse_.searchText().isEmpty())
        calls_.filterChanged();
    return {};
}

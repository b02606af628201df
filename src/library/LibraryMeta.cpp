// Camera metadata of the open folder, read in the background once photos are
// shown (the visible ones first) and merged a few times a second; capture
// times moved by the cameras' clock offsets; and the reset that drops every
// detail of a folder when another one opens.

#include "library/Library.h"
#include "library/Screen.h"

#include <QImage>
#include <QJsonObject>
#include <QTimer>
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "platform/Settings.h"

namespace {
constexpr int metaMergeMs = 300;
}  // namespace

struct Library::MetaPass {
    std::shared_ptr<ScanProgress> token;
    std::shared_ptr<ResultBuffer<PhotoMeta::WithLocation>> buffer;
};

void Library::readMeta() {
    if (details_->metaToken() || folder_->photos().isEmpty())
        return;
    std::vector<ParallelRead::Item> items =
        details_->unreadMeta(folder_->photos(), folder_->photoKeys(), browse_->visible());
    if (items.empty())
        return;

    auto pass = std::make_shared<MetaPass>(
        MetaPass{std::make_shared<ScanProgress>(), std::make_shared<ResultBuffer<PhotoMeta::WithLocation>>()});
    details_->beginMetaRead(pass->token);
    details_->setReadingMeta(true);
    detailNotice_.add(DetailChange::readingMeta);
    // The reading holds only its token and buffer, never the Library: a
    // cancelled pass stops at its next look at the token and still finishes.
    Background::startAtUtilityPriority([items = std::move(items), token = pass->token, buffer = pass->buffer] {
        PhotoMeta::readFiles(
            items, [&] { return token->cancelled(); }, [&](PhotoMeta::Batch batch) { buffer->add(batch); });
        buffer->setFinished();
    });
    QTimer::singleShot(metaMergeMs, this, [this, pass] { mergeMeta(pass); });
}

void Library::mergeMeta(const std::shared_ptr<MetaPass>& pass) {
    if (details_->metaToken() != pass->token)
        return;  // the folder changed: what the buffer holds is dropped
    const bool finished = pass->buffer->isFinished();
    const auto batch = pass->buffer->take();
    if (!batch.isEmpty()) {
        QHash<QString, PhotoMeta> meta = details_->meta();
        QHash<QString, std::optional<GeoPoint>> read;
        for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
            meta.insert(it.key(), it.value().first);
            read.insert(it.key(), it.value().second);
        }
        setMeta(std::move(meta));
        locations_->setFileLocations(locations_->withFileLocations(read, true));
        locationNotice_.add(LocationChange::fileLocations);
        if (browse_->exifFilter().isActive())
            filterChanged();
    }
    if (!finished) {
        QTimer::singleShot(metaMergeMs, this, [this, pass] { mergeMeta(pass); });
        return;
    }
    details_->endMetaRead();
    details_->setReadingMeta(false);
    detailNotice_.add(DetailChange::readingMeta);
    if (folder_->sortOrder() == SortOrder::time)
        resort();
    regroup();
    readMeta();  // photos that arrived meanwhile
    if (!details_->metaToken())
        matchFolderGPX();
}

void Library::setCameraOffset(double seconds, const QString& body) {
    if (!DetailsState::usableCameraOffset(seconds))
        return;
    details_->setCameraOffsets(details_->withCameraOffset(seconds, body));
    detailNotice_.add(DetailChange::cameraOffsets);
    if (folder_->folderURL())
        settings_.set(QStringLiteral("cameraOffsets:") + *folder_->folderURL(), details_->cameraOffsetsJson());
    if (folder_->sortOrder() == SortOrder::time)
        resort();
    regroup();
}

QDateTime Library::captureDate(const Photo& photo) const {
    return details_->captureDate(photo);
}

QList<CameraBody> Library::cameraBodies() const {
    return details_->cameraBodies(folder_->photos());
}

void Library::resetDetails(bool keepAnalysis) {
    details_->cancelMetaRead();
    details_->setReadingMeta(false);
    detailNotice_.add(DetailChange::readingMeta);
    setMeta({});
    details_->cancelAnalysis();
    details_->currentAnalysisWork().cancel();
    // A photo that failed is tried again once its folder is opened anew.
    details_->clearFailedAnalysis();
    detailNotice_.add(DetailChange::analyzing);
    if (!keepAnalysis)
        setAnalysis({});
    // A grouping of the old folder that is still running must not land on the new one.
    details_->regroupWork().cancel();
    details_->beginRegroup();
    setBursts({});
    setAssistNotes({});
    setIPTC({});
    details_->clearSidecarIPTC();
    browse_->clearSearchDocs();
    screen_->setOverlayImage({});
}

std::optional<qint64> Library::index(const QString& key) const {
    const qsizetype at = folder_->photoKeys().indexOf(key);
    return at < 0 ? std::nullopt : std::optional<qint64>(at);
}

IPTCMeta Library::iptcMeta(const Photo& photo) const {
    return details_->iptcMeta(photo.key());
}

QList<Photo> Library::selectionOrCurrent() const {
    QList<Photo> chosen;
    if (!browse_->selectedKeys().isEmpty()) {
        for (qsizetype id = 0; id < folder_->photos().size(); ++id)
            if (browse_->selectedKeys().contains(folder_->photoKeys()[id]))
                chosen.append(folder_->photos()[id]);
    } else if (const auto photo = currentPhoto()) {
        chosen.append(*photo);
    }
    return chosen;
}

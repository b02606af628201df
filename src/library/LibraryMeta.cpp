// Camera metadata of the open folder, read in the background once photos are
// shown (the visible ones first) and merged a few times a second; capture
// times moved by the cameras' clock offsets; and the reset that drops every
// detail of a folder when another one opens.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"

#include "platform/Settings.h"

#include <QImage>
#include <QJsonObject>
#include <QTimer>

#include <thread>

namespace {
constexpr int metaMergeMs = 300;
}  // namespace

struct Library::MetaPass {
    std::shared_ptr<ScanProgress> token;
    std::shared_ptr<ResultBuffer<PhotoMeta::WithLocation>> buffer;
};

void Library::readMeta() {
    if (metaToken_ || folder_->photos().isEmpty())
        return;
    const QSet<qint64> shown(browse_->visible().cbegin(), browse_->visible().cend());
    std::vector<ParallelRead::Item> first, rest;
    for (qsizetype id = 0; id < folder_->photos().size(); ++id) {
        const QString& key = folder_->photoKeys()[id];
        if (meta_.contains(key))
            continue;
        (shown.contains(id) ? first : rest).emplace_back(key, folder_->photos()[id].displayURL);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    if (first.empty())
        return;

    auto pass = std::make_shared<MetaPass>(
        MetaPass{std::make_shared<ScanProgress>(), std::make_shared<ResultBuffer<PhotoMeta::WithLocation>>()});
    metaToken_ = pass->token;
    setReadingMeta(true);
    Background::start([items = std::move(first), token = pass->token, buffer = pass->buffer] {
        PhotoMeta::readFiles(
            items, [&] { return token->cancelled(); },
            [&](PhotoMeta::Batch batch) { buffer->add(batch); });
        buffer->setFinished();
    });
    QTimer::singleShot(metaMergeMs, this, [this, pass] { mergeMeta(pass); });
}

void Library::mergeMeta(const std::shared_ptr<MetaPass>& pass) {
    if (metaToken_ != pass->token)
        return;  // the folder changed: what the buffer holds is dropped
    const bool finished = pass->buffer->isFinished();
    const auto batch = pass->buffer->take();
    if (!batch.isEmpty()) {
        QHash<QString, PhotoMeta> meta = meta_;
        QHash<QString, std::optional<GeoPoint>> locations = fileLocations_;
        for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
            meta.insert(it.key(), it.value().first);
            if (!locations.contains(it.key()))
                locations.insert(it.key(), it.value().second);
        }
        setMeta(std::move(meta));
        setFileLocations(std::move(locations));
        if (browse_->exifFilter().isActive())
            filterChanged();
    }
    if (!finished) {
        QTimer::singleShot(metaMergeMs, this, [this, pass] { mergeMeta(pass); });
        return;
    }
    metaToken_.reset();
    setReadingMeta(false);
    if (folder_->sortOrder() == SortOrder::time)
        resort();
    regroup();
    readMeta();  // photos that arrived meanwhile
    if (!metaToken_)
        matchFolderGPX();
}

QHash<QString, QDateTime> Library::adjustedDates() const {
    QHash<QString, QDateTime> dates;
    for (auto it = meta_.cbegin(); it != meta_.cend(); ++it) {
        if (!it->captureDate)
            continue;
        const double offset = cameraOffsets_.value(it->body(), 0.0);
        dates.insert(it.key(), offset == 0 ? *it->captureDate : it->captureDate->addMSecs(qint64(offset * 1000)));
    }
    return dates;
}

void Library::setCameraOffset(double seconds, const QString& body) {
    QHash<QString, double> offsets = cameraOffsets_;
    if (std::abs(seconds) < 0.5)
        offsets.remove(body);
    else
        offsets.insert(body, seconds);
    setCameraOffsets(offsets);
    if (folder_->folderURL()) {
        QJsonObject table;
        for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
            table.insert(it.key(), it.value());
        settings_.set(QStringLiteral("cameraOffsets:") + *folder_->folderURL(), table);
    }
    if (folder_->sortOrder() == SortOrder::time)
        resort();
    regroup();
}

void Library::resetDetails(bool keepAnalysis) {
    if (metaToken_)
        metaToken_->setCancelled(true);
    metaToken_.reset();
    setReadingMeta(false);
    setMeta({});
    if (analyzeToken_)
        analyzeToken_->setCancelled(true);
    analyzeToken_.reset();
    analyzing_ = false;
    detailNotice_.add(DetailChange::analyzing);
    if (!keepAnalysis)
        setAnalysis({});
    setBursts({});
    setAssistNotes({});
    setIPTC({});
    sidecarIPTC_.clear();
    browse_->clearSearchDocs();
    setOverlayImage({});
}

std::optional<qint64> Library::index(const QString& key) const {
    const qsizetype at = folder_->photoKeys().indexOf(key);
    return at < 0 ? std::nullopt : std::optional<qint64>(at);
}

IPTCMeta Library::iptcMeta(const Photo& photo) const { return iptc_.value(photo.key()); }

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

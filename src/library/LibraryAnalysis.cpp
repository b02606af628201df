// The on-device analysis of the open folder as the Library drives it: one
// whole-folder pass at a time in the background, its results taken on the
// main thread in one publication every 0.7 s, and the photo on screen
// analysed by itself for the faces strip. The main thread never waits for
// the analysis: the work holds only its token and buffer, never the Library.

#include "library/Library.h"
#include "library/Screen.h"

#include "assist/AnalysisCache.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"
#include "model/ParallelRead.h"
#include "model/PhotoScanner.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <thread>

struct Library::AnalysisPass {
    std::shared_ptr<ScanProgress> token;
    std::shared_ptr<ResultBuffer<PhotoAnalysis>> buffer;
    QStringList keys;  // the candidates', to tell failures once the pass ends
};

namespace {

// A face box of this share of the frame or more is worth a crop.
constexpr double minShownFaceArea = 0.002;
constexpr int maxShownFaces = 8;

}  // namespace

void Library::analyzeAll() {
    if (details_->analyzeToken() || folder_->photos().isEmpty())
        return;
    const QList<Photo>& photos = folder_->photos();
    const QStringList& keys = folder_->photoKeys();
    const QHash<QString, PhotoAnalysis>& analysis = details_->analysis();
    const QSet<QString>& failed = details_->failedAnalysis();
    QSet<qint64> visible;
    visible.reserve(browse_->visible().size());
    for (qint64 id : browse_->visible())
        visible.insert(id);

    // The shown photos first, each part in list order.
    QList<Photo> shown, hidden;
    QStringList shownKeys, hiddenKeys;
    for (qsizetype id = 0; id < photos.size() && id < keys.size(); ++id) {
        const Photo& photo = photos[id];
        if (photo.isVideo || analysis.contains(keys[id]) || failed.contains(keys[id]))
            continue;
        if (visible.contains(id)) {
            shown.append(photo);
            shownKeys.append(keys[id]);
        } else {
            hidden.append(photo);
            hiddenKeys.append(keys[id]);
        }
    }
    if (shown.isEmpty() && hidden.isEmpty())
        return;
    shown.append(hidden);
    shownKeys.append(hiddenKeys);

    auto pass = std::make_shared<AnalysisPass>(AnalysisPass{
        std::make_shared<ScanProgress>(), std::make_shared<ResultBuffer<PhotoAnalysis>>(), std::move(shownKeys)});
    details_->beginAnalysis(pass->token, int(shown.size()));
    detailNotice_.add(DetailChange::analyzing);
    ++*analysisWork_;
    Background::startAtUtilityPriority([candidates = std::move(shown), folder = folder_->folderURL(),
                                        token = pass->token, buffer = pass->buffer, work = analysisWork_] {
        AnalysisCache::shared().analyzeAll(
            candidates, folder, [&] { return token->cancelled(); },
            [&](const AnalysisCache::Results& batch) { buffer->add(batch); });
        buffer->setFinished();
        --*work;
    });
    QTimer::singleShot(analysisMergeMs, this, [this, pass] { mergeAnalysis(pass); });
}

void Library::stopAnalysis() {
    if (const auto& token = details_->analyzeToken())
        token->setCancelled(true);
    // A cancelled pass stops after the photo it is on, so this is at most one
    // photo's analysis; the bound keeps a stuck decoder from holding the quit.
    for (int waited = 0; *analysisWork_ > 0 && waited < 30000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Library::mergeAnalysis(const std::shared_ptr<AnalysisPass>& pass) {
    if (details_->analyzeToken() != pass->token)
        return;  // the folder changed: what the buffer still holds is dropped
    // Read before taking, so that the batch taken now is the last one.
    const bool finished = pass->buffer->isFinished();
    const QHash<QString, PhotoAnalysis> batch = pass->buffer->take();
    if (!batch.isEmpty()) {
        QHash<QString, PhotoAnalysis> analysis = details_->analysis();
        analysis.reserve(analysis.size() + batch.size());
        for (auto it = batch.cbegin(); it != batch.cend(); ++it)
            analysis.insert(it.key(), it.value());
        setAnalysis(std::move(analysis));
        details_->addAnalyzeDone(int(batch.size()));
        detailNotice_.add(DetailChange::analyzing);
        updateAssist();
        if (!browse_->searchText().isEmpty())
            filterChanged();
        burstsAfterAnalysis(false);
    }
    if (!finished) {
        QTimer::singleShot(analysisMergeMs, this, [this, pass] { mergeAnalysis(pass); });
        return;
    }
    // What the finished pass did not deliver could not be analysed: it is not
    // tried again while the folder stays open, or the end of every pass would
    // start another one for it.
    QSet<QString> failed;
    for (const QString& key : pass->keys)
        if (!details_->analysis().contains(key))
            failed.insert(key);
    details_->addFailedAnalysis(failed);
    details_->endAnalysis();
    detailNotice_.add(DetailChange::analyzing);
    burstsAfterAnalysis(true);
    // Photos that arrived while the pass ran.
    if (details_->analyzeAutomatically() || !browse_->searchText().isEmpty())
        analyzeAll();
}

void Library::analyzeCurrent() {
    if (!view_->showFaces())
        return;
    const auto photo = currentPhoto();
    const auto key = currentKey();
    if (!photo || !key || photo->isVideo || details_->analysis().contains(*key) ||
        details_->failedAnalysis().contains(*key))
        return;
    // Stepping through photos faster than this analyses none of those passed.
    QPointer<Library> self(this);
    details_->currentAnalysisWork().schedule(currentAnalysisDelayMs, [self, photo = *photo, key = *key] {
        if (!self || self->currentKey() != key)
            return;
        ++*self->analysisWork_;
        Background::start([self, photo, key, folder = self->folder_->folderURL(), work = self->analysisWork_] {
            AnalysisCache& cache = AnalysisCache::shared();
            if (folder)
                cache.loadSaved(*folder);
            const auto found = cache.analyze(photo);
            --*work;
            MainThread::post([self, key, found] {
                if (!self)
                    return;
                if (found)
                    self->storeAnalysis(key, *found);
                else if (self->folder_->photoKeys().contains(key))
                    self->details_->addFailedAnalysis({key});
            });
        });
    });
}

void Library::storeAnalysis(const QString& key, const PhotoAnalysis& analysis) {
    if (details_->analysis().contains(key) || !folder_->photoKeys().contains(key))
        return;
    QHash<QString, PhotoAnalysis> all = details_->analysis();
    all.insert(key, analysis);
    setAnalysis(std::move(all));
    updateAssist();
}

std::optional<PhotoAnalysis> Library::currentAnalysis() const {
    const auto key = currentKey();
    if (!key)
        return std::nullopt;
    const auto it = details_->analysis().constFind(*key);
    if (it == details_->analysis().constEnd())
        return std::nullopt;
    return *it;
}

QList<FaceInfo> Library::currentFaces() const {
    QList<FaceInfo> faces;
    const auto analysis = currentAnalysis();
    if (!analysis)
        return faces;
    for (const FaceInfo& face : analysis->faces) {
        if (faces.size() >= maxShownFaces)
            break;
        if (face.rect.width() * face.rect.height() >= minShownFaceArea)
            faces.append(face);
    }
    return faces;
}

void Library::zoomToFace(int index) {
    const QList<FaceInfo> faces = currentFaces();
    if (view_->mode() != ViewMode::loupe || index < 0 || index >= faces.size() || display_->displayImage().isNull())
        return;
    view_->setFaceIndex(index);
    const FaceInfo& face = faces[index];
    // Between the eyes when both are known, else where eyes usually are.
    const QRectF& box = face.rect;
    const QPointF eye = face.leftEye && face.rightEye ? (*face.leftEye + *face.rightEye) / 2
                                                      : QPointF(box.center().x(), box.top() + 0.4 * box.height());
    view_->requestFocus(box, eye);
    viewNotice_.add(ViewChange::zoomCommand);
    screen_->loadFullRes(true);
}

void Library::nextFace() {
    const QList<FaceInfo> faces = currentFaces();
    if (view_->mode() != ViewMode::loupe || faces.isEmpty())
        return;
    if (view_->faceIndex() + 1 >= faces.size()) {
        view_->setFaceIndex(-1);
        screen_->zoom(ZoomCommand::Kind::fit);
        return;
    }
    zoomToFace(view_->faceIndex() + 1);
}

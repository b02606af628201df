// The on-device analysis of the open folder and what is made of it. One
// whole-folder pass at a time runs in the background, its results taken on
// the main thread in one publication every 0.7 s, and the photo on screen is
// analysed by itself for the faces strip. The main thread never waits for
// the analysis: the work holds only its token and buffer, never this part.
// The bursts are grouped off the main thread from the adjusted capture times
// and applied here in one step; Assist's notes, suggestions, fill to target
// and Auto Cull follow from both.

#include "library/Assistant.h"

#include "assist/AnalysisCache.h"
#include "assist/Assist.h"
#include "assist/AutoCull.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/LibraryCalls.h"
#include "library/MarkBook.h"
#include "library/ViewState.h"
#include "model/ParallelRead.h"
#include "model/PhotoScanner.h"
#include "platform/ParallelFor.h"
#include "platform/Settings.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

Assistant::Assistant(Parts parts)
    : details_(parts.details),
      folder_(parts.folder),
      browse_(parts.browse),
      view_(parts.view),
      display_(parts.display),
      marks_(parts.marks),
      settings_(parts.settings),
      notice_(parts.notice),
      settingNotice_(parts.settingNotice),
      viewNotice_(parts.viewNotice),
      calls_(parts.calls) {}

Assistant::~Assistant() = default;

Mark Assistant::mark(qint64 id) const {
    if (id < 0 || id >= folder_.photos().size())
        return {};
    return marks_.mark(id);
}

// ---------------------------------------------------------------- settings

AssistSettings Assistant::loadAssistSettings(const Settings& settings) {
    AssistSettings s;
    s.blur = settings.doubleValue(QStringLiteral("assistBlur")).value_or(0.4);
    s.eyes = settings.boolValue(QStringLiteral("assistEyes")).value_or(true);
    s.exposure = settings.boolValue(QStringLiteral("assistExposure")).value_or(true);
    s.onlyBest = settings.boolValue(QStringLiteral("assistOnlyBest")).value_or(false);
    return s;
}

void Assistant::saveAssistSettings() {
    const AssistSettings& s = details_.assistSettings();
    settings_.set(QStringLiteral("assistBlur"), s.blur);
    settings_.set(QStringLiteral("assistEyes"), s.eyes);
    settings_.set(QStringLiteral("assistExposure"), s.exposure);
    settings_.set(QStringLiteral("assistOnlyBest"), s.onlyBest);
}

void Assistant::setAnalyzeAutomatically(bool on) {
    details_.setAnalyzeAutomatically(on);
    settings_.set(QStringLiteral("analyzeAutomatically"), on);
    settingNotice_.add(SettingChange::analyzeAutomatically);
    // Turning it off leaves a running analysis running.
    if (on)
        analyzeAll();
}

void Assistant::setGroupBursts(bool on) {
    details_.setGroupBursts(on);
    settings_.set(QStringLiteral("groupBursts"), on);
    settingNotice_.add(SettingChange::groupBursts);
    regroup();
}

void Assistant::setBurstGap(double seconds) {
    details_.setBurstGap(seconds);
    settings_.set(QStringLiteral("burstGap"), seconds);
    settingNotice_.add(SettingChange::burstGap);
    // Dragging the gap slider must not regroup on every step.
    scheduleRegroup();
}

void Assistant::setBurstSplit(BurstSplit split) {
    details_.setBurstSplit(split);
    settings_.set(QStringLiteral("burstSplit"), int(split));
    settingNotice_.add(SettingChange::burstSplit);
    regroup();
}

void Assistant::setCollapseBursts(bool on) {
    details_.setCollapseBursts(on);
    settings_.set(QStringLiteral("collapseBursts"), on);
    settingNotice_.add(SettingChange::collapseBursts);
    calls_.filterChanged();
}

void Assistant::setAssistSettings(const AssistSettings& settings) {
    details_.setAssistSettings(settings);
    saveAssistSettings();
    settingNotice_.add(SettingChange::assistSettings);
    updateAssist();
}

// Search documents carry analysis labels: a new table makes them stale.
void Assistant::setAnalysis(QHash<QString, PhotoAnalysis> analysis) {
    details_.setAnalysis(std::move(analysis));
    browse_.clearSearchDocs();
    notice_.add(DetailChange::analysis);
}

void Assistant::setBursts(QHash<QString, BurstInfo> bursts) {
    details_.setBursts(std::move(bursts));
    notice_.add(DetailChange::bursts);
}

void Assistant::setAssistNotes(QHash<QString, AssistNote> notes) {
    details_.setAssistNotes(std::move(notes));
    notice_.add(DetailChange::assistNotes);
}

// ---------------------------------------------------------------- analysis

struct Assistant::AnalysisPass {
    std::shared_ptr<ScanProgress> token;
    std::shared_ptr<ResultBuffer<PhotoAnalysis>> buffer;
    QStringList keys;       // the candidates', to tell failures once the pass ends
    QSet<QString> counted;  // delivered at least once: partial results come again complete
};

namespace {

// A face box of this share of the frame or more is worth a crop.
constexpr double minShownFaceArea = 0.002;
constexpr int maxShownFaces = 8;

}  // namespace

void Assistant::analyzeAll() {
    if (details_.analyzeToken() || folder_.photos().isEmpty())
        return;
    const QList<Photo>& photos = folder_.photos();
    const QStringList& keys = folder_.photoKeys();
    const QHash<QString, PhotoAnalysis>& analysis = details_.analysis();
    const QSet<QString>& failed = details_.failedAnalysis();
    QSet<qint64> visible;
    visible.reserve(browse_.visible().size());
    for (qint64 id : browse_.visible())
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
    details_.beginAnalysis(pass->token, int(shown.size()));
    notice_.add(DetailChange::analyzing);
    ++*analysisWork_;
    Background::run(WorkQueue::reading, [candidates = std::move(shown), folder = folder_.folderURL(),
                                         token = pass->token, buffer = pass->buffer, work = analysisWork_] {
        AnalysisCache::shared().analyzeAll(
            candidates, folder, [&] { return token->cancelled(); },
            [&](const AnalysisCache::Results& batch) { buffer->add(batch); });
        buffer->setFinished();
        --*work;
    });
    QTimer::singleShot(analysisMergeMs, this, [this, pass] { mergeAnalysis(pass); });
}

void Assistant::stopAnalysis() {
    if (const auto& token = details_.analyzeToken())
        token->setCancelled(true);
    // A cancelled pass stops after the photo it is on, so this is at most one
    // photo's analysis; the bound keeps a stuck decoder from holding the quit.
    for (int waited = 0; *analysisWork_ > 0 && waited < 30000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Assistant::mergeAnalysis(const std::shared_ptr<AnalysisPass>& pass) {
    if (details_.analyzeToken() != pass->token)
        return;  // the folder changed: what the buffer still holds is dropped
    // Never waits for a worker (they run in the idle class): while one holds
    // the buffer, the merge comes round again.
    auto taken = pass->buffer->tryTake();
    if (!taken) {
        QTimer::singleShot(analysisMergeMs, this, [this, pass] { mergeAnalysis(pass); });
        return;
    }
    // Finished before the take: the batch taken now is the last one.
    const bool finished = taken->second;
    const QHash<QString, PhotoAnalysis> batch = std::move(taken->first);
    if (!batch.isEmpty()) {
        QHash<QString, PhotoAnalysis> analysis = details_.analysis();
        analysis.reserve(analysis.size() + batch.size());
        // A photo counts as done once its Assist parts are in; its text and
        // labels, which come later, replace that result.
        int added = 0;
        for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
            if (!pass->counted.contains(it.key())) {
                pass->counted.insert(it.key());
                ++added;
            }
            analysis.insert(it.key(), it.value());
        }
        setAnalysis(std::move(analysis));
        details_.addAnalyzeDone(added);
        notice_.add(DetailChange::analyzing);
        updateAssist();
        if (!browse_.searchText().isEmpty())
            calls_.filterChanged();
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
        if (!details_.analysis().contains(key))
            failed.insert(key);
    details_.addFailedAnalysis(failed);
    details_.endAnalysis();
    notice_.add(DetailChange::analyzing);
    burstsAfterAnalysis(true);
    // Photos that arrived while the pass ran.
    if (details_.analyzeAutomatically() || !browse_.searchText().isEmpty())
        analyzeAll();
}

void Assistant::analyzeCurrent() {
    if (!view_.showFaces())
        return;
    const auto photo = calls_.currentPhoto();
    const auto key = calls_.currentKey();
    if (!photo || !key || photo->isVideo || details_.analysis().contains(*key) ||
        details_.failedAnalysis().contains(*key))
        return;
    // Stepping through photos faster than this analyses none of those passed.
    QPointer<Assistant> self(this);
    details_.currentAnalysisWork().schedule(currentAnalysisDelayMs, [self, photo = *photo, key = *key] {
        if (!self || self->calls_.currentKey() != key)
            return;
        ++*self->analysisWork_;
        Background::run(WorkQueue::analysis,
                        [self, photo, key, folder = self->folder_.folderURL(), work = self->analysisWork_] {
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
                                else if (self->folder_.photoKeys().contains(key))
                                    self->details_.addFailedAnalysis({key});
                            });
                        });
    });
}

void Assistant::storeAnalysis(const QString& key, const PhotoAnalysis& analysis) {
    if (details_.analysis().contains(key) || !folder_.photoKeys().contains(key))
        return;
    QHash<QString, PhotoAnalysis> all = details_.analysis();
    all.insert(key, analysis);
    setAnalysis(std::move(all));
    updateAssist();
}

std::optional<PhotoAnalysis> Assistant::currentAnalysis() const {
    const auto key = calls_.currentKey();
    if (!key)
        return std::nullopt;
    const auto it = details_.analysis().constFind(*key);
    if (it == details_.analysis().constEnd())
        return std::nullopt;
    return *it;
}

QList<FaceInfo> Assistant::currentFaces() const {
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

void Assistant::zoomToFace(int index) {
    const QList<FaceInfo> faces = currentFaces();
    if (view_.mode() != ViewMode::loupe || index < 0 || index >= faces.size() || display_.displayImage().isNull())
        return;
    view_.setFaceIndex(index);
    const FaceInfo& face = faces[index];
    // Between the eyes when both are known, else where eyes usually are.
    const QRectF& box = face.rect;
    const QPointF eye = face.leftEye && face.rightEye ? (*face.leftEye + *face.rightEye) / 2
                                                      : QPointF(box.center().x(), box.top() + 0.4 * box.height());
    view_.requestFocus(box, eye);
    viewNotice_.add(ViewChange::zoomCommand);
    calls_.loadFullRes(true);
}

void Assistant::nextFace() {
    const QList<FaceInfo> faces = currentFaces();
    if (view_.mode() != ViewMode::loupe || faces.isEmpty())
        return;
    if (view_.faceIndex() + 1 >= faces.size()) {
        view_.setFaceIndex(-1);
        calls_.zoom(ZoomCommand::Kind::fit);
        return;
    }
    zoomToFace(view_.faceIndex() + 1);
}

namespace {

constexpr int regroupDelayMs = 500;
constexpr int itemWorkers = 4;

// One item per photo in list order: its adjusted capture date, its body and,
// while the split is on, its analysis' print. Clips and photos without a
// capture date have none. The lookups of a large folder are most of a
// regroup's time, so they are shared out among a few threads.
QList<Grouping::Item> groupingItems(const QList<Photo>& photos, const QStringList& keys,
                                    const QHash<QString, PhotoMeta>& meta, const QHash<QString, double>& offsets,
                                    const QHash<QString, PhotoAnalysis>& analysis, BurstSplit split) {
    const size_t n = size_t(std::min(photos.size(), keys.size()));
    std::vector<Grouping::Item> found(n);
    std::vector<char> made(n, 0);
    parallelFor(n, itemWorkers, [&](size_t id) {
        if (photos[qsizetype(id)].isVideo)
            return;
        const QString& key = keys[qsizetype(id)];
        const auto m = meta.constFind(key);
        if (m == meta.constEnd() || !m->captureDate)
            return;
        Grouping::Item& item = found[id];
        item.body = m->body();
        item.date = DetailsState::adjustedDate(*m->captureDate, item.body, offsets);
        item.key = key;
        if (split != BurstSplit::off)
            if (const auto a = analysis.constFind(key); a != analysis.constEnd())
                item.print = a->featurePrint;
        made[id] = 1;
    });
    QList<Grouping::Item> items;
    items.reserve(qsizetype(n));
    for (size_t id = 0; id < n; ++id)
        if (made[id])
            items.append(std::move(found[id]));
    return items;
}

}  // namespace

void Assistant::regroup() {
    details_.regroupWork().cancel();
    // Every regroup outdates the groupings still running, the one that turns
    // grouping off too: none of them may land after it.
    const quint64 generation = details_.beginRegroup();
    const QList<Photo> photos = folder_.photos();
    if (!details_.groupBursts() || photos.isEmpty()) {
        details_.setGroupedGeneration(generation);
        if (details_.bursts().isEmpty())
            return;
        setBursts({});
        updateAssist();
        if (details_.collapseBursts() || browse_.filter() == FilterMode::bestOfBurst)
            calls_.filterChanged();
        return;
    }

    // The snapshot is taken here, as copies that share their data, and the
    // items are made from it with the grouping itself: the main thread does
    // not walk the folder, and nothing that changes after this reaches the run.
    QPointer<Assistant> self(this);
    Background::run(WorkQueue::analysis,
                    [self, generation, photos, keys = folder_.photoKeys(), meta = details_.meta(),
                     offsets = details_.cameraOffsets(), analysis = details_.analysis(), split = details_.burstSplit(),
                     gap = details_.burstGap(), group = details_.grouper()] {
                        QHash<QString, BurstInfo> found =
                            group(groupingItems(photos, keys, meta, offsets, analysis, split), gap, split);
                        MainThread::post([self, generation, found = std::move(found)]() mutable {
                            if (self)
                                self->takeGrouping(generation, std::move(found));
                        });
                    });
}

void Assistant::takeGrouping(quint64 generation, QHash<QString, BurstInfo> bursts) {
    details_.countGroupingReturned();
    if (generation != details_.regroupGeneration())
        return;  // a newer regroup has begun; its result is the one to show
    details_.setGroupedGeneration(generation);
    applyBursts(std::move(bursts));
}

void Assistant::applyBursts(QHash<QString, BurstInfo> bursts) {
    // An equal table changes nothing observable: no notice, no notes, no refilter.
    if (Grouping::sameBursts(bursts, details_.bursts()))
        return;
    // The old table of a large folder takes milliseconds to free: it goes
    // in the background, as the scan's grouping does.
    QHash<QString, BurstInfo> old = details_.bursts();
    setBursts(std::move(bursts));
    Background::run(WorkQueue::release, [old = std::move(old)] {});
    updateAssist();
    if (details_.collapseBursts() || browse_.filter() == FilterMode::bestOfBurst)
        calls_.filterChanged();
}

void Assistant::scheduleRegroup() {
    QPointer<Assistant> self(this);
    details_.regroupWork().schedule(regroupDelayMs, [self] {
        if (self)
            self->regroup();
    });
}

void Assistant::burstsAfterAnalysis(bool passEnded) {
    if (details_.burstSplit() == BurstSplit::off)
        return;
    if (passEnded)
        regroup();
    else
        scheduleRegroup();
}

void Assistant::setGrouper(DetailsState::Grouper grouper) {
    details_.setGrouper(std::move(grouper));
}

void Assistant::updateAssist() {
    // Notes exist only for analysed photos.
    QHash<QString, AssistNote> notes =
        Assist::notes(folder_.photoKeys(), details_.analysis(), details_.bursts(), details_.assistSettings());
    if (notes == details_.assistNotes())
        return;
    setAssistNotes(std::move(notes));
    if (browse_.filter() == FilterMode::suggested || browse_.filter() == FilterMode::bestOfBurst ||
        details_.collapseBursts())
        calls_.filterChanged();
}

std::optional<AssistNote> Assistant::note(qint64 id) const {
    if (id < 0 || id >= folder_.photoKeys().size())
        return std::nullopt;
    return details_.note(folder_.photoKeys()[id]);
}

std::optional<BurstInfo> Assistant::burst(qint64 id) const {
    if (id < 0 || id >= folder_.photoKeys().size())
        return std::nullopt;
    return details_.burst(folder_.photoKeys()[id]);
}

QList<qint64> Assistant::collapse(const QList<qint64>& ids) const {
    // The member that stays for each burst: its first pick, else its first
    // best-of-burst photo, else its first member, among the ids given. Each
    // id's burst is looked up once: the visible list of a large folder
    // passes through here whenever it is rebuilt.
    const QHash<QString, BurstInfo>& bursts = details_.bursts();
    const QStringList& keys = folder_.photoKeys();
    std::vector<int> burstOf(size_t(ids.size()), -1);
    QHash<int, qint64> pick, best, firstOf;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const qint64 id = ids[i];
        if (id < 0 || id >= keys.size())
            continue;
        const auto b = bursts.constFind(keys[id]);
        if (b == bursts.constEnd())
            continue;
        const int burst = b->id;
        burstOf[size_t(i)] = burst;
        if (!firstOf.contains(burst))
            firstOf.insert(burst, id);
        if (!pick.contains(burst) && mark(id).flag == Flag::pick)
            pick.insert(burst, id);
        if (!best.contains(burst)) {
            const auto n = details_.assistNotes().constFind(keys[id]);
            if (n != details_.assistNotes().constEnd() && n->bestInBurst)
                best.insert(burst, id);
        }
    }
    QList<qint64> kept;
    kept.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const int burst = burstOf[size_t(i)];
        if (burst < 0 || pick.value(burst, best.value(burst, firstOf.value(burst))) == ids[i])
            kept.append(ids[i]);
    }
    return kept;
}

std::optional<BurstInfo> Assistant::currentBurst() const {
    if (browse_.current() < 0 || browse_.current() >= folder_.photos().size())
        return std::nullopt;
    return burst(browse_.current());
}

void Assistant::stepBurst(int d) {
    const QList<qint64>& visible = browse_.visible();
    const qsizetype at = visible.indexOf(browse_.current());
    if (visible.isEmpty() || at < 0) {
        calls_.step(d);
        return;
    }
    const auto burstOf = [this](qint64 id) -> std::optional<int> {
        if (const auto b = burst(id))
            return b->id;
        return std::nullopt;
    };
    // Runs are taken in the visible list: two neighbours share one only when
    // both are in the same burst.
    const auto inRun = [&](qsizetype i, const std::optional<int>& run) { return run && burstOf(visible[i]) == run; };
    const std::optional<int> own = burstOf(visible[at]);
    qsizetype i = at;
    if (d > 0) {
        qsizetype g = i + 1;
        while (g < visible.size() && inRun(g, own))
            ++g;
        if (g >= visible.size())
            return;
        calls_.setSelectedKeys({});
        calls_.select(visible[g]);
        return;
    }
    if (i == 0)
        return;
    while (i > 0 && inRun(i - 1, own))
        --i;
    if (i == 0)
        return;
    qsizetype c = i - 1;
    const std::optional<int> before = burstOf(visible[c]);
    while (c > 0 && inRun(c - 1, before))
        --c;
    calls_.setSelectedKeys({});
    calls_.select(visible[c]);
}

QList<qint64> Assistant::suggestedRejects() const {
    QList<qint64> ids;
    const qsizetype count = folder_.photos().size();
    for (qint64 id = 0; id < count; ++id) {
        const std::optional<AssistNote> n = note(id);
        if (n && n->suggestReject && mark(id).flag == Flag::none)
            ids.append(id);
    }
    return ids;
}

int Assistant::applySuggestions() {
    const int changed = calls_.applyMarks(suggestedRejects(), [](Mark& m) { m.flag = Flag::reject; });
    if (changed > 0)
        calls_.sessionMarked(false, changed);
    return changed;
}

void Assistant::acceptSuggestion() {
    const std::optional<AssistNote> n = note(browse_.current());
    if (n && n->suggestReject && mark(browse_.current()).flag != Flag::reject)
        calls_.update(true, [](Mark& m) { m.flag = Flag::reject; });
    else
        calls_.step(1);
}

bool Assistant::canFillToTarget() const {
    return details_.target().has_value() && !details_.analysis().isEmpty();
}

int Assistant::fillToTarget() {
    if (!details_.target())
        return 0;
    const qint64 places = qint64(*details_.target()) - calls_.pickCount();
    if (places < 1)
        return 0;
    const QList<Photo>& photos = folder_.photos();
    const QStringList& keys = folder_.photoKeys();
    const QHash<QString, BurstInfo>& bursts = details_.bursts();
    const auto burstOf = [&](qint64 id) -> std::optional<int> {
        const auto b = bursts.constFind(keys[id]);
        return b == bursts.constEnd() ? std::nullopt : std::optional<int>(b->id);
    };

    QSet<int> picked;
    for (auto it = marks_.marks().cbegin(); it != marks_.marks().cend(); ++it)
        if (it->flag == Flag::pick && it.key() >= 0 && it.key() < photos.size())
            if (const auto b = burstOf(it.key()))
                picked.insert(*b);

    std::vector<std::pair<qint64, double>> candidates;
    for (qint64 id = 0; id < photos.size(); ++id) {
        if (photos[id].isVideo || mark(id).flag != Flag::none)
            continue;
        const std::optional<AssistNote> n = note(id);
        if (n && n->suggestReject)
            continue;
        candidates.emplace_back(id, n ? n->score : 0.0);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    // One photo per burst first; the bursts that already gave one (or held
    // a pick) fill what is left afterwards, again by score.
    QList<qint64> first;
    QList<qint64> second;
    QSet<int> used;
    for (const auto& [id, score] : candidates) {
        const std::optional<int> b = burstOf(id);
        if (!b) {
            first.append(id);
        } else if (picked.contains(*b) || used.contains(*b)) {
            second.append(id);
        } else {
            first.append(id);
            used.insert(*b);
        }
    }
    QList<qint64> chosen = first + second;
    if (chosen.size() > places)
        chosen.resize(places);
    const int changed = calls_.applyMarks(chosen, [](Mark& m) { m.flag = Flag::pick; });
    if (changed > 0)
        calls_.sessionMarked(false, changed);
    return changed;
}

AutoCullPlan Assistant::autoCullPlan(const AutoCullOptions& options, const QList<qint64>& ids) const {
    const QList<Photo>& photos = folder_.photos();
    const QStringList& keys = folder_.photoKeys();
    const QHash<qint64, Mark>& marks = marks_.marks();
    const auto facts = [&](qint64 id) {
        AutoCull::Facts f;
        if (id < 0 || id >= photos.size() || id >= keys.size())
            return f;
        f.known = true;
        const auto m = marks.constFind(id);
        f.flagged = m != marks.constEnd() && m->flag != Flag::none;
        f.picked = m != marks.constEnd() && m->flag == Flag::pick;
        f.analysed = details_.analysis().contains(keys[id]);
        f.note = details_.note(keys[id]);
        if (const auto b = details_.burst(keys[id]))
            f.burst = b->id;
        return f;
    };
    return AutoCull::plan(options, ids, facts, calls_.pickCount());
}

int Assistant::applyFlags(const AutoCullPlan& plan) {
    if (calls_.editsBlocked())
        return 0;
    QMap<qint64, Mark> previous;
    QList<qint64> changed;
    const std::shared_ptr<SaveBatch> batch = calls_.beginSaveBatch();
    for (const auto& [id, flag] : plan.flags) {
        if (id < 0 || id >= folder_.photos().size())
            continue;
        const Mark old = mark(id);
        if (old.flag == flag)
            continue;
        Mark next = old;
        next.flag = flag;
        previous.insert(id, old);
        changed.append(id);
        marks_.setMark(id, next);
        calls_.save(folder_.photos()[id], next);
    }
    calls_.endSaveBatch(batch);
    if (changed.isEmpty())
        return 0;
    calls_.marksChanged(changed);
    calls_.pushUndo(UndoStep::forMarks(std::move(previous)));
    calls_.filterChanged();
    calls_.sessionMarked(false, int(changed.size()));
    return int(changed.size());
}

AutoCullApplied Assistant::applyAutoCull(const AutoCullPlan& plan) {
    AutoCullApplied applied{.picks = plan.picks(), .rejects = plan.rejects()};
    applied.changed = applyFlags(plan);
    if (applied.changed > 0)
        applied.undoStep = topUndoSerial();
    return applied;
}

bool Assistant::canUndoAutoCull(const AutoCullApplied& applied) const {
    return applied.undoStep && applied.undoStep == topUndoSerial() && !calls_.editsBlocked();
}

bool Assistant::undoAutoCull(const AutoCullApplied& applied) {
    if (!canUndoAutoCull(applied))
        return false;
    calls_.undo();
    return true;
}

AutoCullOptions Assistant::autoCullOptions(bool useTarget) const {
    AutoCullOptions options = AutoCullOptions::load(settings_);
    if (useTarget)
        options.target = details_.target();
    return options;
}

void Assistant::setAutoCullOptions(const AutoCullOptions& options) {
    AutoCullOptions stored = options;
    stored.target.reset();
    if (stored == AutoCullOptions::load(settings_))
        return;
    stored.save(settings_);
    settingNotice_.add(SettingChange::autoCullOptions);
}

std::optional<quint64> Assistant::topUndoSerial() const {
    return marks_.topUndoSerial();
}

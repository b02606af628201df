// The Library's persisted settings: how each is read at construction, written
// back on every assignment, and what a change sets off.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/CardState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"

#include "platform/Settings.h"

#include <cmath>

void Library::loadSettings() {
    folder_->setShowFolders(settings_.boolValue(QStringLiteral("showFolders")).value_or(true));
    folder_->setCompactFolders(settings_.boolValue(QStringLiteral("compactFolders")).value_or(true));
    browse_->setShowFilterBar(settings_.boolValue(QStringLiteral("showFilterBar")).value_or(true));
    const auto flag = [this](const char* key, bool fallback) {
        return settings_.boolValue(QLatin1String(key)).value_or(fallback);
    };
    view_->setLockZoom(flag("lockZoom", false));
    view_->setResumeLastPhoto(flag("resumeLastPhoto", true));
    view_->setFullScreenFilmstrip(flag("fullScreenFilmstrip", true));
    view_->setAutoHideOverlays(flag("autoHideOverlays", false));
    view_->setShowFaces(flag("showFaces", true));
    locations_->setEmbedLocation(flag("embedLocation", false));
    locations_->setAutoMatchGPX(flag("autoMatchGPX", true));
    details_->setAnalyzeAutomatically(flag("analyzeAutomatically", true));
    details_->setGroupBursts(flag("groupBursts", true));
    details_->setCollapseBursts(flag("collapseBursts", false));
    sessionState_->setSlideshowLoops(flag("slideshowLoops", true));
    cards_->setOfferInsertedCards(flag("offerInsertedCards", true));
    storageState_->setFinderTags(flag("finderTags", false));

    // Any whole or fractional number of seconds is kept (the picker then
    // shows no choice); one no slideshow could use is not.
    const double interval = settings_.doubleValue(QStringLiteral("slideshowInterval")).value_or(4.0);
    sessionState_->setSlideshowInterval(std::isfinite(interval) && interval > 0 && interval <= 86400 ? interval : 4.0);
    details_->setBurstGap(settings_.doubleValue(QStringLiteral("burstGap")).value_or(2.0));
    // Only the exact text of the time order selects it.
    folder_->setSortOrder(settings_.stringValue(QStringLiteral("sortOrder")) == toString(SortOrder::time)
                              ? SortOrder::time
                              : SortOrder::folder);
    const auto stored = [this](const char* key) {
        return markStorageFromString(settings_.stringValue(QLatin1String(key)).value_or(QString()));
    };
    storageState_->setFolderStorageDefault(stored("storage.folders").value_or(MarkStorage::sidecars));
    storageState_->setCardStorageDefault(stored("storage.cards").value_or(MarkStorage::library));
    details_->setBurstSplit(
        burstSplitFromInt(settings_.intValue(QStringLiteral("burstSplit")).value_or(0)).value_or(BurstSplit::off));
}

AssistSettings Library::loadAssistSettings(const Settings& settings) {
    AssistSettings s;
    s.blur = settings.doubleValue(QStringLiteral("assistBlur")).value_or(0.4);
    s.eyes = settings.boolValue(QStringLiteral("assistEyes")).value_or(true);
    s.exposure = settings.boolValue(QStringLiteral("assistExposure")).value_or(true);
    s.onlyBest = settings.boolValue(QStringLiteral("assistOnlyBest")).value_or(false);
    return s;
}

void Library::saveAssistSettings() {
    const AssistSettings& s = details_->assistSettings();
    settings_.set(QStringLiteral("assistBlur"), s.blur);
    settings_.set(QStringLiteral("assistEyes"), s.eyes);
    settings_.set(QStringLiteral("assistExposure"), s.exposure);
    settings_.set(QStringLiteral("assistOnlyBest"), s.onlyBest);
}

void Library::writeBoolSetting(bool value, const char* key, SettingChange change) {
    settings_.set(QLatin1String(key), value);
    settingNotice_.add(change);
}

// ---------------------------------------------------------------- settings with nothing more to do

void Library::setSlideshowInterval(double seconds) {
    sessionState_->setSlideshowInterval(seconds);
    settings_.set(QStringLiteral("slideshowInterval"), seconds);
    settingNotice_.add(SettingChange::slideshowInterval);
}

void Library::setSlideshowLoops(bool on) {
    sessionState_->setSlideshowLoops(on);
    writeBoolSetting(on, "slideshowLoops", SettingChange::slideshowLoops);
}
void Library::setShowFolders(bool on) {
    folder_->setShowFolders(on);
    writeBoolSetting(on, "showFolders", SettingChange::showFolders);
}
void Library::setLockZoom(bool on) {
    view_->setLockZoom(on);
    writeBoolSetting(on, "lockZoom", SettingChange::lockZoom);
}
void Library::setOfferInsertedCards(bool on) {
    cards_->setOfferInsertedCards(on);
    writeBoolSetting(on, "offerInsertedCards", SettingChange::offerInsertedCards);
}
void Library::setEmbedLocation(bool on) {
    locations_->setEmbedLocation(on);
    writeBoolSetting(on, "embedLocation", SettingChange::embedLocation);
}
void Library::setAutoMatchGPX(bool on) {
    locations_->setAutoMatchGPX(on);
    writeBoolSetting(on, "autoMatchGPX", SettingChange::autoMatchGPX);
}
void Library::setShowFilterBar(bool on) {
    browse_->setShowFilterBar(on);
    writeBoolSetting(on, "showFilterBar", SettingChange::showFilterBar);
}
void Library::setResumeLastPhoto(bool on) {
    view_->setResumeLastPhoto(on);
    writeBoolSetting(on, "resumeLastPhoto", SettingChange::resumeLastPhoto);
}
void Library::setFullScreenFilmstrip(bool on) {
    view_->setFullScreenFilmstrip(on);
    writeBoolSetting(on, "fullScreenFilmstrip", SettingChange::fullScreenFilmstrip);
}
void Library::setAutoHideOverlays(bool on) {
    view_->setAutoHideOverlays(on);
    writeBoolSetting(on, "autoHideOverlays", SettingChange::autoHideOverlays);
}
void Library::setFinderTags(bool on) {
    storageState_->setFinderTags(on);
    writeBoolSetting(on, "finderTags", SettingChange::finderTags);
}

// The open folder keeps its storage; the defaults apply to folders opened later.
void Library::setFolderStorageDefault(MarkStorage storage) {
    storageState_->setFolderStorageDefault(storage);
    settings_.set(QStringLiteral("storage.folders"), toString(storage));
    settingNotice_.add(SettingChange::folderStorageDefault);
}

void Library::setCardStorageDefault(MarkStorage storage) {
    storageState_->setCardStorageDefault(storage);
    settings_.set(QStringLiteral("storage.cards"), toString(storage));
    settingNotice_.add(SettingChange::cardStorageDefault);
}

// ---------------------------------------------------------------- settings with follow-up work

void Library::setSortOrder(SortOrder order) {
    const SortOrder old = folder_->sortOrder();
    folder_->setSortOrder(order);
    settings_.set(QStringLiteral("sortOrder"), toString(order));
    settingNotice_.add(SettingChange::sortOrder);
    if (order != old)
        resort();
}

void Library::setCompactFolders(bool on) {
    const bool old = folder_->compactFolders();
    folder_->setCompactFolders(on);
    writeBoolSetting(on, "compactFolders", SettingChange::compactFolders);
    if (on != old)
        rebuildFolderTree();
}

void Library::setAnalyzeAutomatically(bool on) {
    details_->setAnalyzeAutomatically(on);
    writeBoolSetting(on, "analyzeAutomatically", SettingChange::analyzeAutomatically);
    // Turning it off leaves a running analysis running.
    if (on)
        analyzeAll();
}

void Library::setGroupBursts(bool on) {
    details_->setGroupBursts(on);
    writeBoolSetting(on, "groupBursts", SettingChange::groupBursts);
    regroup();
}

void Library::setBurstGap(double seconds) {
    details_->setBurstGap(seconds);
    settings_.set(QStringLiteral("burstGap"), seconds);
    settingNotice_.add(SettingChange::burstGap);
    // Dragging the gap slider must not regroup on every step.
    scheduleRegroup();
}

void Library::setBurstSplit(BurstSplit split) {
    details_->setBurstSplit(split);
    settings_.set(QStringLiteral("burstSplit"), int(split));
    settingNotice_.add(SettingChange::burstSplit);
    regroup();
}

void Library::setCollapseBursts(bool on) {
    details_->setCollapseBursts(on);
    writeBoolSetting(on, "collapseBursts", SettingChange::collapseBursts);
    filterChanged();
}

void Library::setAssistSettings(const AssistSettings& settings) {
    details_->setAssistSettings(settings);
    saveAssistSettings();
    settingNotice_.add(SettingChange::assistSettings);
    updateAssist();
}

void Library::setShowFaces(bool on) {
    view_->setShowFaces(on);
    writeBoolSetting(on, "showFaces", SettingChange::showFaces);
    if (on)
        analyzeCurrent();
}

// ---------------------------------------------------------------- fields with a rule of their own

void Library::setTarget(std::optional<int> target) {
    details_->setTarget(target);
    detailNotice_.add(DetailChange::target);
    if (!folder_->folderURL())
        return;
    const QString key = QStringLiteral("target:") + *folder_->folderURL();
    if (target)
        settings_.set(key, *target);
    else
        settings_.remove(key);
}

void Library::setPlacing(bool on) {
    if (on == locations_->placing())
        return;
    locations_->setPlacing(on);
    viewNotice_.add(ViewChange::placing);
    setSelectedKeys({});
    filterChanged();
}

// Search documents carry camera names, IPTC words and analysis labels; each of
// these tables changing makes them stale.
void Library::setMeta(QHash<QString, PhotoMeta> meta) {
    details_->setMeta(std::move(meta));
    browse_->clearSearchDocs();
    detailNotice_.add(DetailChange::meta);
}

void Library::setIPTC(QHash<QString, IPTCMeta> iptc) {
    details_->setIPTC(std::move(iptc));
    browse_->clearSearchDocs();
    detailNotice_.add(DetailChange::iptc);
}

void Library::setAnalysis(QHash<QString, PhotoAnalysis> analysis) {
    details_->setAnalysis(std::move(analysis));
    browse_->clearSearchDocs();
    detailNotice_.add(DetailChange::analysis);
}

void Library::setBursts(QHash<QString, BurstInfo> bursts) {
    details_->setBursts(std::move(bursts));
    detailNotice_.add(DetailChange::bursts);
}

void Library::setAssistNotes(QHash<QString, AssistNote> notes) {
    details_->setAssistNotes(std::move(notes));
    detailNotice_.add(DetailChange::assistNotes);
}

// ---------------------------------------------------------------- view state (not persisted)

void Library::setAutoAdvance(bool on) {
    view_->setAutoAdvance(on);
    viewNotice_.add(ViewChange::autoAdvance);
}

void Library::setGridColumns(int columns) {
    view_->setGridColumns(columns);
    viewNotice_.add(ViewChange::gridColumns);
}

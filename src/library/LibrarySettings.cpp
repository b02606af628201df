// The Library's persisted settings: how each is read at construction, written
// back on every assignment, and what a change sets off.

#include "library/Library.h"

#include "library/Assistant.h"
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

// Each setting lives in the state object of its area, and settings_ keeps the copy that outlasts
// the run. Loading fills the state objects directly, so it neither writes anything back nor raises
// a change notice. A setter goes the other way: state first, then settings_, then settingNotice_.
// The sort order, compact folders and faces also set off work, which comes last because it has to
// see the new value. The key texts used for loading and for writing must match, or a choice is
// lost at the next start.
void Library::loadSettings() {
    folder_->setShowFolders(settings_.boolValue(QStringLiteral("showFolders")).value_or(true));
    folder_->setCompactFolders(settings_.boolValue(QStringLiteral("compactFolders")).value_or(true));
    browse_->setShowFilterBar(settings_.boolValue(QStringLiteral("showFilterBar")).value_or(true));
    // The fallback counts only when no value can be read; a stored false stays false even where
    // the fallback is true.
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
    // 0.5 and 86400 are kept, while 0, -3, NaN and 90000 become 4. This differs from slideDelayMs,
    // which cuts 90000 down to 86400 instead of replacing it.
    sessionState_->setSlideshowInterval(std::isfinite(interval) && interval > 0 && interval <= 86400 ? interval : 4.0);
    details_->setBurstGap(settings_.doubleValue(QStringLiteral("burstGap")).value_or(2.0));
    // Only the exact text of the time order selects it.
    folder_->setSortOrder(settings_.stringValue(QStringLiteral("sortOrder")) == toString(SortOrder::time)
                              ? SortOrder::time
                              : SortOrder::folder);
    // The result stays optional so that each caller names its own fallback: sidecars for folders,
    // the library for cards.
    const auto stored = [this](const char* key) {
        return markStorageFromString(settings_.stringValue(QLatin1String(key)).value_or(QString()));
    };
    storageState_->setFolderStorageDefault(stored("storage.folders").value_or(MarkStorage::sidecars));
    storageState_->setCardStorageDefault(stored("storage.cards").value_or(MarkStorage::library));
    // There are two fallbacks in a row: no stored number counts as 0, and a number that
    // burstSplitFromInt does not accept gives off.
    details_->setBurstSplit(
        burstSplitFromInt(settings_.intValue(QStringLiteral("burstSplit")).value_or(0)).value_or(BurstSplit::off));
}

// The caller has already changed the state object, so whoever reacts to the notice finds the new
// value both there and in settings_. The key must be the one loadSettings reads.
void Library::writeBoolSetting(bool value, const char* key, SettingChange change) {
    settings_.set(QLatin1String(key), value);
    settingNotice_.add(change);
}

// ---------------------------------------------------------------- settings with nothing more to do

void Library::setSlideshowInterval(double seconds) {
    // A wait already running is not restarted: scheduleSlide reads the interval when it plans a
    // slide, so a new one counts from the next slide on.
    sessionState_->setSlideshowInterval(seconds);
    settings_.set(QStringLiteral("slideshowInterval"), seconds);
    settingNotice_.add(SettingChange::slideshowInterval);
}

void Library::setSlideshowLoops(bool on) {
    // advanceSlide asks for this only when it runs out of photos, so a change in the middle of a
    // show still decides how that show ends.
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

// ---------------------------------------------------------------- settings with follow-up work

void Library::setSortOrder(SortOrder order) {
    // The old order has to be read before it is overwritten, or the comparison below could never
    // see a change.
    const SortOrder old = folder_->sortOrder();
    folder_->setSortOrder(order);
    settings_.set(QStringLiteral("sortOrder"), toString(order));
    settingNotice_.add(SettingChange::sortOrder);
    // Choosing the same order again is still written and announced, but spares the sorting. resort
    // gets no argument, so the new order must be in place by now.
    if (order != old)
        resort();
}

void Library::setCompactFolders(bool on) {
    const bool old = folder_->compactFolders();
    folder_->setCompactFolders(on);
    writeBoolSetting(on, "compactFolders", SettingChange::compactFolders);
    // Only a real change is worth building the tree again, and it comes after the state is set for
    // the same reason as in setSortOrder.
    if (on != old)
        rebuildFolderTree();
}

void Library::setShowFaces(bool on) {
    view_->setShowFaces(on);
    writeBoolSetting(on, "showFaces", SettingChange::showFaces);
    // There is no comparison with the old value here: every call with true asks for the current
    // photo to be analysed, and switching off starts nothing.
    if (on)
        assistant_->analyzeCurrent();
}

// ---------------------------------------------------------------- view state (not persisted)

void Library::setAutoAdvance(bool on) {
    // This is announced through viewNotice_ and not settingNotice_, as nothing in settings_
    // changes; the same holds for the grid columns.
    view_->setAutoAdvance(on);
    viewNotice_.add(ViewChange::autoAdvance);
}

void Library::setGridColumns(int columns) {
    view_->setGridColumns(columns);
    viewNotice_.add(ViewChange::gridColumns);
}

/*
 * Builds the scrolling General page of the settings and keeps its controls in step with the
 * library. Each checkbox made through bind() is tied to a getter, a setter and one SettingChange
 * flag: a click goes out through the setter, and settingChanged comes back into refresh(), which
 * rereads just the controls whose flags are set. The storage and interval pickers follow the same
 * path with their own code in refresh(). The map tiles checkbox stands apart, reading and writing
 * the settings store directly. The constructor ends with a refresh of everything, so no control
 * needs an initial value before that.
 */
#include "views/GeneralSettings.h"

#include "app/core/Commands.h"
#include "library/Assistant.h"
#include "library/CardState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "location/MapTiles.h"
#include "model/MarkStore.h"
#include "platform/Settings.h"
#include "views/SettingsView.h"
#include "views/UpdateSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Adds a row with a label on the left and an empty box on the right; the caller fills and connects
// the box. The title is also the box's object name, so changing the text changes the name it is
// found by.
QComboBox* picker(QVBoxLayout* section, const QString& title) {
    // The section's layout must already belong to a widget, or the label and box would be created
    // without a parent.
    QWidget* parent = section->parentWidget();
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    auto* box = new QComboBox(parent);
    box->setObjectName(title);
    label->setBuddy(box);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(box);
    section->addLayout(row);
    return box;
}

// Keeps the storage value as item data, so that code reads the choice by value and the order of
// the list is free to change.
void fillStorages(QComboBox* box) {
    for (MarkStorage storage : allMarkStorages)
        box->addItem(Commands::storageLabel(storage), int(storage));
}

// Shows the library's value without sending signals, as this is not a choice by the user. A value
// that is not in the list gives index -1, an empty box.
void showStorage(QComboBox* box, MarkStorage storage) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(int(storage)));
}

}  // namespace

// The one list behind the interval picker. The constructor adds items in this order and refresh()
// uses a position in the list as the item index, so the two must not be sorted or filtered apart.
const QList<double>& GeneralSettings::slideshowIntervals() {
    static const QList<double> values = {2, 3, 4, 5, 8, 10, 15};
    return values;
}

// Rounds to whole seconds for display only; the picker keeps the exact value as item data.
QString GeneralSettings::intervalLabel(double seconds) {
    return QStringLiteral("%1 seconds").arg(qlonglong(std::llround(seconds)));
}

GeneralSettings::GeneralSettings(Library& library, AppUpdater& updater, QWidget* parent)
    : QScrollArea(parent), library_(library) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The content is resized to the width of the view, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(6);
    // The lambdas below capture this reference, which stands for the library object itself and not
    // for the local name, so they stay valid after the constructor returns.
    Library& lib = library_;

    QVBoxLayout* assist = SettingsForm::section(form, QStringLiteral("Assist"));
    // The getter reads from a state object while the setter goes through the object that acts on
    // the change. The other bound toggles are split the same way where the library has such a
    // pair.
    bind(
        SettingsForm::toggle(assist, QStringLiteral("Analyse photos after opening a folder"),
                             QStringLiteral("Faces, sharpness and what is in the photos, with on-device analysis "
                                            "on this computer. Needed for Assist, search and splitting bursts by "
                                            "content. Nothing is uploaded.")),
        SettingChange::analyzeAutomatically, [&lib] { return lib.details().analyzeAutomatically(); },
        [&lib](bool on) { lib.assistant().setAnalyzeAutomatically(on); });

    QVBoxLayout* marks = SettingsForm::section(form, QStringLiteral("Marks"));
    folderStorage_ = picker(marks, QStringLiteral("Folders"));
    cardStorage_ = picker(marks, QStringLiteral("Memory cards"));
    fillStorages(folderStorage_);
    fillStorages(cardStorage_);
    // The signal activated comes only from a choice by the user, not from filling the box or from
    // refresh(). It also comes when the same entry is picked again, so the setter can be called
    // with the value it already has.
    connect(folderStorage_, &QComboBox::activated, this, [this](int index) {
        library_.setFolderStorageDefault(MarkStorage(folderStorage_->itemData(index).toInt()));
    });
    connect(cardStorage_, &QComboBox::activated, this,
            [this](int index) { library_.setCardStorageDefault(MarkStorage(cardStorage_->itemData(index).toInt())); });
    SettingsForm::note(
        marks, QStringLiteral("Where picks, stars, labels, locations and metadata are kept. Existing .xmp sidecars "
                              "are always read; with Kelvo.json or the library they are never changed until you "
                              "choose File › Write XMP Sidecars, Import or Finish. File › Keep Marks In changes it "
                              "for the open folder only. Locations are not written into JPG, HEIC and DNG files with "
                              "Kelvo.json or the library, and file manager tags are off with the library."));

    QVBoxLayout* tags = SettingsForm::section(form, QStringLiteral("File manager"));
    bind(
        SettingsForm::toggle(tags, QStringLiteral("Show marks as file manager tags"),
                             QStringLiteral("Colour labels become file manager colours, picks and rejects get a "
                                            "\"Pick\" or \"Reject\" tag on the photo files.")),
        SettingChange::finderTags, [&lib] { return lib.storageState().finderTags(); },
        [&lib](bool on) { lib.setFinderTags(on); });
    // This button acts once on the whole folder, apart from the toggle above; refreshTagAll()
    // decides when it can be used.
    tagAll_ = new QPushButton(QStringLiteral("Tag all marked photos now"), content);
    tagAll_->setObjectName(tagAll_->text());
    // The library writes on its I/O queue; the button returns at once.
    connect(tagAll_, &QPushButton::clicked, this, [this] { library_.writeAllFinderTags(); });
    auto* tagRow = new QHBoxLayout;
    tagRow->addWidget(tagAll_);
    tagRow->addStretch(1);
    tags->addLayout(tagRow);

    QVBoxLayout* slideshow = SettingsForm::section(form, QStringLiteral("Slideshow"));
    interval_ = picker(slideshow, QStringLiteral("Each photo"));
    // The label is only for reading: the seconds go in as item data, which is what the handler
    // below passes on.
    for (double seconds : slideshowIntervals())
        interval_->addItem(intervalLabel(seconds), seconds);
    connect(interval_, &QComboBox::activated, this,
            [this](int index) { library_.setSlideshowInterval(interval_->itemData(index).toDouble()); });
    bind(
        SettingsForm::toggle(slideshow, QStringLiteral("Start again after the last photo")),
        SettingChange::slideshowLoops, [&lib] { return lib.sessionState().slideshowLoops(); },
        [&lib](bool on) { lib.setSlideshowLoops(on); });
    SettingsForm::note(slideshow,
                       QStringLiteral("Photo › Slideshow (S) plays the photos shown now, Slideshow of Picks just the "
                                      "picks, full screen. Space pauses, ← → step, Esc ends. Rating keys keep "
                                      "working."));

    QVBoxLayout* fullScreen = SettingsForm::section(form, QStringLiteral("Photo full screen"));
    bind(
        SettingsForm::toggle(fullScreen, QStringLiteral("Show thumbnails at the bottom")),
        SettingChange::fullScreenFilmstrip, [&lib] { return lib.view().fullScreenFilmstrip(); },
        [&lib](bool on) { lib.setFullScreenFilmstrip(on); });
    bind(
        SettingsForm::toggle(fullScreen, QStringLiteral("Hide overlays until the mouse is near them"),
                             QStringLiteral("The marks at the top and the thumbnails at the bottom appear only "
                                            "while the pointer is at that edge of the screen, so the photo stays "
                                            "clean.")),
        SettingChange::autoHideOverlays, [&lib] { return lib.view().autoHideOverlays(); },
        [&lib](bool on) { lib.setAutoHideOverlays(on); });

    QVBoxLayout* folders = SettingsForm::section(form, QStringLiteral("Folders"));
    bind(
        SettingsForm::toggle(folders, QStringLiteral("Show folder sidebar")), SettingChange::showFolders,
        [&lib] { return lib.folder().showFolders(); }, [&lib](bool on) { lib.setShowFolders(on); });
    bind(
        SettingsForm::toggle(folders, QStringLiteral("Ask when a memory card is inserted"),
                             QStringLiteral("While Kelvo is open, a new card brings up Cull Card or Import. In the "
                                            "file manager, right-click a folder or photos and choose Open With "
                                            "Kelvo, or drop them on Kelvo's window.")),
        SettingChange::offerInsertedCards, [&lib] { return lib.cards().offerInsertedCards(); },
        [&lib](bool on) { lib.setOfferInsertedCards(on); });
    bind(
        SettingsForm::toggle(folders, QStringLiteral("Return to the last photo"),
                             QStringLiteral("Reopening a folder, or coming back after Finish, shows the photo you "
                                            "were on, even if the folder is still being read")),
        SettingChange::resumeLastPhoto, [&lib] { return lib.view().resumeLastPhoto(); },
        [&lib](bool on) { lib.setResumeLastPhoto(on); });
    bind(
        SettingsForm::toggle(folders, QStringLiteral("Compact folder chains"),
                             QStringLiteral("Folders that hold only one sub-folder and no photos are shown as one "
                                            "row, e.g. main/folder/one/images")),
        SettingChange::compactFolders, [&lib] { return lib.folder().compactFolders(); },
        [&lib](bool on) { lib.setCompactFolders(on); });

    QVBoxLayout* locations = SettingsForm::section(form, QStringLiteral("Locations"));
    bind(
        SettingsForm::toggle(locations, QStringLiteral("Use GPX tracks found in the folder"),
                             QStringLiteral("When a folder or card holds .gpx files (from a phone app, watch or GPS "
                                            "logger), photos without a location are placed from them as soon as "
                                            "the folder opens, with the time shift and gap from Photo › Match GPX "
                                            "Track. One Undo takes it back.")),
        SettingChange::autoMatchGPX, [&lib] { return lib.locations().autoMatchGPX(); },
        [&lib](bool on) { lib.places().setAutoMatchGPX(on); });
    bind(
        SettingsForm::toggle(
            locations, QStringLiteral("Write location into JPG, HEIC and DNG files"),
            QStringLiteral("Locations placed on the map go into the photo file itself, where every app sees them "
                           "(Lightroom ignores sidecars for JPGs). Only the GPS tags change; the image data and "
                           "other metadata stay as they are, and each file is checked before it replaces the "
                           "original. Camera RAW files (CR3, NEF, ARW, RAF …) always use the XMP sidecar.")),
        SettingChange::embedLocation, [&lib] { return lib.locations().embedLocation(); },
        [&lib](bool on) { lib.places().setEmbedLocation(on); });
    // Only the map reads this one, from the store, each time it is shown.
    auto* tiles = SettingsForm::toggle(
        locations, QStringLiteral("Show OpenStreetMap tiles on the map"),
        QStringLiteral("Streets and places drawn by OpenStreetMap, fetched over the network and kept in the cache "
                       "folder. Without them the map shows its own offline land and borders."));
    // Set before the connection below, so that loading the value does not write it back. With
    // nothing stored the tiles are off, and so the page by itself starts no use of the network for
    // them.
    tiles->setChecked(Settings::shared().boolValue(QLatin1String(MapTiles::tilesKey)).value_or(false));
    connect(tiles, &QCheckBox::toggled, this,
            [](bool on) { Settings::shared().set(QLatin1String(MapTiles::tilesKey), on); });

    updates_ = new UpdateSettings(updater, content);
    form->addWidget(updates_);
    form->addStretch(1);
    // The scroll area takes ownership of the content here. The layout has to be in place by then,
    // or the content would not be sized by it.
    setWidget(content);

    // Every change comes back this way, also one made from a menu, so an open page does not go
    // stale.
    connect(&library_, &Library::settingChanged, this, &GeneralSettings::refresh);
    // Whether all photos can be tagged depends on the photos, the folder and its storage, and none
    // of these is a setting with a flag of its own here. Each therefore has its own connection to
    // refreshTagAll().
    connect(&library_, &Library::photosChanged, this, &GeneralSettings::refreshTagAll);
    connect(&library_, &Library::folderChanged, this, &GeneralSettings::refreshTagAll);
    connect(&library_, &Library::storageChanged, this, &GeneralSettings::refreshTagAll);
    // The complement of an empty set has every flag on, so this loads all controls. It must come
    // after the last bind(), as refresh() only reaches boxes that are in toggles_ by then.
    refresh(~SettingChanges());
}

// Ties a checkbox to the library and returns the same box. The change flag must be the one the
// library reports for this setting; with another, the box would keep an old state after a change
// from elsewhere. The box is not given its value here, that is left to refresh().
QCheckBox* GeneralSettings::bind(QCheckBox* box, SettingChange change, std::function<bool()> value,
                                 std::function<void(bool)> set) {
    // Written through the setter, so that its side effects (analysing, a new
    // folder tree) happen as they do from the menus.
    connect(box, &QCheckBox::toggled, this, [set = std::move(set)](bool on) { set(on); });
    toggles_.append({box, std::move(value), change});
    return box;
}

// Finds a bound checkbox by its object name, which must equal the title exactly. Only boxes added
// by bind() are searched, so the map tiles checkbox gives nullptr, as does an unknown title.
QCheckBox* GeneralSettings::toggle(const QString& title) const {
    for (const Bound& b : toggles_)
        if (b.box->objectName() == title)
            return b.box;
    return nullptr;
}

// Rereads the controls named in changes and leaves the others alone. With only finderTags set, one
// checkbox is updated, the pickers are skipped and the tag button is checked again.
void GeneralSettings::refresh(SettingChanges changes) {
    for (const Bound& b : toggles_) {
        if (!(changes & b.change))
            continue;
        // Without the blocker, setChecked() would send toggled and call the setter again for a
        // value that came from the library, repeating its side effects.
        const QSignalBlocker quiet(b.box);
        b.box->setChecked(b.value());
    }
    if (changes & SettingChange::folderStorageDefault)
        showStorage(folderStorage_, library_.storageState().folderStorageDefault());
    if (changes & SettingChange::cardStorageDefault)
        showStorage(cardStorage_, library_.storageState().cardStorageDefault());
    if (changes & SettingChange::slideshowInterval) {
        // A stored interval that is none of the choices shows no choice.
        const QSignalBlocker quiet(interval_);
        // The position in the list is the item index: an interval of 5 seconds is at index 3.
        interval_->setCurrentIndex(int(slideshowIntervals().indexOf(library_.sessionState().slideshowInterval())));
    }
    // The tag button has no entry in toggles_, so it needs its own check when this setting
    // changes.
    if (changes & SettingChange::finderTags)
        refreshTagAll();
}

void GeneralSettings::refreshTagAll() {
    // Off while the folder keeps its marks in the library, where the button
    // would do nothing: that storage never writes into the folder.
    tagAll_->setEnabled(library_.canWriteAllFinderTags());
}

// The settings window, offscreen: its tabs, the General tab's controls
// clicked for real and read back from the settings file by a new Library,
// hand-edited bad values falling back to their defaults, the Frame tab
// request, and the Updates section off and on (the feed served from
// 127.0.0.1). Screenshots go to the build's test-output folder.

#include "app/core/AppNotifications.h"
#include "app/core/AppUpdater.h"
#include "app/core/UpdateSignature.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MenuCommands.h"
#include "app/ui/Windows.h"
#include "library/CardState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Saving.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "model/MarkStore.h"
#include "platform/Settings.h"
#include "support/FeedServer.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/GeneralSettings.h"
#include "views/SettingsView.h"
#include "views/UpdateSettings.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

struct Store {
    QTemporaryDir dir;
    QString file = dir.filePath("settings.json");
};

// A library on its own settings file and a settings window on it, shown.
struct Window {
    explicit Window(const QString& file, AppUpdater* updater = nullptr, const QString& updateKey = {})
        : settings(file),
          lib(settings),
          own(updater ? nullptr : new AppUpdater(settings, updateKey)),
          window(lib, updater ? updater : own.get()) {}
    void show() {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    GeneralSettings& general() const { return *qobject_cast<GeneralSettings*>(window.view().page("general")); }

    Settings settings;
    Library lib;
    std::unique_ptr<AppUpdater> own;
    SettingsWindow window;
};

void save(const QString& name, QWidget* widget) {
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(widget->grab().save(file)) << qPrintable(file);
}

// A click on the box itself, scrolled into view first.
void click(GeneralSettings& general, QAbstractButton* button) {
    ASSERT_TRUE(button);
    general.ensureWidgetVisible(button);
    QPoint at = button->rect().center();
    if (qobject_cast<QCheckBox*>(button))
        at = QPoint(8, button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

// Opens the list with a click and clicks the entry, as a user does.
void choose(GeneralSettings& general, QComboBox* box, int index) {
    general.ensureWidgetVisible(box);
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(runUntil([&] { return list->isVisible(); }));
    // The list takes no release sooner than a double click after opening.
    runFor(QApplication::doubleClickInterval() + 100);
    const QRect item = list->visualRect(box->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    ASSERT_TRUE(runUntil([&] { return !list->isVisible(); }));
}

const QStringList toggleTitles = {
    "Analyse photos after opening a folder",
    "Show marks as file manager tags",
    "Start again after the last photo",
    "Show thumbnails at the bottom",
    "Hide overlays until the mouse is near them",
    "Show folder sidebar",
    "Ask when a memory card is inserted",
    "Return to the last photo",
    "Compact folder chains",
    "Use GPX tracks found in the folder",
    "Write location into JPG, HEIC and DNG files",
};

// Every General setting as a Library holds it, in the order of toggleTitles,
// then the two storages and the interval.
struct General {
    QList<bool> flags;
    MarkStorage folders;
    MarkStorage cards;
    double interval;
    bool operator==(const General&) const = default;

    static General of(const Library& lib) {
        return {{lib.details().analyzeAutomatically(), lib.storageState().finderTags(),
                 lib.sessionState().slideshowLoops(), lib.view().fullScreenFilmstrip(), lib.view().autoHideOverlays(),
                 lib.folder().showFolders(), lib.cards().offerInsertedCards(), lib.view().resumeLastPhoto(),
                 lib.folder().compactFolders(), lib.locations().autoMatchGPX(), lib.locations().embedLocation()},
                lib.storageState().folderStorageDefault(),
                lib.storageState().cardStorageDefault(),
                lib.sessionState().slideshowInterval()};
    }
    // What the window's controls show.
    static General shown(const GeneralSettings& g) {
        General s;
        for (const QString& title : toggleTitles)
            s.flags.append(g.toggle(title)->isChecked());
        s.folders = MarkStorage(g.folderStorage()->currentData().toInt());
        s.cards = MarkStorage(g.cardStorage()->currentData().toInt());
        s.interval = g.interval()->currentData().toDouble();
        return s;
    }
};

const General defaults{{true, false, true, true, false, true, true, true, true, true, false},
                       MarkStorage::sidecars,
                       MarkStorage::library,
                       4};

// A feed on 127.0.0.1 offering 99.0.0, signed with a key of its own, and a
// settings file that trusts that key.
struct SignedFeed {
    FeedServer server;
    std::optional<UpdateSignature::KeyPair> key = UpdateSignature::generate();
    SignedFeed() {
        const QByteArray payload =
            QJsonDocument(
                QJsonObject{{"version", "99.0.0"},
                            {"package", "kelvo_99.0.0_amd64.deb"},
                            {"sha256",
                             QString::fromLatin1(QCryptographicHash::hash("deb", QCryptographicHash::Sha256).toHex())},
                            {"notes", "Faster culling."}})
                .toJson(QJsonDocument::Compact);
        server.serve(
            "/feed.json",
            QJsonDocument(QJsonObject{{"payload", QString::fromLatin1(payload.toBase64())},
                                      {"signature", QString::fromLatin1(
                                                        UpdateSignature::sign(key->privateKey, payload)->toBase64())}})
                .toJson());
    }
    QString publicKey() const { return QString::fromLatin1(key->publicKey.toBase64()); }
    void configure(const QString& file) const {
        Settings settings(file);
        settings.set(AppUpdater::feedKey, server.url("/feed.json").toString());
        settings.set(AppUpdater::automaticKey, true);
    }
};

QMessageBox* updateWindow() {
    QMessageBox* found = nullptr;
    runUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == UpdateWindows::windowName && top->isVisible())
                found = qobject_cast<QMessageBox*>(top);
        return found != nullptr;
    });
    return found;
}

}  // namespace

TEST(SettingsWindow, FourTabsStartingAtGeneral) {
    Store store;
    Window w(store.file);
    w.show();
    SettingsView& view = w.window.view();
    EXPECT_EQ(view.tags(), QStringList({"general", "shortcuts", "frame", "metadata"}));
    QStringList titles;
    for (const QString& tag : view.tags())
        titles.append(view.title(tag));
    EXPECT_EQ(titles, QStringList({"General", "Shortcuts", "Frame", "Metadata"}));
    EXPECT_EQ(w.window.tab(), "general");
    EXPECT_EQ(w.window.size(), QSize(520, 640));
    EXPECT_EQ(w.window.windowTitle(), "Settings");

    // A tab picked with the mouse is the one shown.
    QTabBar* bar = view.tabWidget()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
    EXPECT_EQ(w.window.tab(), "frame");

    // A feature's page takes its tab's place, keeping the order.
    auto* editor = new QLabel("editor");
    view.addTab("shortcuts", "Shortcuts", "keyboard", editor);
    EXPECT_EQ(view.page("shortcuts"), editor);
    EXPECT_EQ(view.tags(), QStringList({"general", "shortcuts", "frame", "metadata"}));
    EXPECT_EQ(w.window.tab(), "frame");
    // And one installed beforehand is in every window built afterwards.
    SettingsView::installPage("metadata", [](Library&) { return new QLabel("codes"); });
    Window later(store.file);
    EXPECT_EQ(qobject_cast<QLabel*>(later.window.view().page("metadata"))->text(), "codes");
    SettingsView::installPage("metadata", nullptr);
}

// Every control, clicked: what it wrote is what a new Library reads from
// the same file, and the window built on that shows it.
TEST(SettingsWindow, GeneralTabClicksSurviveARestart) {
    Store store;
    General changed = defaults;
    {
        Window w(store.file);
        w.show();
        GeneralSettings& g = w.general();
        EXPECT_EQ(General::shown(g), defaults);
        EXPECT_EQ(General::of(w.lib), defaults);
        save("settings-general.png", &w.window);
        save("settings-general-form.png", g.form());

        for (int i = 0; i < toggleTitles.size(); ++i) {
            SCOPED_TRACE(toggleTitles[i].toStdString());
            click(g, g.toggle(toggleTitles[i]));
            changed.flags[i] = !changed.flags[i];
            EXPECT_EQ(General::of(w.lib).flags[i], changed.flags[i]);
        }
        // The mark-storage lists: three labelled choices in their order.
        QStringList labels;
        for (int i = 0; i < g.cardStorage()->count(); ++i)
            labels.append(g.cardStorage()->itemText(i));
        EXPECT_EQ(labels, QStringList({"XMP sidecars next to the photos", "One Kelvo.json file in the folder",
                                       "Kelvo library (nothing written to the folder)"}));
        choose(g, g.folderStorage(), 2);
        choose(g, g.cardStorage(), 1);
        choose(g, g.interval(), 5);
        changed.folders = MarkStorage::library;
        changed.cards = MarkStorage::folderFile;
        changed.interval = 10;
        EXPECT_EQ(General::of(w.lib), changed);
        EXPECT_EQ(General::shown(g), changed);
        w.settings.flush();
    }
    // The keys as they are named, with the kinds they are kept in.
    const QJsonObject file = QJsonDocument::fromJson(TestSupport::readAll(store.file)).object();
    EXPECT_EQ(file["analyzeAutomatically"], QJsonValue(false));
    EXPECT_EQ(file["storage.folders"], QJsonValue("library"));
    EXPECT_EQ(file["storage.cards"], QJsonValue("folderFile"));
    EXPECT_EQ(file["slideshowInterval"], QJsonValue(10.0));
    EXPECT_EQ(file["embedLocation"], QJsonValue(true));
    for (const char* key : {"finderTags", "slideshowLoops", "fullScreenFilmstrip", "autoHideOverlays", "showFolders",
                            "offerInsertedCards", "resumeLastPhoto", "compactFolders", "autoMatchGPX"})
        EXPECT_TRUE(file[key].isBool()) << key;

    Window again(store.file);
    EXPECT_EQ(General::of(again.lib), changed);
    EXPECT_EQ(General::shown(again.general()), changed);
}

TEST(SettingsWindow, SlideshowIntervalsAndMenusStayInStep) {
    Store store;
    Window w(store.file);
    w.show();
    QComboBox* interval = w.general().interval();
    QStringList labels;
    for (int i = 0; i < interval->count(); ++i)
        labels.append(interval->itemText(i));
    EXPECT_EQ(labels, QStringList({"2 seconds", "3 seconds", "4 seconds", "5 seconds", "8 seconds", "10 seconds",
                                   "15 seconds"}));
    EXPECT_EQ(interval->currentText(), "4 seconds");
    // A change made elsewhere (the Photo menu's toggles) shows here.
    w.lib.setAutoHideOverlays(true);
    w.lib.setSlideshowInterval(6);
    ASSERT_TRUE(
        runUntil([&] { return w.general().toggle("Hide overlays until the mouse is near them")->isChecked(); }));
    // An interval that is none of the choices shows no choice and stays.
    EXPECT_EQ(interval->currentIndex(), -1);
    EXPECT_EQ(w.lib.sessionState().slideshowInterval(), 6);
}

// Hand-edited values of the wrong kind or out of range: the default, and
// the window shows it.
TEST(SettingsWindow, BadStoredValuesFallBackToTheirDefaults) {
    const QStringList boolKeys = {"analyzeAutomatically", "finderTags",   "slideshowLoops",     "fullScreenFilmstrip",
                                  "autoHideOverlays",     "showFolders",  "offerInsertedCards", "resumeLastPhoto",
                                  "compactFolders",       "autoMatchGPX", "embedLocation"};
    QList<QPair<QString, QJsonValue>> cases;
    for (const QString& key : boolKeys)
        for (const QJsonValue& bad :
             {QJsonValue("yes"), QJsonValue(1), QJsonValue(QJsonValue::Null), QJsonValue(QJsonObject{{"on", true}})})
            cases.append({key, bad});
    for (const char* key : {"storage.folders", "storage.cards"})
        for (const QJsonValue& bad : {QJsonValue("cloud"), QJsonValue(2), QJsonValue(true), QJsonValue("")})
            cases.append({key, bad});
    for (const QJsonValue& bad : {QJsonValue("fast"), QJsonValue(-3), QJsonValue(0), QJsonValue(1e12),
                                  QJsonValue(false), QJsonValue(QJsonValue::Null)})
        cases.append({"slideshowInterval", bad});
    // The updater's keys too.
    cases.append({AppUpdater::automaticKey, QJsonValue("always")});

    for (const auto& [key, bad] : cases) {
        SCOPED_TRACE(
            (key + " = " + QJsonDocument(QJsonObject{{"v", bad}}).toJson(QJsonDocument::Compact)).toStdString());
        Store store;
        ASSERT_TRUE(
            TestSupport::writeFile(store.dir.path(), "settings.json", QJsonDocument(QJsonObject{{key, bad}}).toJson())
                .size());
        Window w(store.file);
        EXPECT_EQ(General::of(w.lib), defaults);
        EXPECT_EQ(General::shown(w.general()), defaults);
        EXPECT_FALSE(w.own->updatesOn());
        EXPECT_TRUE(w.general().updates()->offNote());
    }
}

TEST(SettingsWindow, TagAllNeedsTheToggleAndAnOpenFolder) {
    Store store;
    QTemporaryDir shoot;
    TestSupport::copyCameraJpegs(shoot.filePath("Shoot"), 2);
    Window w(store.file);
    w.show();
    QPushButton* tagAll = w.general().tagAllButton();
    EXPECT_EQ(tagAll->text(), "Tag all marked photos now");
    EXPECT_FALSE(tagAll->isEnabled());  // off, no folder
    click(w.general(), w.general().toggle("Show marks as file manager tags"));
    ASSERT_TRUE(w.lib.storageState().finderTags());
    EXPECT_FALSE(tagAll->isEnabled());  // no folder

    w.lib.open(shoot.filePath("Shoot"));
    ASSERT_TRUE(runUntil([&] { return w.lib.folder().photos().size() == 2 && !w.lib.folder().isLoading(); }));
    ASSERT_TRUE(runUntil([&] { return tagAll->isEnabled(); }));
    click(w.general(), w.general().toggle("Show marks as file manager tags"));
    EXPECT_TRUE(runUntil([&] { return !tagAll->isEnabled(); }));
    click(w.general(), w.general().toggle("Show marks as file manager tags"));
    EXPECT_TRUE(runUntil([&] { return tagAll->isEnabled(); }));

    // Keeping marks in the library, which never writes into the folder: the
    // button would do nothing, so it is off.
    w.lib.saving().setStorage(MarkStorage::library);
    ASSERT_TRUE(runUntil([&] { return w.lib.storageState().storage() == MarkStorage::library; }));
    EXPECT_TRUE(runUntil([&] { return !tagAll->isEnabled(); }));
    w.lib.saving().setStorage(MarkStorage::sidecars);
    EXPECT_TRUE(runUntil([&] { return tagAll->isEnabled(); }));
    w.lib.saving().setStorage(MarkStorage::library);
    ASSERT_TRUE(runUntil([&] { return !tagAll->isEnabled(); }));

    // The card default changes only folders opened later.
    choose(w.general(), w.general().cardStorage(), 1);
    EXPECT_EQ(w.lib.storageState().cardStorageDefault(), MarkStorage::folderFile);
    EXPECT_EQ(w.lib.storageState().storage(), MarkStorage::library);
    w.lib.closeFolder();
    EXPECT_TRUE(w.lib.folder().photos().isEmpty());
    EXPECT_TRUE(runUntil([&] { return !tagAll->isEnabled(); }, 3000));
}

// The export sheet's frame button: it works on a closed window and on an
// open one showing another tab, and once taken the request is gone.
TEST(SettingsWindow, FrameRequestSwitchesToTheFrameTab) {
    Store store;
    {
        Window w(store.file);
        ASSERT_FALSE(w.window.isVisible());
        FrameSettingsRequest::request();
        EXPECT_TRUE(w.window.isVisible());
        EXPECT_EQ(w.window.tab(), "frame");
        EXPECT_FALSE(FrameSettingsRequest::openTab());

        w.window.view().setTab("general");
        FrameSettingsRequest::request();
        EXPECT_EQ(w.window.tab(), "frame");
        EXPECT_FALSE(FrameSettingsRequest::openTab());

        // Closed on General and opened again: General.
        w.window.view().setTab("general");
        w.window.close();
        w.window.bringForward();
        EXPECT_EQ(w.window.tab(), "general");
    }
    // A request made before the window exists waits for its first showing.
    FrameSettingsRequest::openTab() = true;
    Window w(store.file);
    EXPECT_EQ(w.window.tab(), "general");
    w.show();
    EXPECT_EQ(w.window.tab(), "frame");
    EXPECT_FALSE(FrameSettingsRequest::openTab());
}

TEST(SettingsWindow, UpdatesOffWithoutAKey) {
    Store store;
    Window w(store.file);
    w.show();
    UpdateSettings* updates = w.general().updates();
    ASSERT_TRUE(updates->offNote());
    EXPECT_EQ(updates->offNote()->text(), "Development build: updates are off.");
    EXPECT_FALSE(updates->checkNow());
    EXPECT_FALSE(updates->automatic());
    EXPECT_TRUE(updates->findChildren<QAbstractButton*>().isEmpty());
    w.general().ensureWidgetVisible(updates);
    save("settings-updates-off.png", updates);

    // The menu item says where updates come from, and asks no one.
    KelvoApp app({"kelvo"});
    QAction* check = app.menus().action("Check for Updates…");
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    QMessageBox* note = updateWindow();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "Kelvo is updated by your package manager.");
    save("settings-updates-menu-off.png", note);
    note->close();
    EXPECT_FALSE(AppUpdater::shared().updatesOn());
    EXPECT_EQ(AppUpdater::shared().requestCount(), 0);
}

TEST(SettingsWindow, UpdatesOnWithAKey) {
    Store store;
    SignedFeed feed;
    feed.configure(store.file);
    {
        Window w(store.file, nullptr, feed.publicKey());
        w.show();
        UpdateSettings* updates = w.general().updates();
        EXPECT_FALSE(updates->offNote());
        ASSERT_TRUE(updates->automatic() && updates->checkNow());
        EXPECT_EQ(updates->automatic()->text(), "Check for updates automatically");
        EXPECT_TRUE(updates->automatic()->isChecked());
        EXPECT_TRUE(updates->checkNow()->isEnabled());
        w.general().ensureWidgetVisible(updates);
        save("settings-updates-on.png", updates);

        click(w.general(), updates->checkNow());
        EXPECT_FALSE(updates->checkNow()->isEnabled());  // while the check runs
        QMessageBox* offer = updateWindow();
        ASSERT_TRUE(offer);
        EXPECT_TRUE(updates->checkNow()->isEnabled());
        EXPECT_EQ(feed.server.hits("/feed.json"), 1);
        EXPECT_EQ(offer->text(), "Kelvo 99.0.0 is available; you have " + AppUpdater::currentVersion() + ".");
        QStringList buttons;
        for (QAbstractButton* b : offer->buttons())
            buttons.append(b->text());
        EXPECT_TRUE(buttons.contains("Install Update"));
        EXPECT_TRUE(buttons.contains("Later"));
        EXPECT_EQ(updates->status()->text(), offer->text());
        save("settings-updates-offer.png", offer);
        offer->close();
        save("settings-updates-checked.png", updates);

        click(w.general(), updates->automatic());
        EXPECT_FALSE(w.own->checksAutomatically());
        w.settings.flush();
    }
    // Reopened, the switch reads what was kept.
    Window again(store.file, nullptr, feed.publicKey());
    EXPECT_FALSE(again.general().updates()->automatic()->isChecked());
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}

// With a key, the menu item checks, and is off while a check runs.
TEST(SettingsWindow, CheckForUpdatesMenuItemChecks) {
    Store store;
    SignedFeed feed;
    feed.configure(store.file);
    Settings settings(store.file);
    Library lib(settings);
    AppUpdater updater(settings, feed.publicKey());
    QMainWindow window;
    MenuCommands menus(window, lib, {.updater = &updater});
    QAction* check = menus.action("Check for Updates…");
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    EXPECT_FALSE(check->isEnabled());
    QMessageBox* offer = updateWindow();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->text(), "Kelvo 99.0.0 is available; you have " + AppUpdater::currentVersion() + ".");
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(updater.requestCount(), 1);
    offer->close();
}

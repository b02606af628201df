// The Shortcuts tab and the shortcut reference, on real widgets on the
// offscreen platform: keys and mouse buttons recorded in the tab are what
// the culling window of the same run answers to, and the reference shows
// them. Screenshots of the tab while recording and of the reference go to
// the build's test-output folder.

#include "app/core/KeyBindings.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "app/ui/Windows.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/ViewState.h"
#include "platform/Settings.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/SettingsView.h"
#include "views/SheetHost.h"
#include "views/ShortcutSettings.h"
#include "views/ShortcutsSheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;
using Outcome = ShortcutSettings::Recorded::Outcome;

namespace {

// A temporary folder holding count camera JPEGs under "Keys". Members are initialised in
// declaration order, so root has to stay above folder, whose path is built from it. The files last
// as long as the struct, because QTemporaryDir deletes its directory when it is destroyed.
struct Shoot {
    QTemporaryDir root;
    QString folder = root.filePath("Keys");
    explicit Shoot(int count) { TestSupport::copyCameraJpegs(folder, count); }
};

// The application with a folder open and the culling view holding the keyboard.
struct CullingRun {
    // The order of these members matters. The application is given the shoot's folder on its
    // command line and lib refers into the application, so each needs the one above it.
    // Destruction runs the other way, so the application is gone before the photos are deleted.
    Shoot shoot{3};
    KelvoApp app{{"kelvo", shoot.folder}};
    Library& lib = app.library();
    SessionView* session = nullptr;

    CullingRun() {
        // Every run starts from the default keys, whatever an earlier test saved.
        KeyBindings::of(lib).set(KeyMap::defaults());
        // The session pointer stays null until the window has been started and its root view can
        // be asked for it.
        app.start();
        // An EXPECT, because the fatal ASSERT macros return from the function and cannot be used
        // in a constructor. A folder that fails to load is reported here, but the test body still
        // runs. The 3 matches the count given to shoot above.
        EXPECT_TRUE(runUntil([&] { return lib.folder().photos().size() == 3 && !lib.folder().isLoading(); }));
        // Marks stay on the photo they were made on, so each key's effect shows.
        lib.setAutoAdvance(false);
        session = app.mainWindow().rootView()->sessionView();
    }
    // Reads the mark of the current photo afresh on every call, so it can be polled inside
    // runUntil while a key press takes effect.
    Flag flag() const { return lib.marks().mark(lib.browse().current()).flag; }
    // The culling window has the keyboard again.
    void backToCulling() {
        // Activation and focus changes arrive through the event loop, so the focus is waited for
        // instead of assumed. A failed ASSERT here leaves only this helper, and the calling test
        // carries on.
        app.mainWindow().activateWindow();
        ASSERT_TRUE(runUntil([&] { return session->isVisible() && QApplication::focusWidget() == session; }));
    }
};

// The tab in a window of its own, as the settings window will hold it.
std::unique_ptr<ShortcutSettings> openEditor(Library& lib) {
    // The caller owns the editor. Tests declare it after their CullingRun, so it is destroyed
    // before the library it was built on.
    auto editor = std::make_unique<ShortcutSettings>(lib);
    editor->resize(520, 640);
    editor->show();
    editor->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    return editor;
}

// Starts a recording the way a user does, by clicking the row's key button, and leaves it running:
// the caller supplies the key or button that ends it. It may also be called while another row is
// recording, in which case the checks show that the recording has moved to this action.
void record(ShortcutSettings& editor, KeyAction action) {
    QTest::mouseClick(editor.keyButton(action), Qt::LeftButton);
    ASSERT_EQ(editor.recording(), action);
    ASSERT_TRUE(editor.watching());
    EXPECT_EQ(editor.keyText(action), ShortcutSettings::recordingPrompt);
}

// Only builds the path of a screenshot in the output folder; writing the file is up to the caller.
QString saved(const QString& path) {
    return TestSupport::outputFolder() + QLatin1Char('/') + path;
}

}  // namespace

// ------------------------------------------------------------------ editor → culling view

TEST(ShortcutEditor, ARecordedKeyIsWhatTheCullingWindowAnswersTo) {
    CullingRun run;
    Library& lib = run.lib;
    auto editor = openEditor(lib);

    // Pick moves from P to W: the tab shows the prompt while it waits.
    record(*editor, KeyAction::pick);
    runFor(50);  // the row takes the prompt's width
    EXPECT_GE(editor->keyButton(KeyAction::pick)->width(), editor->keyButton(KeyAction::pick)->sizeHint().width());
    ASSERT_TRUE(editor->grab().save(saved("shortcut-editor-recording.png")));
    // The key goes to the row's button. The map keeps the letter in lower case, "w", while the row
    // shows it as "W".
    QTest::keyClick(editor->keyButton(KeyAction::pick), Qt::Key_W);
    EXPECT_FALSE(editor->recording());
    EXPECT_FALSE(editor->watching());
    EXPECT_EQ(editor->keyText(KeyAction::pick), "W");
    EXPECT_EQ(KeyBindings::of(lib).map().action("w"), KeyAction::pick);

    run.backToCulling();
    // The old key does nothing any more ...
    QTest::keyClick(run.session, Qt::Key_P);
    // Nothing is expected to happen, so there is no condition to wait for. The event loop runs for
    // a fixed time so that a late effect of the key would still be caught by the next check.
    runFor(100);
    EXPECT_EQ(run.flag(), Flag::none);
    // ... the new one picks.
    QTest::keyClick(run.session, Qt::Key_W);
    ASSERT_TRUE(runUntil([&] { return run.flag() == Flag::pick; }));

    // Reject moves from X to the middle mouse button.
    editor->activateWindow();
    record(*editor, KeyAction::reject);
    // The left click inside record() starts the recording and this middle click on the same button
    // is what gets bound.
    QTest::mouseClick(editor->keyButton(KeyAction::reject), Qt::MiddleButton);
    EXPECT_FALSE(editor->recording());
    EXPECT_EQ(editor->keyText(KeyAction::reject), "Middle click");
    run.backToCulling();
    QTest::keyClick(run.session, Qt::Key_X);
    runFor(100);
    // The flag is still the pick left by W. Had X kept its old meaning, it would read reject by
    // now.
    EXPECT_EQ(run.flag(), Flag::pick);
    QTest::mouseClick(run.session, Qt::MiddleButton, Qt::NoModifier, QPoint(40, 40));
    ASSERT_TRUE(runUntil([&] { return run.flag() == Flag::reject; }));

    // What the tab recorded is what a new run starts with.
    const KeyMap stored = KeyMap::load(lib.settings());
    // Read back from the settings and not from the live bindings, which shows that recording also
    // saves. The stored names differ from the shown ones: "mouse3" is what the row calls "Middle
    // click".
    EXPECT_EQ(stored.key(KeyAction::pick), "w");
    EXPECT_EQ(stored.key(KeyAction::reject), "mouse3");
}

// The recording belongs to the editor, but the key is sent to the session view in another window.
// The editor therefore has to see input for the whole application while it is watching, and has to
// keep that input from the window it was meant for.
TEST(ShortcutEditor, AKeyPressedInTheCullingWindowIsRecordedThereAndDoesNothingElse) {
    CullingRun run;
    Library& lib = run.lib;
    auto editor = openEditor(lib);
    record(*editor, KeyAction::pick);
    run.backToCulling();
    // Ctrl+K is a menu shortcut of the culling window (Edit Metadata…): while
    // recording it is the K key and opens nothing.
    QTest::keyClick(run.session, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(editor->recording());
    EXPECT_EQ(KeyBindings::of(lib).map().action("k"), KeyAction::pick);
    // A key serves one action at a time, so with K on pick, peaking is left without a key.
    EXPECT_FALSE(KeyBindings::of(lib).map().key(KeyAction::peaking));
    runFor(100);
    EXPECT_FALSE(lib.view().sheet());
    EXPECT_EQ(run.flag(), Flag::none);
    // Plain K now picks, which confirms that Ctrl was dropped when the key was recorded.
    QTest::keyClick(run.session, Qt::Key_K);
    ASSERT_TRUE(runUntil([&] { return run.flag() == Flag::pick; }));
}

// ------------------------------------------------------------------ recording

TEST(ShortcutEditor, WhatEachKeyDoesWhileRecording) {
    CullingRun run;
    Library& lib = run.lib;
    // The cases fall into three kinds. A character is bound without its modifiers, so Ctrl+X gives
    // "x". Keys such as Esc, Space or F5 end the recording and leave pick on "p". A modifier
    // pressed alone changes nothing and the prompt stays. Shift+1 arrives as the exclamation mark
    // and is bound as that character, not as "1".
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool ends;
        const char* pickKey;    // pick's key afterwards, "" for none
        const char* pickShown;  // the row's text afterwards
    } cases[] = {
        {"X", Qt::Key_X, Qt::NoModifier, true, "x", "X"},
        {"Shift+X", Qt::Key_X, Qt::ShiftModifier, true, "x", "X"},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true, "x", "X"},
        {"Alt+X", Qt::Key_X, Qt::AltModifier, true, "x", "X"},
        {"Meta+X", Qt::Key_X, Qt::MetaModifier, true, "x", "X"},
        {"Ctrl+7", Qt::Key_7, Qt::ControlModifier, true, "7", "7"},
        {"Shift+1", Qt::Key_Exclam, Qt::ShiftModifier, true, "!", "!"},
        {"slash", Qt::Key_Slash, Qt::NoModifier, true, "/", "/"},
        {"Esc", Qt::Key_Escape, Qt::NoModifier, true, "p", "P"},
        {"Space", Qt::Key_Space, Qt::NoModifier, true, "p", "P"},
        {"Return", Qt::Key_Return, Qt::NoModifier, true, "p", "P"},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, true, "p", "P"},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, true, "p", "P"},
        {"Left", Qt::Key_Left, Qt::NoModifier, true, "p", "P"},
        {"F5", Qt::Key_F5, Qt::NoModifier, true, "p", "P"},
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, false, "p", "Press a key or button…"},
        {"Ctrl alone", Qt::Key_Control, Qt::ControlModifier, false, "p", "Press a key or button…"},
    };
    auto editor = openEditor(lib);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from pick on P. Without this, the "x" bound by the first cases would
        // still be there when Esc is expected to leave "p".
        KeyBindings::of(lib).set(KeyMap::defaults());
        record(*editor, KeyAction::pick);
        QTest::keyClick(editor->keyButton(KeyAction::pick), c.key, c.mods);
        EXPECT_EQ(!editor->recording(), c.ends);
        EXPECT_EQ(editor->watching(), !c.ends);
        EXPECT_EQ(KeyBindings::of(lib).map().key(KeyAction::pick).value_or(""), QString::fromUtf8(c.pickKey));
        EXPECT_EQ(editor->keyText(KeyAction::pick), QString::fromUtf8(c.pickShown));
        // The cases with a modifier alone leave the recording on; it is ended here so that the
        // next record() starts from an idle editor.
        editor->stopRecording();
    }
    // The key another action held moves, and that action shows "—".
    KeyBindings::of(lib).set(KeyMap::defaults());
    record(*editor, KeyAction::pick);
    QTest::keyClick(editor->keyButton(KeyAction::pick), Qt::Key_X, Qt::ShiftModifier);
    EXPECT_EQ(editor->keyText(KeyAction::reject), "—");
    // A row without a key has nothing to remove, so its remove button is hidden as well.
    EXPECT_FALSE(editor->removeButton(KeyAction::reject)->isVisible());
    EXPECT_FALSE(KeyBindings::of(lib).map().key(KeyAction::reject));
}

// Calls the static rule directly, without an application or widgets, so key code, modifiers and
// text can be combined freely, including pairs that a simulated key press would not produce.
TEST(ShortcutEditor, RecordingRuleForCharacters) {
    // Text Qt gives besides the key code: with Ctrl a control character,
    // from other layouts letters beyond ASCII.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        // Only bind comes with a key; for pass and refuse the bound text is empty.
        Outcome outcome;
        QString bound;
    } cases[] = {
        {Qt::Key_X, Qt::ControlModifier, QString(QChar(0x18)), Outcome::bind, "x"},
        {Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, QString(), Outcome::bind, "x"},
        {Qt::Key_Adiaeresis, Qt::ShiftModifier, QStringLiteral("Ä"), Outcome::bind, QStringLiteral("ä")},
        {Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"), Outcome::bind, QStringLiteral("é")},
        {Qt::Key_Plus, Qt::ShiftModifier, QStringLiteral("+"), Outcome::bind, "+"},
        {Qt::Key_unknown, Qt::NoModifier, QStringLiteral("€"), Outcome::bind, QStringLiteral("€")},
        {Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ab"), Outcome::pass, ""},
        {Qt::Key_unknown, Qt::NoModifier, QString(), Outcome::pass, ""},
        {Qt::Key_Dead_Acute, Qt::NoModifier, QString(), Outcome::pass, ""},
        {Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7f)), Outcome::refuse, ""},
        {Qt::Key_Home, Qt::NoModifier, QString(), Outcome::refuse, ""},
        {Qt::Key_Space, Qt::ControlModifier, QString(QChar(0)), Outcome::refuse, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.key));
        // The text decides where it is one printable character: "€" is bound although its key code
        // is unknown, and "Ä" is bound in lower case as "ä". For Ctrl+X the text is the control
        // character 0x18, so the letter comes from the key code and gives "x". Two characters,
        // "ab", are passed over, and Space is refused even with Ctrl held.
        const ShortcutSettings::Recorded r = ShortcutSettings::recorded(c.key, c.mods, c.text);
        // Compared as numbers so that a failure prints readable values.
        EXPECT_EQ(int(r.outcome), int(c.outcome));
        EXPECT_EQ(r.key, c.bound);
    }
}

TEST(ShortcutEditor, MouseButtonsWhileRecording) {
    CullingRun run;
    Library& lib = run.lib;
    auto editor = openEditor(lib);
    struct Case {
        // The numbering carries on from the middle button, mouse3: Back and Forward are Qt's first
        // and second extra buttons and become mouse4 and mouse5, so ExtraButton3 is mouse6. Only
        // the middle button has a shown name of its own.
        Qt::MouseButton button;
        const char* key;
        const char* shown;
    } cases[] = {
        {Qt::MiddleButton, "mouse3", "Middle click"},
        {Qt::BackButton, "mouse4", "Mouse 4"},
        {Qt::ForwardButton, "mouse5", "Mouse 5"},
        {Qt::ExtraButton3, "mouse6", "Mouse 6"},
    };
    // The bindings are not reset between cases. An action holds one key, so each new button
    // replaces the one before it on reject.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        record(*editor, KeyAction::reject);
        // Sent to the editor itself and not to the row's button: while recording, a button counts
        // wherever in the tab it is pressed.
        QTest::mouseClick(editor.get(), c.button, Qt::NoModifier, QPoint(10, 10));
        EXPECT_FALSE(editor->recording());
        EXPECT_EQ(KeyBindings::of(lib).map().key(KeyAction::reject), QString::fromUtf8(c.key));
        EXPECT_EQ(editor->keyText(KeyAction::reject), QString::fromUtf8(c.shown));
    }

    // Left and right clicks elsewhere leave the recording on; a click on
    // another row's key records that row instead.
    record(*editor, KeyAction::pick);
    QTest::mouseClick(editor.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(editor.get(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(editor->recording(), KeyAction::pick);
    record(*editor, KeyAction::unflag);
    // The row that lost the recording goes back to showing its key, and its binding is untouched.
    // The Q that follows goes to unflag alone.
    EXPECT_EQ(editor->keyText(KeyAction::pick), "P");
    QTest::keyClick(editor.get(), Qt::Key_Q);
    EXPECT_EQ(KeyBindings::of(lib).map().action("q"), KeyAction::unflag);
    EXPECT_EQ(KeyBindings::of(lib).map().key(KeyAction::pick), "p");
}

TEST(ShortcutEditor, PresetsAndRemovedKeys) {
    CullingRun run;
    Library& lib = run.lib;
    auto editor = openEditor(lib);
    // Gives grid a key of its own, W, so that the preset chosen below has something custom to
    // replace.
    record(*editor, KeyAction::grid);
    QTest::keyClick(editor.get(), Qt::Key_W);

    QMenu* menu = editor->presetButton()->menu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles.append(a->text());
    EXPECT_EQ(titles, QStringList({"Kelvo", "Lightroom", "Photo Mechanic"}));

    // A preset replaces every binding, the custom one too; a recording goes on.
    record(*editor, KeyAction::pick);
    // The entries are picked by position, which relies on the titles checked just above: 1 is
    // Lightroom and 2 is Photo Mechanic.
    menu->actions()[1]->trigger();
    EXPECT_EQ(editor->recording(), KeyAction::pick);
    EXPECT_EQ(editor->keyText(KeyAction::slideshow), "—");
    EXPECT_EQ(editor->keyText(KeyAction::collapseBursts), "S");
    EXPECT_EQ(editor->keyText(KeyAction::grid), "G");
    EXPECT_EQ(KeyBindings::of(lib).map(), KeyMap::preset(KeyMap::Preset::lightroom));
    // While pick is recording its row shows the prompt, so the recording has to end before the row
    // can be checked for the next preset's key.
    editor->stopRecording();
    menu->actions()[2]->trigger();
    EXPECT_EQ(editor->keyText(KeyAction::pick), "T");

    // Removing a key hides the row's remove button and keeps it removed.
    QAbstractButton* remove = editor->removeButton(KeyAction::pick);
    ASSERT_TRUE(remove->isVisible());
    EXPECT_EQ(remove->toolTip(), "Remove the key");
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_FALSE(remove->isVisible());
    EXPECT_EQ(editor->keyText(KeyAction::pick), "—");
    const auto stored = lib.settings().value("keymap");
    ASSERT_TRUE(stored && stored->isObject());
    // A removed key is stored as an empty string under the action's name instead of being left
    // out. Loading turns that back into no key, so the removal outlasts the run, and the preset's
    // other keys, such as "i" for metadata, are kept.
    EXPECT_EQ(stored->toObject().value("pick"), QJsonValue(""));
    EXPECT_FALSE(KeyMap::load(lib.settings()).key(KeyAction::pick));
    EXPECT_EQ(KeyMap::load(lib.settings()).key(KeyAction::metadata), "i");
}

TEST(ShortcutEditor, LeavingTheTabStopsRecording) {
    CullingRun run;
    Library& lib = run.lib;
    QTabWidget tabs;
    // Adding the editor to the tab widget hands it over to Qt's parent ownership, so it is not
    // deleted by hand. The tab widget is declared after run and is destroyed before the library.
    auto* editor = new ShortcutSettings(lib);
    tabs.addTab(new QLabel("General"), "General");
    tabs.addTab(editor, "Shortcuts");
    tabs.setCurrentIndex(1);
    tabs.resize(520, 640);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    record(*editor, KeyAction::pick);
    tabs.setCurrentIndex(0);
    EXPECT_FALSE(editor->recording());
    EXPECT_FALSE(editor->watching());
    // If the editor were still watching, this W would be bound to pick. The key staying "p" shows
    // that it was not captured.
    QTest::keyClick(&tabs, Qt::Key_W);
    EXPECT_EQ(KeyBindings::of(lib).map().key(KeyAction::pick), "p");

    // The window closed while recording: the same.
    tabs.setCurrentIndex(1);
    record(*editor, KeyAction::pick);
    // Closing only hides the window, which lives on the stack, so the editor can still be asked
    // whether it is watching.
    tabs.close();
    EXPECT_FALSE(editor->watching());
    run.backToCulling();
    QTest::keyClick(run.session, Qt::Key_W);
    runFor(100);
    EXPECT_EQ(KeyBindings::of(lib).map().key(KeyAction::pick), "p");
    // W has no part in picking under the default keys, so the flag stays empty as well as the
    // binding staying on P.
    EXPECT_EQ(run.flag(), Flag::none);
}

// ------------------------------------------------------------------ the reference

namespace {

// Finds a row by its group and its exact title and returns a copy of the first match, or nullopt
// when there is none. Taking the first is enough because titles are distinct within a group, which
// the next test checks.
std::optional<ShortcutsSheet::Row> rowOf(const QList<QList<ShortcutsSheet::Group>>& columns, const QString& group,
                                         const QString& title) {
    for (const auto& column : columns)
        for (const auto& g : column)
            if (g.title == group)
                for (const auto& r : g.rows)
                    if (r.title == title)
                        return r;
    return std::nullopt;
}

}  // namespace

TEST(ShortcutReference, RowsFollowTheKeyMap) {
    using S = ShortcutsSheet;
    // The rows are computed from a key map alone, so the content of the reference can be checked
    // without showing the sheet.
    const auto defaults = S::columns(KeyMap::defaults());
    ASSERT_EQ(defaults.size(), 3);
    QStringList layout;
    for (const auto& column : defaults) {
        QStringList names;
        for (const auto& g : column)
            names.append(g.title);
        layout.append(names.join("+"));
    }
    // Each entry is one column, its group titles joined from top to bottom, so this pins both the
    // columns and the order of groups in them.
    EXPECT_EQ(layout, QStringList({"Browse+Rate", "View+Check", "Commands"}));
    EXPECT_EQ(rowOf(defaults, "Rate", "Pick")->keys, "P");
    EXPECT_EQ(rowOf(defaults, "Rate", "Stars")->keys, "1 2 3 4 5");
    EXPECT_EQ(rowOf(defaults, "Rate", "Red, yellow, green, blue label")->keys, "6 7 8 9");
    EXPECT_EQ(rowOf(defaults, "View", "Zoom in / out")->keys, "+ -");
    EXPECT_EQ(rowOf(defaults, "Check", "RAW render / camera JPEG")->keys, "R");
    // This row shows two keys: the menu shortcut in its keys and the action's own key, T by
    // default, inside its title. Rebinding the action therefore changes the title, which matters
    // when looking the row up.
    EXPECT_EQ(rowOf(defaults, "Commands", "Edit metadata (T)")->keys, "Ctrl+K");
    EXPECT_EQ(rowOf(defaults, "Browse", "Previous / next burst")->keys, "Alt+← Alt+→");
    EXPECT_EQ(rowOf(defaults, "Browse", "Filter bar")->keys, "\\");

    const auto lightroom = S::columns(KeyMap::preset(KeyMap::Preset::lightroom));
    EXPECT_EQ(rowOf(lightroom, "View", "Slideshow")->keys, "—");
    EXPECT_EQ(rowOf(lightroom, "View", "Loupe")->keys, "E");
    EXPECT_EQ(rowOf(lightroom, "View", "Collapse bursts")->keys, "S");

    KeyMap custom = KeyMap::defaults();
    // Setting an action to nullopt takes its key away. The row is then found only under the title
    // with the dash, so the lookup further down is itself the check.
    custom.set(std::nullopt, KeyAction::metadata);
    custom.set(QStringLiteral("mouse3"), KeyAction::pick);
    const auto changed = S::columns(custom);
    EXPECT_TRUE(rowOf(changed, "Commands", "Edit metadata (—)"));
    EXPECT_EQ(rowOf(changed, "Rate", "Pick")->keys, "Middle click");

    // Titles are distinct within a group.
    for (const auto& column : defaults)
        for (const auto& g : column) {
            QSet<QString> titles;
            for (const auto& r : g.rows) {
                EXPECT_FALSE(titles.contains(r.title)) << r.title.toStdString();
                titles.insert(r.title);
            }
        }
}

TEST(ShortcutReference, QuestionMarkShowsTheKeysInUseAndChangeKeysOpensSettings) {
    CullingRun run;
    Library& lib = run.lib;
    RootView* root = run.app.mainWindow().rootView();
    // A key the user moved shows where it is now.
    auto editor = openEditor(lib);
    record(*editor, KeyAction::pick);
    QTest::keyClick(editor.get(), Qt::Key_W);
    // Hidden so that the culling window can take the keyboard again; the binding has already been
    // made.
    editor->hide();
    run.backToCulling();

    QTest::keyClick(run.session, Qt::Key_Question, Qt::ShiftModifier);
    // The library's state and the visible host are both waited for, since the sheet is read and
    // clicked as a widget afterwards.
    ASSERT_TRUE(runUntil([&] { return lib.view().sheet() && root->sheetHost()->isVisible(); }));
    auto* sheet = qobject_cast<ShortcutsSheet*>(root->sheetHost()->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(sheet->width(), 860);
    EXPECT_EQ(rowOf(sheet->shown(), "Rate", "Pick")->keys, "W");
    // Each drawn key cap carries its key as its accessible name. This checks what is on screen,
    // where the rows above only check the data: W is drawn, and P no longer appears on any cap.
    QStringList caps;
    for (QWidget* cap : sheet->findChildren<QWidget*>("shortcuts.cap"))
        caps.append(cap->accessibleName());
    EXPECT_TRUE(caps.contains("W"));
    EXPECT_FALSE(caps.contains("P"));
    // Every row's title fits on its line.
    for (QLabel* title : sheet->findChildren<QLabel*>("shortcuts.row"))
        EXPECT_GE(title->width(), title->sizeHint().width()) << title->text().toStdString();
    ASSERT_TRUE(run.app.mainWindow().grab().save(saved("shortcut-reference.png")));

    // A change while the sheet is up shows at once.
    KeyMap map = KeyBindings::of(lib).map();
    map.set(QStringLiteral("mouse4"), KeyAction::reject);
    // The map taken above is a copy, so the edit counts only once it is set. The next check runs
    // without turning the event loop, which requires the open sheet to update within this call.
    KeyBindings::of(lib).set(map);
    EXPECT_EQ(rowOf(sheet->shown(), "Rate", "Reject")->keys, "Mouse 4");

    // "Done" closes it; "Change Keys…" closes it and brings the settings up.
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("shortcuts.done"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet() && !root->sheetHost()->isVisible(); }));
    run.app.menus().action("Keyboard Shortcuts")->trigger();
    ASSERT_TRUE(runUntil([&] { return lib.view().sheet() && root->sheetHost()->isVisible(); }));
    // Looked up again after reopening, so the test does not depend on the closed sheet's widget
    // being reused.
    sheet = qobject_cast<ShortcutsSheet*>(root->sheetHost()->sheet());
    ASSERT_NE(sheet, nullptr);
    // Confirms that the settings are still closed, so that their appearing below can only come
    // from the button.
    EXPECT_FALSE(run.app.settingsWindow().isVisible());
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("shortcuts.changeKeys"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet() && run.app.settingsWindow().isVisible(); }));
    EXPECT_EQ(run.app.settingsWindow().tab(), "shortcuts");
}

TEST(ShortcutEditor, TheSettingsWindowsShortcutsTabIsTheEditor) {
    CullingRun run;
    run.app.menus().action("Settings…")->trigger();
    SettingsWindow& settings = run.app.settingsWindow();
    ASSERT_TRUE(runUntil([&] { return settings.isVisible(); }));
    settings.view().setTab("shortcuts");
    // The cast gives null for any other kind of page, so this shows that the tab holds the real
    // editor and not merely something under the same name.
    auto* editor = qobject_cast<ShortcutSettings*>(settings.view().page("shortcuts"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(runUntil([&] { return editor->isVisible(); }));
    record(*editor, KeyAction::reject);
    QTest::keyClick(editor->keyButton(KeyAction::reject), Qt::Key_Q);
    EXPECT_EQ(editor->keyText(KeyAction::reject), "Q");
    // Lets the row settle with its new text before the screenshot is taken.
    runFor(50);
    ASSERT_TRUE(settings.grab().save(saved("settings-shortcuts.png")));
    // Another tab chosen while recording: nothing is captured any more.
    record(*editor, KeyAction::pick);
    settings.view().setTab("general");
    EXPECT_FALSE(editor->watching());

    run.backToCulling();
    QTest::keyClick(run.session, Qt::Key_Q);
    // Q was recorded for reject in the settings window, so it rejects here. Had the abandoned
    // recording for pick still been on, it would have taken this Q and the photo would have stayed
    // unmarked.
    ASSERT_TRUE(runUntil([&] { return run.flag() == Flag::reject; }));
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}

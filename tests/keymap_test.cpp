/*
 * Checks the table that gives a key action at most one key, from action names and presets to
 * storing the table and sharing it within a library. The plain tests change and query maps in
 * memory. The fixture tests put either a saved map or hand-made JSON into a temporary settings
 * file and compare what loading makes of it. The last test goes through the object that holds the
 * map in use, where setting a map also saves and announces it.
 */
#include "app/core/KeyMap.h"
#include "app/core/KeyBindings.h"
#include "platform/Settings.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QSet>

// Lets GoogleTest print an action by name when a check fails. It has to be in the same namespace
// as KeyAction, because it is found by argument lookup, which would miss it in the unnamed
// namespace below.
inline void PrintTo(KeyAction a, std::ostream* os) {
    *os << toString(a).toStdString();
}

namespace {

// A settings store of its own per test, never the user's.
struct KeyMapStore : ::testing::Test {
    // Comes before the settings because their path is taken from it while the members are being
    // built.
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.json")};

    // Writes the raw table without going through KeyMap::save, so tests can store what saving
    // would not produce.
    void store(const QJsonObject& table) { settings.set("keymap", table); }

    // Every default binding except the given actions, as an earlier version stored it.
    static QJsonObject storedWithout(std::initializer_list<KeyAction> left) {
        // A left-out action has no entry at all. That differs from an entry with an empty key,
        // which means deliberately unbound.
        QJsonObject table;
        for (KeyAction a : allKeyActions())
            if (std::find(left.begin(), left.end(), a) == left.end())
                table.insert(toString(a), defaultKey(a));
        return table;
    }
};

}  // namespace

TEST(KeyAction, ThirtyThreeActionsWithRawNamesAndTitles) {
    // Asserted first, since taking the front and back of an empty list would be undefined.
    ASSERT_EQ(allKeyActions().size(), 33);
    EXPECT_EQ(allKeyActions().front(), KeyAction::pick);
    EXPECT_EQ(allKeyActions().back(), KeyAction::slideshow);
    QSet<QString> names;
    for (KeyAction a : allKeyActions()) {
        names.insert(toString(a));
        EXPECT_EQ(keyActionFromString(toString(a)), a);
        EXPECT_FALSE(title(a).isEmpty());
    }
    // The set drops repeats, so a full count proves that no two actions share a name.
    EXPECT_EQ(names.size(), 33);
    EXPECT_EQ(toString(KeyAction::acceptSuggestion), "acceptSuggestion");
    EXPECT_EQ(title(KeyAction::zoom), "Zoom fit / 100% at the pointer (hold for a quick look)");
    EXPECT_EQ(title(KeyAction::stars1), "1 star");
    EXPECT_FALSE(keyActionFromString("Pick"));
    EXPECT_FALSE(keyActionFromString("teleport"));
}

TEST(KeyMap, PresetsBindNoKeyTwice) {
    for (KeyMap::Preset p : allPresets()) {
        const KeyMap map = KeyMap::preset(p);
        QSet<QString> distinct;
        for (const QString& k : map.keys)
            distinct.insert(k);
        // If two actions had the same key the set would be smaller than the table.
        EXPECT_EQ(distinct.size(), map.keys.size()) << toString(p).toStdString();
        EXPECT_EQ(presetFromString(toString(p)), p);
    }
    EXPECT_EQ(toString(KeyMap::Preset::photoMechanic), "Photo Mechanic");
    EXPECT_EQ(KeyMap::preset(KeyMap::Preset::kelvo), KeyMap::defaults());
    // The defaults bind every action; a preset may bind fewer, as the Lightroom one does with the
    // slideshow.
    EXPECT_EQ(KeyMap::defaults().keys.size(), 33);
}

TEST(KeyMap, PresetLookups) {
    struct Row {
        KeyMap::Preset preset;
        const char* key;
        std::optional<KeyAction> action;
    };
    // "P" finds the action bound to "p", since lookup lowers the case. Both "=" and "+" zoom in
    // although an action has only one key. Rows without an action pin keys that must stay free in
    // that preset.
    const Row rows[] = {
        {KeyMap::Preset::kelvo, "h", KeyAction::lockZoom},
        {KeyMap::Preset::kelvo, "s", KeyAction::slideshow},
        {KeyMap::Preset::kelvo, "P", KeyAction::pick},
        {KeyMap::Preset::kelvo, "=", KeyAction::zoomIn},
        {KeyMap::Preset::kelvo, "+", KeyAction::zoomIn},
        {KeyMap::Preset::kelvo, "-", KeyAction::zoomOut},
        {KeyMap::Preset::kelvo, "q", std::nullopt},
        {KeyMap::Preset::lightroom, "s", KeyAction::collapseBursts},
        {KeyMap::Preset::lightroom, "e", KeyAction::loupe},
        {KeyMap::Preset::lightroom, ".", KeyAction::nextFace},
        {KeyMap::Preset::lightroom, ",", KeyAction::metadata},
        {KeyMap::Preset::lightroom, "i", KeyAction::inspector},
        {KeyMap::Preset::lightroom, "l", std::nullopt},
        {KeyMap::Preset::lightroom, "b", std::nullopt},
        {KeyMap::Preset::lightroom, "t", std::nullopt},
        {KeyMap::Preset::photoMechanic, "t", KeyAction::pick},
        {KeyMap::Preset::photoMechanic, "i", KeyAction::metadata},
        {KeyMap::Preset::photoMechanic, "o", KeyAction::inspector},
        {KeyMap::Preset::photoMechanic, "p", std::nullopt},
        {KeyMap::Preset::photoMechanic, "s", KeyAction::slideshow},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KeyMap::preset(r.preset).action(r.key), r.action) << toString(r.preset).toStdString() << " " << r.key;
    EXPECT_FALSE(KeyMap::preset(KeyMap::Preset::lightroom).key(KeyAction::slideshow));
}

TEST(KeyMap, SetMovesAKeyAndLowerCasesIt) {
    KeyMap map = KeyMap::defaults();
    map.set(QStringLiteral("mouse4"), KeyAction::pick);
    // A key belongs to one action, so giving it to reject takes it from pick, which is left with
    // none instead of falling back to its default.
    map.set(QStringLiteral("mouse4"), KeyAction::reject);
    EXPECT_FALSE(map.key(KeyAction::pick));
    EXPECT_EQ(map.action("mouse4"), KeyAction::reject);
    EXPECT_EQ(map.action("x"), std::nullopt);  // reject's old key became free

    // Stored in lower case, because lookups compare with the lowered key.
    map.set(QStringLiteral("P"), KeyAction::pick);
    EXPECT_EQ(map.key(KeyAction::pick), QStringLiteral("p"));

    // Taking a key held by another action unbinds that action only.
    map.set(QStringLiteral("g"), KeyAction::pick);
    EXPECT_FALSE(map.key(KeyAction::grid));
    EXPECT_EQ(map.action("p"), std::nullopt);
    EXPECT_EQ(map.action("G"), KeyAction::pick);

    // Setting no key unbinds the action and frees "g"; the grid action that lost it earlier does
    // not get it back.
    map.set(std::nullopt, KeyAction::pick);
    EXPECT_FALSE(map.key(KeyAction::pick));
    EXPECT_EQ(map.action("g"), std::nullopt);
    EXPECT_EQ(map.key(KeyAction::map), QStringLiteral("m"));
}

TEST(KeyMap, MouseTitlesAndShownKeys) {
    EXPECT_EQ(KeyMap::mouseTitle("mouse3"), QStringLiteral("Middle click"));
    EXPECT_EQ(KeyMap::mouseTitle("mouse5"), QStringLiteral("Mouse 5"));
    EXPECT_EQ(KeyMap::mouseTitle("mouse12"), QStringLiteral("Mouse 12"));
    // Only lower-case "mouse" followed directly by digits and nothing else is a mouse button.
    // Anything else gives no title, which also covers ordinary letters such as "m".
    for (const char* none : {"mouse", "mousex", "mouse 4", "mouse4 ", "p", "m", "Mouse4", "mouse+"})
        EXPECT_FALSE(KeyMap::mouseTitle(none)) << none;

    // Ordinary keys are shown in upper case, mouse buttons by their title.
    EXPECT_EQ(KeyMap::displayed("p"), "P");
    EXPECT_EQ(KeyMap::displayed("+"), "+");
    EXPECT_EQ(KeyMap::displayed("mouse4"), "Mouse 4");
    EXPECT_EQ(KeyMap::displayed("mouse3"), "Middle click");

    EXPECT_EQ(KeyMap::mouseName(Qt::LeftButton), "mouse1");
    EXPECT_EQ(KeyMap::mouseName(Qt::MiddleButton), "mouse3");
    EXPECT_EQ(KeyMap::mouseName(Qt::BackButton), "mouse4");
    EXPECT_EQ(KeyMap::mouseName(Qt::ForwardButton), "mouse5");
    // No button gives an empty name, the same text that stands for an unbound action when stored.
    EXPECT_EQ(KeyMap::mouseName(Qt::NoButton), "");
}

TEST_F(KeyMapStore, NothingStoredOrUnusableGivesTheDefaults) {
    EXPECT_EQ(KeyMap::load(settings), KeyMap::defaults());
    settings.set("keymap", QStringLiteral("p=pick"));
    EXPECT_EQ(KeyMap::load(settings), KeyMap::defaults());
    // One key that is not a string makes the whole table unusable, so pick does not get "q"
    // either.
    QJsonObject table{{"pick", "q"}, {"reject", 5}};
    store(table);
    EXPECT_EQ(KeyMap::load(settings), KeyMap::defaults());
}

TEST_F(KeyMapStore, SaveWritesAllActionsAndLoadsBack) {
    KeyMap map = KeyMap::preset(KeyMap::Preset::lightroom);
    map.set(QStringLiteral("mouse4"), KeyAction::pick);
    map.save(settings);
    const QJsonObject stored = settings.value("keymap")->toObject();
    // Unbound actions are written too, with an empty key. Loading needs that to tell them from
    // actions the stored table has never heard of.
    EXPECT_EQ(stored.size(), 33);
    EXPECT_EQ(stored.value("slideshow").toString(), "");
    EXPECT_EQ(stored.value("pick").toString(), "mouse4");
    EXPECT_EQ(KeyMap::load(settings), map);

    // The store file itself holds it, for the next start.
    settings.flush();
    // A second object on the same file sees only what was flushed, as the next start would.
    Settings reread(settings.file());
    EXPECT_EQ(KeyMap::load(reread), map);
}

TEST_F(KeyMapStore, OlderStoredMapsGainTheLaterActionsWhereFree) {
    // Two actions without an entry, whose default keys "h" and "s" no other action holds, get
    // those defaults on loading.
    store(storedWithout({KeyAction::lockZoom, KeyAction::slideshow}));
    KeyMap loaded = KeyMap::load(settings);
    EXPECT_EQ(loaded.key(KeyAction::lockZoom), QStringLiteral("h"));
    EXPECT_EQ(loaded.key(KeyAction::slideshow), QStringLiteral("s"));
    EXPECT_EQ(loaded, KeyMap::defaults());

    // "s" already taken by the user's pick key: the slideshow stays unbound.
    QJsonObject table = storedWithout({KeyAction::lockZoom, KeyAction::slideshow});
    // Replaces the entry for pick, so "p" is free and "s" is taken. Each missing action is judged
    // by itself: the slideshow gets nothing while lockZoom still gets "h".
    table.insert("pick", "s");
    store(table);
    loaded = KeyMap::load(settings);
    EXPECT_FALSE(loaded.key(KeyAction::slideshow));
    EXPECT_EQ(loaded.action("s"), KeyAction::pick);
    EXPECT_EQ(loaded.key(KeyAction::lockZoom), QStringLiteral("h"));
}

TEST_F(KeyMapStore, AnUnboundActionStaysUnbound) {
    KeyMap map = KeyMap::defaults();
    map.set(std::nullopt, KeyAction::slideshow);
    map.save(settings);
    // The saved empty key keeps loading from handing back the default "s", although that key is
    // free.
    EXPECT_FALSE(KeyMap::load(settings).key(KeyAction::slideshow));
}

TEST_F(KeyMapStore, StoredEntriesAreTakenAsTheyAre) {
    // Empty keys and unknown names are skipped; other actions without an
    // entry stay unbound; an upper-case stored key is kept and never matches.
    store(QJsonObject{{"pick", "P"}, {"reject", ""}, {"teleport", "q"}, {"grid", "g"}});
    const KeyMap loaded = KeyMap::load(settings);
    EXPECT_EQ(loaded.key(KeyAction::pick), QStringLiteral("P"));
    // Lookup lowers the pressed key but not the stored one, so neither "p" nor "P" can reach an
    // action stored under "P".
    EXPECT_EQ(loaded.action("p"), std::nullopt);
    EXPECT_FALSE(loaded.key(KeyAction::reject));
    EXPECT_FALSE(loaded.key(KeyAction::loupe));
    EXPECT_EQ(loaded.action("q"), std::nullopt);
    // Only the three later actions get their defaults.
    EXPECT_EQ(loaded.key(KeyAction::photoMode), QStringLiteral("v"));
    EXPECT_EQ(loaded.key(KeyAction::lockZoom), QStringLiteral("h"));
    EXPECT_EQ(loaded.key(KeyAction::slideshow), QStringLiteral("s"));
    // Two stored bindings, pick and grid, plus the three defaults filled in; unbound actions take
    // no place in the table.
    EXPECT_EQ(loaded.keys.size(), 5);
}

// The map in use is one per library: read from the library's settings, and on
// a change saved there and announced once.
TEST(KeyBindings, OnePerLibraryReadFromItsSettingsSavedAndAnnounced) {
    LibraryHarness::Fixture f;
    const KeyMap stored = KeyMap::preset(KeyMap::Preset::lightroom);
    // Saved before the library is first asked for, so the bindings find this map when they are
    // made.
    stored.save(f.settings());
    Library& lib = f.library();
    KeyBindings& bindings = KeyBindings::of(lib);
    // Compares addresses: asking twice must give the same object, or a change made through one
    // would be missed by the other.
    EXPECT_EQ(&KeyBindings::of(lib), &bindings);
    EXPECT_EQ(bindings.map(), stored);

    int announced = 0;
    QObject::connect(&bindings, &KeyBindings::changed, [&] { ++announced; });
    KeyMap changed = stored;
    changed.set(QString("k"), KeyAction::pick);
    // One call has to do three things, checked in turn: signal once, hold the new map and save it.
    bindings.set(changed);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(KeyBindings::of(lib).map(), changed);
    EXPECT_EQ(KeyMap::load(f.settings()), changed);

    // A library made again on the same settings reads the saved map.
    f.resetLibrary();
    // The earlier reference belonged to the library just replaced, so the new library is asked for
    // its own bindings.
    EXPECT_EQ(KeyBindings::of(f.library()).map(), changed);
}

/*
 * Turns a typed character or mouse-button name into a culling action, and loads, saves, edits and
 * labels the table behind that. Fixed rows, indexed by the action's value, supply the stored
 * names, titles and default keys, while a KeyMap holds only the bindings in force. Binding through
 * set() takes a key away from its earlier holder; load() and the presets write into the hash
 * directly, so there nothing does that for them.
 */
#include "app/core/KeyMap.h"

#include "platform/Settings.h"

#include <QJsonObject>

#include <bit>

namespace {

// Renaming this would leave maps already saved unread and put their users back on the defaults.
const QString storedKey = QStringLiteral("keymap");

// `name` is written to the settings, so changing one orphans the stored entry; `title` is display
// text and can change freely.
struct ActionRow {
    KeyAction action;
    const char* name;
    const char* title;
    const char* key;
};

// Indexed by the enumeration's value; rowsAreInOrder() below keeps it so.
constexpr ActionRow rows[keyActionCount] = {
    {KeyAction::pick, "pick", "Pick (toggle)", "p"},
    {KeyAction::reject, "reject", "Reject (toggle)", "x"},
    {KeyAction::unflag, "unflag", "Clear pick / reject", "u"},
    {KeyAction::stars0, "stars0", "No stars", "0"},
    {KeyAction::stars1, "stars1", "1 star", "1"},
    {KeyAction::stars2, "stars2", "2 stars", "2"},
    {KeyAction::stars3, "stars3", "3 stars", "3"},
    {KeyAction::stars4, "stars4", "4 stars", "4"},
    {KeyAction::stars5, "stars5", "5 stars", "5"},
    {KeyAction::red, "red", "Red label", "6"},
    {KeyAction::yellow, "yellow", "Yellow label", "7"},
    {KeyAction::green, "green", "Green label", "8"},
    {KeyAction::blue, "blue", "Blue label", "9"},
    {KeyAction::loupe, "loupe", "Loupe", "l"},
    {KeyAction::grid, "grid", "Grid (toggle)", "g"},
    {KeyAction::map, "map", "Map (toggle)", "m"},
    {KeyAction::compare, "compare", "Compare (toggle)", "c"},
    {KeyAction::zoom, "zoom", "Zoom fit / 100% at the pointer (hold for a quick look)", "z"},
    {KeyAction::zoomIn, "zoomIn", "Zoom in", "+"},
    {KeyAction::zoomOut, "zoomOut", "Zoom out", "-"},
    {KeyAction::lockZoom, "lockZoom", "Lock zoom while browsing", "h"},
    {KeyAction::inspector, "inspector", "Info panel", "i"},
    {KeyAction::folders, "folders", "Folder sidebar", "f"},
    {KeyAction::photoMode, "photoMode", "Photo full screen", "v"},
    {KeyAction::nextFace, "nextFace", "Zoom to next face", "e"},
    {KeyAction::faces, "faces", "Face close-ups strip", "y"},
    {KeyAction::clipping, "clipping", "Clipping warning", "j"},
    {KeyAction::peaking, "peaking", "Focus peaking", "k"},
    {KeyAction::raw, "raw", "RAW render / camera JPEG", "r"},
    {KeyAction::collapseBursts, "collapseBursts", "Collapse bursts", "b"},
    {KeyAction::acceptSuggestion, "acceptSuggestion", "Accept Assist suggestion", "a"},
    {KeyAction::metadata, "metadata", "Edit metadata", "t"},
    {KeyAction::slideshow, "slideshow", "Slideshow", "s"},
};

// Compares each row's action with its index at compile time. If keyActionCount goes up to 34
// without a new row, the last element is zero-filled, its action reads as pick (0) instead of 33,
// and the build stops. Only keyActionCount rows are looked at, so that number has to grow along
// with the enumeration.
constexpr bool rowsAreInOrder() {
    for (int i = 0; i < keyActionCount; ++i)
        if (int(rows[i].action) != i)
            return false;
    return true;
}
static_assert(rowsAreInOrder());

// Actions that came after the first stored maps; a map stored before them
// gains their default keys where those are still free.
constexpr KeyAction addedLater[] = {KeyAction::photoMode, KeyAction::lockZoom, KeyAction::slideshow};

// The index is not range-checked: `action` must be a declared enumerator, not a number cast from
// elsewhere.
const ActionRow& row(KeyAction action) {
    return rows[int(action)];
}

struct PresetRow {
    KeyMap::Preset preset;
    const char* name;
};

// A new preset needs an entry here and in allPresets(), and a case in KeyMap::preset() for its
// differences from the defaults.
constexpr PresetRow presetRows[] = {
    {KeyMap::Preset::kelvo, "Kelvo"},
    {KeyMap::Preset::lightroom, "Lightroom"},
    {KeyMap::Preset::photoMechanic, "Photo Mechanic"},
};

}  // namespace

const QList<KeyAction>& allKeyActions() {
    // Built from the rows on the first call and kept for the life of the process, so callers may
    // hold on to the reference.
    static const QList<KeyAction> all = [] {
        QList<KeyAction> list;
        for (const ActionRow& r : rows)
            list.append(r.action);
        return list;
    }();
    return all;
}

QString toString(KeyAction action) {
    return QLatin1String(row(action).name);
}

std::optional<KeyAction> keyActionFromString(const QString& name) {
    for (const ActionRow& r : rows)
        if (name == QLatin1String(r.name))
            return r.action;
    return std::nullopt;
}

QString title(KeyAction action) {
    return QString::fromUtf8(row(action).title);
}

QString defaultKey(KeyAction action) {
    return QLatin1String(row(action).key);
}

size_t qHash(KeyAction action, size_t seed) {
    // The cast selects Qt's overload for int; passing the action itself would call this function
    // again without end.
    return ::qHash(int(action), seed);
}

QString toString(KeyMap::Preset preset) {
    for (const PresetRow& r : presetRows)
        if (r.preset == preset)
            return QLatin1String(r.name);
    return {};
}

std::optional<KeyMap::Preset> presetFromString(const QString& name) {
    for (const PresetRow& r : presetRows)
        if (name == QLatin1String(r.name))
            return r.preset;
    return std::nullopt;
}

const QList<KeyMap::Preset>& allPresets() {
    static const QList<KeyMap::Preset> all = {KeyMap::Preset::kelvo, KeyMap::Preset::lightroom,
                                              KeyMap::Preset::photoMechanic};
    return all;
}

KeyMap KeyMap::defaults() {
    KeyMap map;
    for (const ActionRow& r : rows)
        map.keys.insert(r.action, QLatin1String(r.key));
    return map;
}

KeyMap KeyMap::preset(Preset preset) {
    // Presets are edits to the default table. The assignments below do not go through set(), so an
    // action whose key is given away must be moved or removed by hand, or two actions would share
    // that key.
    KeyMap map = defaults();
    switch (preset) {
        case Preset::kelvo:
            break;
        case Preset::lightroom:
            // "l", "b" and "t" are free in this preset; the slideshow has no key.
            map.keys[KeyAction::loupe] = QStringLiteral("e");
            // Loupe has just taken "e", this action's default, so it has to move.
            map.keys[KeyAction::nextFace] = QStringLiteral(".");
            map.keys[KeyAction::metadata] = QStringLiteral(",");
            map.keys[KeyAction::collapseBursts] = QStringLiteral("s");
            map.keys[KeyAction::inspector] = QStringLiteral("i");
            // Collapse bursts now holds "s". Once saved, this missing entry becomes "", which
            // keeps load() from treating the slideshow as an action the map never knew.
            map.keys.remove(KeyAction::slideshow);
            break;
        case Preset::photoMechanic:
            // "p" is free in this preset.
            map.keys[KeyAction::pick] = QStringLiteral("t");
            // The moves form a chain: pick took "t" from metadata, metadata takes "i" from the
            // inspector, and the inspector goes to "o", which no default uses.
            map.keys[KeyAction::metadata] = QStringLiteral("i");
            map.keys[KeyAction::inspector] = QStringLiteral("o");
            break;
    }
    return map;
}

KeyMap KeyMap::load() {
    return load(Settings::shared());
}

KeyMap KeyMap::load(const Settings& settings) {
    const auto stored = settings.value(storedKey);
    if (!stored || !stored->isObject())
        return defaults();
    const QJsonObject table = stored->toObject();
    // A single value that is not a string discards the whole stored map; it is never loaded in
    // part.
    for (auto it = table.begin(); it != table.end(); ++it)
        if (!it.value().isString())
            return defaults();

    // Stored keys are taken as they are: the map was written by us or by an
    // earlier version, and a key held twice is not worth a repair here.
    KeyMap map;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QString key = it.value().toString();
        // An empty string is how save() records an unbound action; in memory that is a missing
        // entry.
        if (key.isEmpty())
            continue;
        // Names that match no action are skipped, and since save() writes known actions only, they
        // are not written again.
        if (const auto action = keyActionFromString(it.key()))
            map.keys.insert(*action, key);
    }

    // An entry that is present, even as "", is the user's choice; only a
    // missing one stands for an action the stored map never knew.
    for (KeyAction action : addedLater) {
        if (table.contains(toString(action)))
            continue;
        // If the stored map has "s" on collapse bursts and no slideshow entry, the slideshow stays
        // unbound; if "s" is free, the slideshow gets it. This has to run after the loop above,
        // when all stored keys are in place to compare with.
        const QString key = defaultKey(action);
        bool taken = false;
        for (auto it = map.keys.cbegin(); it != map.keys.cend(); ++it)
            if (it.value() == key)
                taken = true;
        if (!taken)
            map.keys.insert(action, key);
    }
    return map;
}

void KeyMap::save() const {
    save(Settings::shared());
}

void KeyMap::save(Settings& settings) const {
    QJsonObject table;
    for (KeyAction action : allKeyActions())
        table.insert(toString(action), keys.value(action));
    settings.set(storedKey, table);
}

void KeyMap::set(const std::optional<QString>& key, KeyAction action) {
    if (!key) {
        keys.remove(action);
        return;
    }
    const QString lower = key->toLower();
    // The hash is keyed by action, so finding who holds a key means walking all entries. erase()
    // returns the next valid iterator, which is why only the other branch advances. On the default
    // map, binding "X" to pick stores "x" for it, leaves reject unbound and frees "p".
    for (auto it = keys.begin(); it != keys.end();) {
        if (it.key() != action && it.value() == lower)
            it = keys.erase(it);
        else
            ++it;
    }
    keys.insert(action, lower);
}

std::optional<KeyAction> KeyMap::action(const QString& key) const {
    QString lower = key.toLower();
    // On many keyboards "+" is Shift with the "=" key, so this lets zooming in work without Shift:
    // on the default map both characters give zoomIn.
    if (lower == QLatin1String("="))
        lower = QStringLiteral("+");
    // Declared order makes the answer stable for a stored map that holds a
    // key twice.
    for (KeyAction a : allKeyActions()) {
        const auto it = keys.constFind(a);
        if (it != keys.constEnd() && *it == lower)
            return a;
    }
    return std::nullopt;
}

std::optional<QString> KeyMap::key(KeyAction action) const {
    const auto it = keys.constFind(action);
    if (it == keys.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> KeyMap::mouseTitle(const QString& key) {
    static const QLatin1String prefix("mouse");
    if (!key.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = QStringView(key).mid(prefix.size());
    if (rest.isEmpty())
        return std::nullopt;
    // A whole decimal number: digits with at most a sign in front, nothing else
    // (toLongLong alone would also take surrounding spaces).
    qsizetype first = (rest.front() == u'-' || rest.front() == u'+') ? 1 : 0;
    if (first == rest.size())
        return std::nullopt;
    for (qsizetype i = first; i < rest.size(); ++i)
        if (rest[i] < u'0' || rest[i] > u'9')
            return std::nullopt;
    bool ok = false;
    // Digits alone can still overflow 64 bits; `ok` is then false and there is no title. Signs and
    // leading zeros pass, so "mouse+3" and "mouse03" are both the middle click.
    const qlonglong n = rest.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (n == 3)
        return QStringLiteral("Middle click");
    return QStringLiteral("Mouse ") + QString::number(n);
}

QString KeyMap::displayed(const QString& key) {
    if (const auto mouse = mouseTitle(key))
        return *mouse;
    // A malformed mouse name also ends up here: a bare "mouse" is shown as "MOUSE".
    return key.toUpper();
}

QString KeyMap::mouseName(Qt::MouseButton button) {
    // Qt's middle button has the value 4, binary 100: two trailing zeros plus 1 make "mouse3". No
    // button and combinations are turned away first, since neither has a single bit position to
    // count.
    const auto bits = static_cast<unsigned>(button);
    if (bits == 0 || !std::has_single_bit(bits))
        return {};
    // Qt numbers its buttons by bit (left, right, middle, back, forward, ...),
    // the same order as the button numbers the stored names count from 1.
    return QStringLiteral("mouse") + QString::number(std::countr_zero(bits) + 1);
}

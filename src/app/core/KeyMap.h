#pragma once
// Which single key or extra mouse button runs which one-key culling action.
// The keys with fixed meanings (arrows, Space, Return, Esc, Delete ...) belong
// to the culling view and are not part of the map.

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class Settings;

// Declared order is the order of the editor's list and of the stored form.
enum class KeyAction {
    pick,
    reject,
    unflag,
    stars0,
    stars1,
    stars2,
    stars3,
    stars4,
    stars5,
    red,
    yellow,
    green,
    blue,
    loupe,
    grid,
    map,
    compare,
    zoom,
    zoomIn,
    zoomOut,
    lockZoom,
    inspector,
    folders,
    photoMode,
    nextFace,
    faces,
    clipping,
    peaking,
    raw,
    collapseBursts,
    acceptSuggestion,
    metadata,
    slideshow
};

inline constexpr int keyActionCount = 33;

// Every action, in declared order.
const QList<KeyAction>& allKeyActions();
// The raw name ("pick", "zoomIn"): the action's identity and its stored form.
QString toString(KeyAction action);
// Nothing for a name that is not an action's raw name.
std::optional<KeyAction> keyActionFromString(const QString& name);
// The user-facing name in the shortcut editor and reference.
QString title(KeyAction action);
// The key an action has in the default table.
QString defaultKey(KeyAction action);

size_t qHash(KeyAction action, size_t seed = 0);

struct KeyMap {
    // The ready-made maps, in menu order.
    enum class Preset { kelvo, lightroom, photoMechanic };

    // A key is one lower-case character or a mouse-button name: "mouse" and
    // the button's number counted from 1 ("mouse3" is the middle button).
    // An action without an entry is unbound.
    QHash<KeyAction, QString> keys;

    bool operator==(const KeyMap&) const = default;

    // The default table (the Kelvo preset).
    static KeyMap defaults();
    static KeyMap preset(Preset preset);

    // The map stored under "keymap", completed for maps stored before the
    // newer actions existed; the default table when nothing usable is stored.
    static KeyMap load();
    static KeyMap load(const Settings& settings);
    // Writes all 33 actions under "keymap", an unbound one as "".
    void save() const;
    void save(Settings& settings) const;

    // No key unbinds the action. A key is lower-cased and taken away from any
    // other action that held it, so no key ever does two things.
    void set(const std::optional<QString>& key, KeyAction action);
    // The action a typed character or mouse-button name runs ("=" stands for "+").
    std::optional<KeyAction> action(const QString& key) const;
    std::optional<QString> key(KeyAction action) const;

    // "Middle click" for "mouse3", "Mouse N" for "mouseN", nothing otherwise.
    static std::optional<QString> mouseTitle(const QString& key);
    // How a bound key is shown: its mouse title, else the key upper-cased.
    static QString displayed(const QString& key);
    // The stored name of a Qt mouse button ("mouse1" for the left button);
    // empty for no button or several at once.
    static QString mouseName(Qt::MouseButton button);
};

// "Kelvo", "Lightroom", "Photo Mechanic": identity and menu title.
QString toString(KeyMap::Preset preset);
std::optional<KeyMap::Preset> presetFromString(const QString& name);
const QList<KeyMap::Preset>& allPresets();

#pragma once
// Which single key or extra mouse button runs which one-key culling action.

#include <QHash>
#include <QString>

#include <optional>

class Settings;

enum class KeyAction {
    pick, reject, unflag, stars0, stars1, stars2, stars3, stars4, stars5, red, yellow, green, blue,
    loupe, grid, map, compare, zoom, zoomIn, zoomOut, lockZoom, inspector, folders, photoMode,
    nextFace, faces, clipping, peaking, raw, collapseBursts, acceptSuggestion, metadata, slideshow
};

inline constexpr int keyActionCount = 33;

// Every action, in declared order.
const QList<KeyAction>& allKeyActions();
QString toString(KeyAction action);
std::optional<KeyAction> keyActionFromString(const QString& name);
// The key an action has when nothing else is stored.
QString defaultKey(KeyAction action);

size_t qHash(KeyAction action, size_t seed = 0);

struct KeyMap {
    // A key is one lower-case character or a mouse-button name ("mouse4").
    // An action without an entry is unbound.
    QHash<KeyAction, QString> keys;

    bool operator==(const KeyMap&) const = default;

    static KeyMap defaults();
    // The stored map under "keymap", completed for maps stored before the
    // newer actions existed; the default map when nothing usable is stored.
    static KeyMap load(const Settings& settings);
    // Writes every action under "keymap", an unbound one as "".
    void save(Settings& settings) const;
};

// The key-map section: no preset gives one key to two actions, the default
// keys of Lock Zoom and the slideshow, and how a map stored before those
// actions existed is brought up to date.

#include "app/core/KeyMap.h"
#include "checks/V15Test.h"
#include "platform/Settings.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace V15Test {

namespace {

// Every key held by two or more actions: "key: [\"a\", \"b\"]", joined by "; ".
QString clashes(const KeyMap& map) {
    QMap<QString, QStringList> holders;
    for (KeyAction action : allKeyActions())
        if (const auto key = map.key(action))
            holders[*key].append(QLatin1Char('"') + toString(action) + QLatin1Char('"'));
    QStringList parts;
    for (auto it = holders.cbegin(); it != holders.cend(); ++it)
        if (it.value().size() > 1)
            parts.append(it.key() + QStringLiteral(": [") + it.value().join(QStringLiteral(", ")) + QLatin1Char(']'));
    return parts.join(QStringLiteral("; "));
}

bool isAction(const std::optional<KeyAction>& got, KeyAction want) {
    return got && *got == want;
}

// The map as stored before Lock Zoom and the slideshow had keys: the other
// 31 actions with their default keys.
QJsonObject storedBeforeLaterActions() {
    const KeyMap defaults = KeyMap::preset(KeyMap::Preset::kelvo);
    QJsonObject table;
    for (KeyAction action : allKeyActions())
        if (action != KeyAction::lockZoom && action != KeyAction::slideshow)
            table.insert(toString(action), defaults.key(action).value_or(QString()));
    return table;
}

}  // namespace

void keys() {
    for (KeyMap::Preset preset : allPresets()) {
        const KeyMap map = KeyMap::preset(preset);
        QSet<QString> distinct;
        for (const QString& key : map.keys)
            distinct.insert(key);
        check(toString(preset) + QStringLiteral(" preset: no key does two things"), distinct.size() == map.keys.size(),
              clashes(map));
    }

    const KeyMap defaults = KeyMap::preset(KeyMap::Preset::kelvo);
    check(QStringLiteral("Lock Zoom on H"), isAction(defaults.action(QStringLiteral("h")), KeyAction::lockZoom));
    check(QStringLiteral("Slideshow on S"), isAction(defaults.action(QStringLiteral("s")), KeyAction::slideshow));
    check(QStringLiteral("Lightroom preset keeps S for bursts"),
          isAction(KeyMap::preset(KeyMap::Preset::lightroom).action(QStringLiteral("s")), KeyAction::collapseBursts));

    Settings& settings = Settings::shared();
    QJsonObject older = storedBeforeLaterActions();
    settings.set(QStringLiteral("keymap"), older);
    KeyMap loaded = KeyMap::load(settings);
    check(QStringLiteral("1.4 key map gets H and S"), loaded.key(KeyAction::lockZoom) == QStringLiteral("h") &&
                                                          loaded.key(KeyAction::slideshow) == QStringLiteral("s"));

    older.insert(QStringLiteral("pick"), QStringLiteral("s"));
    settings.set(QStringLiteral("keymap"), older);
    loaded = KeyMap::load(settings);
    check(QStringLiteral("a key in use is not handed out again"),
          !loaded.key(KeyAction::slideshow) && isAction(loaded.action(QStringLiteral("s")), KeyAction::pick));

    KeyMap unbound = defaults;
    unbound.set(std::nullopt, KeyAction::slideshow);
    unbound.save(settings);
    check(QStringLiteral("a removed key stays removed"), !KeyMap::load(settings).key(KeyAction::slideshow));
}

}  // namespace V15Test

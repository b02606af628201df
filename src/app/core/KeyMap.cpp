#include "app/core/KeyMap.h"

#include "platform/Settings.h"

#include <QJsonObject>

namespace {

struct ActionRow {
    KeyAction action;
    const char* name;
    const char* key;
};

constexpr ActionRow rows[keyActionCount] = {
    {KeyAction::pick, "pick", "p"},           {KeyAction::reject, "reject", "x"},
    {KeyAction::unflag, "unflag", "u"},       {KeyAction::stars0, "stars0", "0"},
    {KeyAction::stars1, "stars1", "1"},       {KeyAction::stars2, "stars2", "2"},
    {KeyAction::stars3, "stars3", "3"},       {KeyAction::stars4, "stars4", "4"},
    {KeyAction::stars5, "stars5", "5"},       {KeyAction::red, "red", "6"},
    {KeyAction::yellow, "yellow", "7"},       {KeyAction::green, "green", "8"},
    {KeyAction::blue, "blue", "9"},           {KeyAction::loupe, "loupe", "l"},
    {KeyAction::grid, "grid", "g"},           {KeyAction::map, "map", "m"},
    {KeyAction::compare, "compare", "c"},     {KeyAction::zoom, "zoom", "z"},
    {KeyAction::zoomIn, "zoomIn", "+"},       {KeyAction::zoomOut, "zoomOut", "-"},
    {KeyAction::lockZoom, "lockZoom", "h"},   {KeyAction::inspector, "inspector", "i"},
    {KeyAction::folders, "folders", "f"},     {KeyAction::photoMode, "photoMode", "v"},
    {KeyAction::nextFace, "nextFace", "e"},   {KeyAction::faces, "faces", "y"},
    {KeyAction::clipping, "clipping", "j"},   {KeyAction::peaking, "peaking", "k"},
    {KeyAction::raw, "raw", "r"},             {KeyAction::collapseBursts, "collapseBursts", "b"},
    {KeyAction::acceptSuggestion, "acceptSuggestion", "a"},
    {KeyAction::metadata, "metadata", "t"},   {KeyAction::slideshow, "slideshow", "s"},
};

// Actions that came after the first stored maps; a map stored before them
// gains their default keys where those are still free.
constexpr KeyAction addedLater[] = {KeyAction::photoMode, KeyAction::lockZoom, KeyAction::slideshow};

const ActionRow& row(KeyAction action) { return rows[int(action)]; }

}  // namespace

const QList<KeyAction>& allKeyActions() {
    static const QList<KeyAction> all = [] {
        QList<KeyAction> list;
        for (const ActionRow& r : rows)
            list.append(r.action);
        return list;
    }();
    return all;
}

QString toString(KeyAction action) { return QLatin1String(row(action).name); }

std::optional<KeyAction> keyActionFromString(const QString& name) {
    for (const ActionRow& r : rows)
        if (name == QLatin1String(r.name))
            return r.action;
    return std::nullopt;
}

QString defaultKey(KeyAction action) { return QLatin1String(row(action).key); }

size_t qHash(KeyAction action, size_t seed) { return ::qHash(int(action), seed); }

KeyMap KeyMap::defaults() {
    KeyMap map;
    for (const ActionRow& r : rows)
        map.keys.insert(r.action, QLatin1String(r.key));
    return map;
}

KeyMap KeyMap::load(const Settings& settings) {
    const auto stored = settings.value(QStringLiteral("keymap"));
    if (!stored || !stored->isObject())
        return defaults();
    const QJsonObject table = stored->toObject();
    for (auto it = table.begin(); it != table.end(); ++it)
        if (!it.value().isString())
            return defaults();
    KeyMap map;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QString key = it.value().toString();
        const auto action = keyActionFromString(it.key());
        if (!key.isEmpty() && action)
            map.keys.insert(*action, key);
    }
    for (KeyAction action : addedLater) {
        if (table.contains(toString(action)))
            continue;
        const QString key = defaultKey(action);
        bool taken = false;
        for (const QString& held : std::as_const(map.keys))
            taken = taken || held == key;
        if (!taken)
            map.keys.insert(action, key);
    }
    return map;
}

void KeyMap::save(Settings& settings) const {
    QJsonObject table;
    for (KeyAction action : allKeyActions())
        table.insert(toString(action), keys.value(action));
    settings.set(QStringLiteral("keymap"), table);
}

#pragma once
// The keyboard shortcut reference: every key of the culling view in three
// columns, the changeable ones read from the key map in use, so a key the
// user moved shows where it is now. Drawn afresh whenever the map changes.

#include "app/core/KeyMap.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class KeyBindings;
class QVBoxLayout;

class ShortcutsSheet : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString keys;  // as shown
        QString title;
        bool operator==(const Row&) const = default;
    };
    struct Group {
        QString title;
        QList<Row> rows;
    };
    // The groups of the three columns: Browse and Rate, View and Check, Commands.
    static QList<QList<Group>> columns(const KeyMap& map);
    // One action's keys as shown, "—" when it has none.
    static QString keysOf(const KeyMap& map, KeyAction action);

    ShortcutsSheet(KeyBindings& bindings, std::function<void()> dismiss, QWidget* parent = nullptr);

    // What "Change Keys…" opens once the sheet is closed: the settings
    // window, which the application sets up.
    static void setOpenSettings(std::function<void()> open);

    // The rows as last drawn, for tests.
    const QList<QList<Group>>& shown() const { return shown_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    KeyBindings& bindings_;
    std::function<void()> dismiss_;
    QWidget* body_ = nullptr;
    QList<QList<Group>> shown_;
};

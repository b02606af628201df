#pragma once
// The menu bar of the main window: File, Edit, Photo and Help. Every item
// calls a library operation, opens a sheet through the library, or mirrors a
// library setting as a check mark; titles and enabling follow the library.
// Shortcuts use Ctrl where other desktops use Command, Alt for Option.

#include <QHash>
#include <QObject>

#include <functional>

class AppUpdater;
class Library;
class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;

class MenuCommands : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> openSettings;
        // Check for Updates… asks this one; the process's when none is given.
        AppUpdater* updater = nullptr;
    };

    MenuCommands(QMainWindow& window, Library& library, Hooks hooks);

    // The action with this title as first built (for tests and the state
    // report); null when there is none.
    QAction* action(const QString& title) const;
    QList<QMenu*> menus() const { return menus_; }

    // Titles and enabling read from the library now.
    void refresh();

private:
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> run);
    QAction* toggle(QMenu* menu, const QString& title, std::function<bool()> value, std::function<void(bool)> set);
    void undoOrRedo(bool redo);

    QMainWindow& window_;
    Library& library_;
    Hooks hooks_;
    AppUpdater& updater_;
    QList<QMenu*> menus_;
    QHash<QString, QAction*> actions_;
    QList<std::pair<QAction*, std::function<bool()>>> toggles_;
    QMenu* keepMarks_ = nullptr;
    QHash<int, QAction*> storageChoices_;
};

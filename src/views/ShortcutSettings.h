#pragma once
// The Shortcuts tab of the settings window: start from a preset, see every
// action with its key, give an action a new key or extra mouse button by
// pressing it, or take its key away. It keeps no map of its own: every
// change goes to the library's key bindings, which save it at once, so the
// culling view uses the new key from the next press on.

#include "app/core/KeyMap.h"

#include <QHash>
#include <QWidget>

#include <optional>

class Library;
class QAbstractButton;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;

class ShortcutSettings : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutSettings(Library& library, QWidget* parent = nullptr);
    ~ShortcutSettings() override;

    // What one key press does while an action is being recorded.
    struct Recorded {
        enum class Outcome {
            pass,    // no character, several, or a modifier alone: recording goes on
            refuse,  // Escape, Space, Return, arrows ...: recording ends, nothing bound
            bind     // `key` is bound to the recorded action
        };
        Outcome outcome = Outcome::pass;
        QString key;
    };
    // The character the key gives with its modifiers ignored (Ctrl+X and
    // Alt+X are X), lower-cased; Shift still picks the character ("!").
    static Recorded recorded(int key, Qt::KeyboardModifiers modifiers, const QString& text);

    // Ends a recording started on another row and records this action.
    void startRecording(KeyAction action);
    void stopRecording();
    std::optional<KeyAction> recording() const { return recording_; }
    // The application-wide key and button watch runs exactly while recording.
    bool watching() const { return watching_; }

    void choosePreset(KeyMap::Preset preset);
    void removeKey(KeyAction action);

    // The controls of a row, for tests.
    QPushButton* keyButton(KeyAction action) const;
    QAbstractButton* removeButton(KeyAction action) const;
    QPushButton* presetButton() const { return preset_; }
    // The text of a row's key button: the shown key, "—" or the recording prompt.
    QString keyText(KeyAction action) const;

    static const QString recordingPrompt;
    static const QString noKey;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QPushButton* key = nullptr;
        QAbstractButton* remove = nullptr;
    };
    void refresh();
    void bind(const QString& key);

    Library& library_;
    QPushButton* preset_ = nullptr;
    QMenu* presetMenu_ = nullptr;
    QHash<KeyAction, Row> rows_;
    std::optional<KeyAction> recording_;
    bool watching_ = false;
};

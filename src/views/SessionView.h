#pragma once
// The culling view: the bars and panes around the photo for the current view
// mode, the keyboard layer of culling (keys, hold-to-peek on the zoom key,
// extra mouse buttons) and the Finish sheet.

#include "app/core/KeyMap.h"
#include "model/Model.h"
#include "views/Panes.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class HeaderBar;
class Library;
class QBoxLayout;
class QKeyEvent;
class SheetHost;

// One key press as the culling view sees it.
struct KeyPress {
    enum class Phase { down, repeat, up };
    Phase phase = Phase::down;
    int key = 0;  // Qt::Key
    QString text;
    Qt::KeyboardModifiers modifiers;

    static KeyPress from(const QKeyEvent& event, bool release);
};

class SessionView : public QWidget {
    Q_OBJECT
public:
    explicit SessionView(Library& library, QWidget* parent = nullptr);
    ~SessionView() override;

    // The key handler: true when the press is consumed. Chosen actions run
    // afterwards on the main thread, in the order of the presses.
    bool handle(const KeyPress& press);
    // Carries out one key-map action for the mode flags read at the input.
    void perform(KeyAction action, bool grid, bool map, bool compare);
    // An extra mouse button (Qt's numbering from 0: 2 is the middle button);
    // true when it was used.
    bool mouseButton(int number);

    // Hold-to-peek of the zoom key: the moment it went down in the loupe at
    // fit, and whether its monitor is installed.
    struct ZoomHold {
        std::optional<QElapsedTimer> pressed;
        bool monitoring = false;
        // Whether a key event is to be kept from every view.
        bool swallows(const QKeyEvent& event, bool release, Library& library);
        static constexpr qint64 holdMs = 350;
    };
    ZoomHold& zoomHold() { return zoomHold_; }

    bool showFinish() const { return showFinish_; }
    void setShowFinish(bool on);
    HeaderBar* header() const { return header_; }
    // The widget made for a pane kind (a stand-in until the pane lands).
    QWidget* pane(int kind) const;
    // Whether that pane is laid out on screen now.
    bool paneShown(int kind) const;

    static constexpr int sidebarWidth = 220;
    static constexpr int inspectorWidth = 260;
    // The photo's column keeps at least this width; side panels give way to it.
    static constexpr int leastCentreWidth = 400;

    // Whether a text input of the application has the keyboard.
    static bool editingText();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void act(std::function<void()> action);
    void arrange();
    void takeFocus();

    Library& library_;
    bool showFinish_ = false;
    ZoomHold zoomHold_;
    HeaderBar* header_ = nullptr;
    QWidget* panes_[Panes::kindCount] = {};
    QWidget* sidebarLine_ = nullptr;
    QWidget* inspectorLine_ = nullptr;
    QWidget* loupeBox_ = nullptr;
    SheetHost* finish_ = nullptr;
};

#pragma once
// Kelvo's own help, shipped inside the program: a window of its own that
// reads the bundled page, and the feedback mail, which the user's mail
// program opens. Nothing here reaches the network.

#include <QWidget>

#include <functional>

class KeyBindings;
struct KeyMap;
class QTextBrowser;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    enum class Section { top, faq, whatsNew };

    // The page names the keys of `keys`, and follows it when it changes.
    explicit HelpWindow(const KeyBindings& keys, QWidget* parent = nullptr);
    // The page at a section, window shown and brought forward.
    void showSection(Section section);
    QTextBrowser* browser() const { return browser_; }

    // The help window of a main window: made on first use, a child window
    // of that main window so it goes with it.
    static HelpWindow& of(QWidget* mainWindow, const KeyBindings& keys);
    static QString anchor(Section section);
    // The bundled page with each "%key:ACTION%" replaced by that action's key
    // in `map` ("—" when it has none).
    static QString page(const KeyMap& map);

private:
    void load();

    const KeyBindings& keys_;
    QTextBrowser* browser_;
};

namespace Feedback {

// Opens the feedback mail in the user's mail program. When there is none,
// the address goes on the clipboard and an alert says so, with the
// system-information line to mention. `done` learns, once the desktop has
// answered, whether the mail program opened.
void send(QWidget* parent, std::function<void(bool opened)> done = {});

inline constexpr char noMailTitle[] = "No mail app is set up";
QString noMailText(const QString& systemInfo);

}  // namespace Feedback

#pragma once
// The floating "Preview" window: the current photo large, with its marks, its
// location and a key hint, kept above the main window. It holds nothing of its
// own: it shows the display image the library already decoded and every key
// works on the library's current photo, so both windows show the same photo.

#include <QImage>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QWidget>

#include <functional>

class Library;

namespace PreviewKeys {

enum class Action { ignore, stepBack, stepForward, close, pick, reject, clearFlag, stars };

struct Answer {
    Action action = Action::ignore;
    int stars = 0;  // for Action::stars
    bool handled() const { return action != Action::ignore; }
};

// What a key press does in the preview. Arrows and Escape act with any
// modifiers and on repeats; letters and digits only on the first press and
// never with Ctrl held, so the application's Ctrl shortcuts keep working.
Answer answer(int key, const QString& text, bool autoRepeat, Qt::KeyboardModifiers modifiers);

}  // namespace PreviewKeys

namespace PreviewPlacement {

struct Place {
    int screen = -1;  // index into the screens given; -1 without any
    QRect frame;      // the window's outer rectangle, frame included
};

// Where the preview goes, given each screen's available area, the screen the
// main window is on and the frame the window manager adds: at its default
// size at the top trailing corner of the largest other screen (the first of
// equals), so the photo follows there and the main window keeps its own;
// with one screen, that one's (the window manager keeps it on a screen that
// is smaller).
Place place(const QList<QRect>& screens, int mainScreen, QSize size, QMargins frame);

}  // namespace PreviewPlacement

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(Library& library, QWidget* mainWindow = nullptr);

    // Shows it (placed the first time) and raises it; never a second window.
    void bringForward();

    // What the info bar shows, in order (badges, stars and the label dot as
    // "PICK", "★★", "label"), for tests.
    QStringList barTexts() const;
    // The rectangle the photo is drawn into (empty while "No photo").
    QRectF photoRect() const;

    // Runs an action after the key event has been answered.
    void act(std::function<void()> action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    bool handle(QKeyEvent* event);
    void refresh();
    QRect photoArea() const;
    QRect barArea() const;
    void paintBar(QPainter& p);

    Library& lib_;
    QWidget* main_;
    bool placed_ = false;
    // The display image scaled for the current size, redone only when either changes.
    QImage scaled_;
    qint64 scaledKey_ = 0;
    QSize scaledFor_;
};

#pragma once
// The main window: the frame the views fill. It shows the start screen while
// no photos are open and the culling screen once the first ones are shown,
// carries the menus, names itself after the open folder and takes dropped
// folders and photos.

#include <QMainWindow>
#include <QSize>

class Library;
class QApplication;
class RootView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Library& library, QWidget* parent = nullptr);

    // Fusion with a dark palette built from the theme colours, whatever the
    // desktop's own appearance.
    static void applyDarkLook(QApplication& app);

    // Where the start view and the culling view go.
    QWidget* startScreen() const { return start_; }
    QWidget* sessionScreen() const { return session_; }
    RootView* rootView() const { return root_; }

    // The window asks for at least the preferred size, but a screen smaller
    // than that (a small laptop, or a high scale factor) lets it shrink to
    // the screen, never below the smallest size the bars are laid out for.
    static constexpr QSize preferredMinimum{1000, 640};
    static constexpr QSize smallestSize{640, 400};
    static QSize minimumFor(const QSize& available);
    void fitMinimumTo(const QSize& available);

signals:
    // Each time the window comes on screen (not when it is merely restored).
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    // Closing the main window ends Kelvo: unsaved marks are asked about first.
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void fitMinimumToScreen();

    Library& library_;
    RootView* root_ = nullptr;
    QWidget* start_ = nullptr;
    QWidget* session_ = nullptr;
};

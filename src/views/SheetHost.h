#pragma once
// A modal sheet inside the window: it dims what lies beneath, shows the sheet
// centred near the top and keeps every key and click from the views below
// until the sheet is closed. The keyboard is the sheet's from the moment it
// shows, so its default and cancel keys answer without a click first.

#include <QObject>
#include <QPointer>
#include <QWidget>

// Whether a sheet (or Finish) is doing work the user started: a copy, an
// export, a PDF or a gallery being written. While it is, no command, key or
// request puts another sheet in its place or takes it away; the sheet lets
// go when the work is over, or when the user closes it where that leaves
// the work to go on. One per process, as the window's sheets are.
class SheetWork : public QObject {
    Q_OBJECT
public:
    static SheetWork& shared();
    bool running() const { return running_; }
    void setRunning(bool on);

signals:
    void changed();

private:
    bool running_ = false;
};

class SheetHost : public QWidget {
    Q_OBJECT
public:
    explicit SheetHost(QWidget* over);
    ~SheetHost() override;
    // Shows the sheet (replacing one that is shown) and takes the keyboard.
    void present(QWidget* sheet);
    // Removes the sheet; emits nothing.
    void clear();
    QWidget* sheet() const { return sheet_; }

signals:
    // Escape pressed while the sheet has nothing else to do with it.
    void escapePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place();
    // Puts the keyboard into the sheet unless a widget of it has it already.
    void focusSheet();
    // The host shown last in this window: the one the keyboard belongs to.
    bool onTop() const;
    void focusMoved(QWidget* now);

    QPointer<QWidget> sheet_;
    quint64 presented_ = 0;
};

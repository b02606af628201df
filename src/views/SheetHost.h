#pragma once
// A modal sheet inside the window: it dims what lies beneath, shows the sheet
// centred near the top and keeps every key and click from the views below
// until the sheet is closed.

#include <QPointer>
#include <QWidget>

class SheetHost : public QWidget {
    Q_OBJECT
public:
    explicit SheetHost(QWidget* over);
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
    QPointer<QWidget> sheet_;
};

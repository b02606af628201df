#pragma once
// The header's field for finding photos by what is in them. It holds no
// search of its own: every edit hands the whole text to the library, and it
// shows whatever the library's search text is, so a search cleared
// elsewhere empties it too.

#include <QWidget>

class Library;
class QLineEdit;

class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(Library& library, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QWidget* clearButton() const { return clear_; }
    QSize sizeHint() const override { return QSize(150, 26); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void follow();

    Library& library_;
    QLineEdit* edit_;
    QWidget* clear_;
};

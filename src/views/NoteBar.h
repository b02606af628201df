#pragma once
// A one-line strip across the top of the window for something the user must
// not miss: a save that failed, a settings file that had to be set aside.
// Its text comes from files (names, system messages) and is shown as plain
// text. Hidden while there is nothing to tell.

#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

class NoteBar : public QFrame {
    Q_OBJECT
public:
    // With a dismiss action the bar offers a Dismiss button that runs it.
    explicit NoteBar(const QColor& accent, std::function<void()> dismiss = {}, QWidget* parent = nullptr);

    void setNote(const std::optional<QString>& text);
    QString text() const;

private:
    QLabel* label_ = nullptr;
    QPushButton* dismiss_ = nullptr;
};
